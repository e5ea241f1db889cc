#include "usb_adapter/ExchangeLog.h"

#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/FileBeside.h"
#include "base/Quoted.h"
#include "base/WriteAll.h"

namespace {

int WriteAll(int fd, const std::string& text) { return ::WriteAll(fd, text.data(), text.size()); }

// The log in place whole or not at all, no temporary left on any way out.
// Empty, or why not.
std::string WriteWhole(const std::string& path, const std::string& text) {
  FileBeside file(path);
  if (!file.MakeTemporary()) return std::strerror(file.Error());
  if (const int error = WriteAll(file.Fd(), text); error != 0) return std::strerror(error);
  if (const int error = file.CloseTemporary(); error != 0) return std::strerror(error);
  if (const int error = file.PutInPlace(); error != 0) return std::strerror(error);
  return {};
}

}  // namespace

ExchangeLog::ExchangeLog() : opened_(std::chrono::steady_clock::now()) {
  if (const char* to = std::getenv("TARVOLIN_USB_TRACE")) to_ = to;
}

ExchangeLog::~ExchangeLog() {
  if (to_.empty()) return;
  std::string failure;
  if (to_ == "-") {
    if (const int error = WriteAll(STDERR_FILENO, text_); error != 0) failure = std::strerror(error);
  } else {
    failure = WriteWhole(to_, text_);
  }
  if (!failure.empty())
    (void)WriteAll(STDERR_FILENO, fmt::format("{}: the USB trace {} was not written: {}\n",
                                              program_invocation_short_name, Quoted(to_), failure));
}

void ExchangeLog::Note(const std::string& text) {
  if (to_.empty()) return;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened_).count();
  text_ += fmt::format("{:10.3f} ms  {}\n", ms, text);
}

void ExchangeLog::Bytes(const std::string& way, std::span<const std::uint8_t> bytes) {
  if (to_.empty()) return;
  std::string hex;
  for (const std::uint8_t byte : bytes) hex += fmt::format(" {:02x}", byte);
  Note(fmt::format("{} {}:{}", way, bytes.size(), hex));
}
