#pragma once

#include <ostream>
#include <streambuf>

#include "base/WriteAll.h"

// An output stream straight onto a file descriptor that keeps the system's
// reason for its first failed write, which standard streams lose.
class DescriptorStream : public std::ostream {
 public:
  explicit DescriptorStream(int fd) : std::ostream(&buffer_), buffer_(fd) {}
  int Error() const { return buffer_.error; }

 private:
  struct Buffer : std::streambuf {
    explicit Buffer(int descriptor) : fd(descriptor) { setp(space, space + sizeof space); }
    int_type overflow(int_type c) override {
      if (sync() != 0) return traits_type::eof();
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
      return c;
    }
    int sync() override {
      const int failed = WriteAll(fd, pbase(), static_cast<std::size_t>(pptr() - pbase()));
      if (error == 0) error = failed;
      setp(space, space + sizeof space);
      return failed == 0 ? 0 : -1;
    }
    int fd;
    int error = 0;
    char space[8192];
  };
  Buffer buffer_;
};
