#pragma once

#include <unistd.h>

#include <cerrno>
#include <istream>
#include <streambuf>

// An input stream straight from a file descriptor that keeps the system's
// reason for a failed read, where file streams throw or lose it.
class DescriptorInput : public std::istream {
 public:
  explicit DescriptorInput(int fd) : std::istream(&buffer_), buffer_(fd) {}
  int Error() const { return buffer_.error; }

 private:
  struct Buffer : std::streambuf {
    explicit Buffer(int descriptor) : fd(descriptor) {}
    int_type underflow() override {
      if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
      ssize_t got = 0;
      do {
        got = ::read(fd, space, sizeof space);
      } while (got < 0 && errno == EINTR);
      if (got < 0 && error == 0) error = errno;
      if (got <= 0) return traits_type::eof();
      setg(space, space, space + got);
      return traits_type::to_int_type(*gptr());
    }
    int fd;
    int error = 0;
    char space[8192];
  };
  Buffer buffer_;
};
