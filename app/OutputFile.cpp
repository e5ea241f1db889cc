/*
 * The constructor settles where the content will go: standard output, an existing device or pipe,
 * or a temporary file in the target's folder. Put then writes it all and, for a temporary file,
 * renames it over the target. The destructor clears up whatever Put did not finish. An fd_ of -1
 * and an empty temporary_ mean that there is nothing to close or remove.
 */
#include "app/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/Quoted.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLongestPathInMessages = 200;

}  // namespace

OutputFile::OutputFile(const OutputRequest& request) : option_(request.option), path_(request.path) {
  if (path_ == "-") return;
  std::error_code error;
  const fs::file_status status = fs::status(path_, error);
  if (fs::is_directory(status)) throw UsageError(Failure("is a folder", 0));
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    // A device or a pipe (/dev/null, /dev/stdout) takes the content
    // directly: replacing it with a file would be wrong.
    fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw UsageError(Failure("cannot write", errno));
    return;
  }
  const fs::path target(path_);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // For out/run.vcd the pattern is out/.run.vcd.XXXXXX. Staying in the target's folder keeps the
  // later rename within one file system, which rename requires.
  std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkostemp writes the name it chose over the X characters, so it needs a writable buffer that
  // ends in a null.
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw UsageError(Failure("cannot write", errno));
  temporary_ = pattern.data();
  // The mode a newly created file would get, not mkostemp's private 0600.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so the old one goes back at once. With a mask of 022
  // the file gets mode 0644.
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

std::string OutputFile::Put(const std::string& content, std::ostream& standardOut) {
  if (path_ == "-") {
    standardOut << content;  // checked with the rest of standard output
    return {};
  }
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = write(fd_, data, left);
    // Interrupted before any byte was taken: the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Failure("cannot write", errno);
    // A write may take fewer bytes than it was offered, so the loop goes on from where it stopped.
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  const int closed = close(fd_);
  // Forgotten even when close failed, so that the destructor does not close the same number twice.
  fd_ = -1;
  // Some write errors surface only at close; checking here keeps such a file from replacing the
  // target.
  if (closed != 0) return Failure("cannot write", errno);
  if (temporary_.empty()) return {};
  if (rename(temporary_.c_str(), path_.c_str()) != 0) return Failure("cannot put in place", errno);
  // The temporary name is gone after the rename, so the destructor must not unlink it.
  temporary_.clear();
  return {};
}

std::string OutputFile::Failure(const std::string& what, int error) const {
  std::string text = std::string(option_) + ": " + Quoted(path_, kLongestPathInMessages) + " " + what;
  if (error != 0) text += std::string(": ") + std::strerror(error);
  return text;
}
