#include "base/FileBeside.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "base/TemporaryFiles.h"

namespace {

// ".tarvolin-" and six random letters: short and fixed, so that a name as
// long as the system allows still has room beside it.
std::string TemporaryName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string name = ".tarvolin-";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

}  // namespace

FileBeside::FileBeside(const std::string& path) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) error_ = errno;
  name_ = target.filename().string();
}

bool FileBeside::MakeTemporary() {
  if (folder_ < 0) return false;
  const SignalsHeld held;
  std::string name;
  for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
    name = TemporaryName();
    fd_ = openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  if (!KeepTemporary(folder_, name)) {
    unlinkat(folder_, name.c_str(), 0);
    close(fd_);
    fd_ = -1;
    error_ = ENAMETOOLONG;
    return false;
  }
  temporary_ = name;
  return true;
}

int FileBeside::CloseTemporary() {
  const int closed = close(fd_);
  fd_ = -1;
  return closed == 0 ? 0 : errno;
}

int FileBeside::PutInPlace() {
  const SignalsHeld held;
  if (renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) return errno;
  DropTemporary(folder_, temporary_);
  temporary_.clear();
  return 0;
}

void FileBeside::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    const SignalsHeld held;
    unlinkat(folder_, temporary_.c_str(), 0);
    DropTemporary(folder_, temporary_);
    temporary_.clear();
  }
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}
