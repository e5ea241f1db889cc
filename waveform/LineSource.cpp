#include "waveform/LineSource.h"

#include <string_view>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool LineSource::Next(std::string& line) {
  if (putBack_) {
    line = std::move(putBack_->first);
    lineNumber_ = putBack_->second;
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
      error_ = "the input is larger than " + std::to_string(maxBytes_ >> 20) +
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
  // A byte-order mark, as some Windows editors write, is no part of the first line.
  if (lineNumber_ == 0 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  ++lineNumber_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

CaptureFormat DetectFormat(LineSource& source) {
  constexpr int kStrayLinesAllowed = 16;
  std::optional<std::pair<std::string, int>> firstStray;
  std::string line;
  for (int strays = 0; strays < kStrayLinesAllowed && source.Next(line);) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (line[first] == '$') {
      source.PutBack(std::move(line));
      return CaptureFormat::Vcd;
    }
    const std::string_view rest = std::string_view(line).substr(first);
    if (rest.starts_with("write") || rest.starts_with("wait")) {
      if (!firstStray) source.PutBack(std::move(line));
      break;
    }
    if (!firstStray) firstStray.emplace(line, source.LineNumber());
    ++strays;
  }
  if (firstStray) source.PutBack(std::move(firstStray->first), firstStray->second);
  return CaptureFormat::Trace;
}
