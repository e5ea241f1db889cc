#include "sender/OutputFile.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/Capability.h"
#include "base/FileBeside.h"
#include "base/Quoted.h"
#include "sender/Outlet.h"
#include "sender/SignalText.h"
#include "sender/StreamPath.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLongestPathInMessages = 200;

// Renaming over another user's file in a sticky folder takes CAP_FOWNER.
bool MayReplaceOthersFiles() { return HoldsCapability(CAP_FOWNER); }

// A device whose bytes would reach the data lines: a parallel port's ppdev or
// printer device, or the machine's I/O ports. Told by its number, whatever
// its name. Empty where the file is none of these.
std::string PortDevice(const struct stat& file) {
  if (!S_ISCHR(file.st_mode)) return {};
  constexpr unsigned kPrinterMajor = 6, kPpdevMajor = 99, kMemoryMajor = 1, kIoPortsMinor = 4;
  const unsigned major = ::major(file.st_rdev), minor = ::minor(file.st_rdev);
  if (major == kPpdevMajor || major == kPrinterMajor) return "a parallel port's device file";
  if (major == kMemoryMajor && minor == kIoPortsMinor) return "the machine's I/O ports";
  return {};
}

bool HoldsDevicesOnly(const fs::path& folder) {
  std::error_code error;
  const fs::path real = fs::canonical(folder, error);
  return !error && (real == "/dev" || real == "/proc" || real == "/sys");
}

}  // namespace

OutputFile::OutputFile(const OutputRequest& request) : option_(request.option), path_(request.path) {
  if (const auto descriptor = DescriptorNamed(path_)) {
    RefusePortDevice(*descriptor);
    toStandardOut_ = *descriptor == STDOUT_FILENO;
    if (!toStandardOut_) OpenDescriptor(*descriptor);
    return;
  }
  // A port's device file: its bytes would clock onto the data lines, after
  // the closing level, with the port still claimed.
  struct stat named {};
  if (stat(path_.c_str(), &named) == 0)
    if (const std::string port = PortDevice(named); !port.empty())
      throw UsageError(Failure("is " + port + ": an output never goes to a port", 0));
  std::error_code error;
  const fs::file_status status = fs::status(path_, error);
  if (fs::is_directory(status)) throw UsageError(Failure("is a folder", 0));
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    // A device or a pipe (/dev/null, a named pipe) takes the content
    // directly: replacing it with a file would be wrong.
    fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw UsageError(Failure("cannot write", errno));
    return;
  }
  MakeTemporary();
}

// The same for a descriptor (standard output redirected to a port, say).
void OutputFile::RefusePortDevice(int fd) const {
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return;  // a closed descriptor is refused where it is used
  if (const std::string port = PortDevice(opened); !port.empty())
    throw UsageError(Failure("is " + port + ": an output never goes to a port", 0));
}

void OutputFile::OpenDescriptor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // Every descriptor this program opens closes on exec; one it was given
  // cannot, as it came through one. The program's own (a temporary file,
  // a port) was never given to it for writing.
  const int descriptorFlags = fcntl(fd, F_GETFD);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || descriptorFlags < 0 || (descriptorFlags & FD_CLOEXEC) != 0)
    throw UsageError(Failure("names descriptor " + std::to_string(fd) + ", which is not open for writing", 0));
  fd_ = fd;
  ownsFd_ = false;
}

void OutputFile::MakeTemporary() {
  const fs::path target(path_);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (HoldsDevicesOnly(folder))
    throw UsageError(Failure(
        "names no device in " + Quoted(folder.string(), kLongestPathInMessages) + ", which holds devices, not files",
        0));
  beside_.emplace(path_);
  if (const int error = beside_->Error(); error != 0) {
    beside_.reset();
    throw UsageError(Failure("cannot write", error));
  }
  const int place = beside_->Folder();
  struct stat old {};
  const bool exists = fstatat(place, beside_->Name().c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  struct stat folderStat {};
  if (exists && fstat(place, &folderStat) == 0 && (folderStat.st_mode & S_ISVTX) != 0 && old.st_uid != geteuid() &&
      folderStat.st_uid != geteuid() && !MayReplaceOthersFiles()) {
    beside_.reset();
    throw UsageError(
        Failure("cannot be replaced: it belongs to another user in a folder where only its owner may "
                "replace it (sticky, as /tmp)",
                0));
  }
  if (!beside_->MakeTemporary()) {
    const int reason = beside_->Error();
    beside_.reset();
    if (exists && (reason == EACCES || reason == EPERM || reason == EROFS))
      throw UsageError(Failure("cannot be replaced: its folder " + Quoted(folder.string(), kLongestPathInMessages) +
                                   " takes no new file, and the file is only ever replaced whole",
                               reason));
    throw UsageError(Failure("cannot write", reason));
  }
  fd_ = beside_->Fd();
  ownsFd_ = false;  // the temporary's own: closed and put in place, or removed, with it
  if (const std::string failure = TakeOver(exists ? &old : nullptr); !failure.empty()) {
    Abandon();  // the destructor does not run for a constructor that throws
    throw UsageError(failure);
  }
}

std::string OutputFile::TakeOver(const struct stat* old) {
  if (old == nullptr || !S_ISREG(old->st_mode)) {
    // The mode a newly created file would get, not mkostemp's private 0600.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return {};
  }
  // The replacement is the same file to everyone who could read it before.
  if (fchown(fd_, old->st_uid, old->st_gid) != 0)
    return Failure("cannot be replaced keeping its owner and group (user " + std::to_string(old->st_uid) + ", group " +
                       std::to_string(old->st_gid) + ")",
                   errno);
  if (fchmod(fd_, old->st_mode & 07777) != 0) return Failure("cannot be replaced keeping its mode", errno);
  return {};
}

void OutputFile::Abandon() {
  if (fd_ >= 0 && ownsFd_) close(fd_);
  fd_ = -1;
  beside_.reset();
}

OutputFile::~OutputFile() { Abandon(); }

std::string OutputFile::Put(const std::string& content, std::ostream& standardOut) {
  if (toStandardOut_) {
    standardOut << content;  // checked with the rest of standard output
    return {};
  }
  DescriptorOutlet outlet(fd_);
  const int error = WriteGivingWay(outlet, content.data(), content.size());
  if (error == ECANCELED) return GiveUp("stopped by " + SignalText(StopOnSignals::Received()));
  if (error != 0) return Failure("cannot write", error);
  if (beside_) {
    fd_ = -1;
    if (const int error = beside_->CloseTemporary(); error != 0) return Failure("cannot write", error);
    if (const int error = beside_->PutInPlace(); error != 0) return Failure("cannot put in place", error);
    beside_.reset();
    return {};
  }
  if (!ownsFd_) return {};
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return Failure("cannot write", errno);
  return {};
}

std::string OutputFile::GiveUp(const std::string& why) {
  Abandon();
  return Failure("was not written: " + why, 0);
}

std::string OutputFile::Failure(const std::string& what, int error) const {
  std::string text = std::string(option_) + ": " + Quoted(path_, kLongestPathInMessages) + " " + what;
  if (error != 0) text += std::string(": ") + std::strerror(error);
  return text;
}
