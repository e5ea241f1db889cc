#pragma once

#include <ostream>
#include <string>

#include "app/SendOptions.h"

// One output named on the command line. A file is written under a temporary
// name beside it and renamed into place only when whole, so the file named
// either stays as it was or is replaced by complete content (a symbolic link
// there is replaced, not written through). A device or a pipe is written
// directly; "-" is standard output. The temporary file is made before the run, so that a path that
// cannot be written refuses the command before anything is sent.
class OutputFile {
 public:
  // Throws UsageError when the file's folder takes no new file.
  explicit OutputFile(const OutputRequest& request);
  ~OutputFile();  // a temporary file never put in place is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes content and puts it into place. Empty, or what failed, naming
  // the option, the file and the system's reason.
  std::string Put(const std::string& content, std::ostream& standardOut);

 private:
  std::string Failure(const std::string& what, int error) const;

  const char* option_;
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};
