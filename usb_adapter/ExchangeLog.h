#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

// What passed between the program and an adapter's chip, for a user to
// attach to a report: each request (reset, latency timer, bit mode, purge),
// every byte written and read in hex, the stream's pieces and when the host
// saw each taken, and the read-backs, each with the milliseconds since the
// adapter was opened. Kept in memory, so nothing is written while the chip
// plays, and written whole when the adapter is closed, to the file
// TARVOLIN_USB_TRACE names ("-": standard error); with it unset, nothing.
class ExchangeLog {
 public:
  ExchangeLog();
  ~ExchangeLog();
  ExchangeLog(const ExchangeLog&) = delete;
  ExchangeLog& operator=(const ExchangeLog&) = delete;

  void Note(const std::string& text);
  void Bytes(const std::string& way, std::span<const std::uint8_t> bytes);

 private:
  // Where the log goes: empty for nowhere.
  std::string to_;
  std::chrono::steady_clock::time_point opened_;
  std::string text_;
};
