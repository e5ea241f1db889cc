#pragma once

#include <QLockFile>
#include <memory>

// Which of this user's windows open at once on this display this one is: 1
// for the first, 2 for one started beside it, and so on, the lowest number
// free. Held by a lock file in the user's runtime folder for as long as the
// object lives; a window that could not say falls back to 1.
class WindowNumber {
 public:
  WindowNumber();
  int Number() const { return number_; }

 private:
  std::unique_ptr<QLockFile> lock_;
  int number_ = 1;
};
