#pragma once

#include <string>

// A file put in place whole: written under a short temporary name beside
// the one it replaces, in its folder held open from the start (a folder
// renamed meanwhile still gets the file and keeps no temporary), and
// renamed into place only when complete, so the file named either stays as
// it was or is replaced by the whole content. The temporary is removed on
// every way out: by its owner, or by RemoveTemporaries when a signal ends
// the process first.
class FileBeside {
 public:
  // Opens the folder of path, where the file goes; Error() says why not.
  explicit FileBeside(const std::string& path);
  ~FileBeside() { Abandon(); }
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  // 0, or the system's reason why the folder or the temporary could not be
  // made (ENAMETOOLONG where no room is left to record it).
  int Error() const { return error_; }
  int Folder() const { return folder_; }
  const std::string& Name() const { return name_; }  // the file's name in its folder

  // Makes the temporary, mode 0600; false where it could not be (Error()).
  bool MakeTemporary();
  // The temporary's descriptor, to write to; -1 until it is made.
  int Fd() const { return fd_; }
  // Closes the temporary, whose last writes a failed close may have lost:
  // 0, or the system's reason.
  int CloseTemporary();
  // Renames the closed temporary over the file: 0, or the system's reason
  // why not (the temporary is then removed with the rest).
  int PutInPlace();
  // Closes and removes whatever was made, putting nothing in place.
  void Abandon();

 private:
  int folder_ = -1;
  std::string name_;
  std::string temporary_;  // its name in the folder, while there is one
  int fd_ = -1;
  int error_ = 0;
};
