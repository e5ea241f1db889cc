#include "base/FileBeside.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TestFolder.h"
#include "base/TemporaryFiles.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything in the folder but the file itself: a temporary left behind.
std::size_t OthersIn(const fs::path& folder, const std::string& name) {
  std::size_t others = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != name) ++others;
  return others;
}

void Write(FileBeside& file, const std::string& text) {
  ASSERT_EQ(::write(file.Fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The file named stays as it was, or holds the whole new content; no
// temporary is left on any of the ways out.
TEST(FileBeside, ReplacesTheFileOnlyWhenWhole) {
  const fs::path folder = TestFolder();
  const fs::path path = folder / "log.txt";
  std::ofstream(path) << "old";
  {
    FileBeside file(path.string());
    ASSERT_TRUE(file.MakeTemporary()) << file.Error();
    Write(file, "new, half");
    EXPECT_EQ(Read(path), "old");  // not yet in place
  }                                // abandoned
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(OthersIn(folder, "log.txt"), 0u);
  FileBeside file(path.string());
  ASSERT_TRUE(file.MakeTemporary());
  Write(file, "new, whole");
  EXPECT_EQ(file.CloseTemporary(), 0);
  EXPECT_EQ(file.PutInPlace(), 0);
  EXPECT_EQ(Read(path), "new, whole");
  EXPECT_EQ(OthersIn(folder, "log.txt"), 0u);
}

// A signal that ends the process first has RemoveTemporaries take it away.
TEST(FileBeside, LeavesItsTemporaryForTheSignalsCleanUp) {
  const fs::path folder = TestFolder();
  FileBeside file((folder / "log.txt").string());
  ASSERT_TRUE(file.MakeTemporary());
  EXPECT_EQ(OthersIn(folder, "log.txt"), 1u);
  RemoveTemporaries();
  EXPECT_EQ(OthersIn(folder, "log.txt"), 0u);
}

// The folder is held from the start: renamed meanwhile, it still gets the file.
TEST(FileBeside, FollowsItsFolderWhenRenamed) {
  const fs::path folder = TestFolder();
  fs::create_directory(folder / "before");
  FileBeside file((folder / "before" / "log.txt").string());
  ASSERT_TRUE(file.MakeTemporary());
  fs::rename(folder / "before", folder / "after");
  Write(file, "kept");
  EXPECT_EQ(file.CloseTemporary(), 0);
  EXPECT_EQ(file.PutInPlace(), 0);
  EXPECT_EQ(Read(folder / "after" / "log.txt"), "kept");
}

TEST(FileBeside, SaysWhyAFolderThatIsNotThereTakesNoFile) {
  FileBeside file((TestFolder() / "gone" / "log.txt").string());
  EXPECT_FALSE(file.MakeTemporary());
  EXPECT_EQ(file.Error(), ENOENT);
}

}  // namespace
