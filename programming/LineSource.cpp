#include "programming/LineSource.h"

bool LineSource::Next(std::string& line) {
  if (putBack_) {
    line = std::move(*putBack_);
    putBack_.reset();
    return true;
  }
  if (!error_.empty()) return false;
  line.clear();
  std::streambuf& buffer = *in_.rdbuf();
  bool any = false;
  for (;;) {
    const auto next = buffer.sbumpc();
    if (next == std::char_traits<char>::eof()) break;
    any = true;
    if (++bytesRead_ > maxBytes_) {
      error_ = "the input is larger than " + std::to_string(maxBytes_ / (1024 * 1024)) +
               " MiB, far more than any run's trace or capture";
      return false;
    }
    if (next == '\n') break;
    if (line.size() == kMaxLineBytes) {
      error_ = "line " + std::to_string(lineNumber_ + 1) + " is longer than " + std::to_string(kMaxLineBytes) +
               " bytes, more than any trace or capture has";
      return false;
    }
    line += static_cast<char>(next);
  }
  if (!any) return false;
  ++lineNumber_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

CaptureFormat DetectFormat(LineSource& source) {
  std::string line;
  while (source.Next(line)) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const bool dump = line[first] == '$';
    source.PutBack(std::move(line));
    return dump ? CaptureFormat::Vcd : CaptureFormat::Trace;
  }
  return CaptureFormat::Trace;
}
