#pragma once

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>

#include "base/FileBeside.h"
#include "sender/SendRequest.h"

// One output named on the command line. A file is written under a short
// temporary name beside it, in its folder held open from the start (a
// folder renamed meanwhile still gets the file and keeps no temporary),
// and renamed into place only when whole, so the
// file named either stays as it was or is replaced by complete content with
// its mode, owner and group (a symbolic link there is replaced, not written
// through). A device or a pipe is written directly; a name of a standard
// stream (/dev/stdout, /dev/fd/N) is that descriptor; "-" is standard
// output. Everything that could stop the file being put in place is
// checked before the run, so such a path refuses the command before
// anything is sent.
class OutputFile {
 public:
  // Throws UsageError when the file cannot be written or replaced.
  explicit OutputFile(const OutputRequest& request);
  ~OutputFile();  // a temporary file never put in place is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes content and puts it into place. Empty, or what failed, naming
  // the option, the file and the system's reason.
  std::string Put(const std::string& content, std::ostream& standardOut);
  // Removes what was made, never putting it in place; what was not done, and why.
  std::string GiveUp(const std::string& why);

 private:
  void RefusePortDevice(int fd) const;
  void OpenDescriptor(int fd);
  void MakeTemporary();
  // Gives the temporary the old file's owner, group and mode, or a new
  // file's mode when there was none: empty, or why not.
  std::string TakeOver(const struct stat* old);
  // Closes and removes whatever was made.
  void Abandon();
  std::string Failure(const std::string& what, int error) const;

  const char* option_;
  std::string path_;
  std::optional<FileBeside> beside_;  // for a file put in place, while there is one
  int fd_ = -1;
  bool toStandardOut_ = false;
  bool ownsFd_ = true;
};
