#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

#include "sender/Outlet.h"

// An output stream straight onto a file descriptor (or an outlet standing
// for one) that keeps the system's reason for its first failed write, which
// standard streams lose. Its writes give way to a stop (WriteGivingWay):
// once one has, the stream takes nothing more.
class DescriptorStream : public std::ostream {
 public:
  explicit DescriptorStream(int fd) : std::ostream(&buffer_), buffer_(std::make_unique<DescriptorOutlet>(fd)) {}
  explicit DescriptorStream(Outlet& outlet) : std::ostream(&buffer_), buffer_(outlet) {}
  // 0, the system's reason, or ECANCELED where a stop gave the stream up.
  int Error() const { return buffer_.error; }

 private:
  struct Buffer : std::streambuf {
    explicit Buffer(std::unique_ptr<Outlet> own) : owned(std::move(own)), outlet(*owned) { Reset(); }
    explicit Buffer(Outlet& to) : outlet(to) { Reset(); }
    void Reset() { setp(space, space + sizeof space); }
    int_type overflow(int_type c) override {
      if (sync() != 0) return traits_type::eof();
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
      return c;
    }
    int sync() override {
      const auto size = static_cast<std::size_t>(pptr() - pbase());
      if (error == 0 && size > 0) error = WriteGivingWay(outlet, pbase(), size);
      Reset();
      return error == 0 ? 0 : -1;
    }
    std::unique_ptr<Outlet> owned;
    Outlet& outlet;
    int error = 0;
    char space[8192];
  };
  Buffer buffer_;
};
