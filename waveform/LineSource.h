#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <utility>

// The lines of a capture or trace, read as a stream within fixed bounds, so
// that no input can take unbounded memory or time. A real run's trace or
// capture is a few tens of kilobytes; the bounds are far above that.
class LineSource {
 public:
  static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
  static constexpr std::size_t kMaxLineBytes = std::size_t{64} << 10;

  explicit LineSource(std::istream& in, std::size_t maxBytes = kMaxBytes) : in_(in), maxBytes_(maxBytes) {}

  // The next line without its end; false at the end of the input or once it
  // broke a bound or could not be read (then Error says which).
  bool Next(std::string& line);
  // Hands a line out again at the next call of Next, as line number (the
  // last one read if not given).
  void PutBack(std::string line, int number = 0) { putBack_ = {std::move(line), number != 0 ? number : lineNumber_}; }

  int LineNumber() const { return lineNumber_; }
  const std::string& Error() const { return error_; }

 private:
  std::istream& in_;
  std::size_t maxBytes_;
  std::size_t bytesRead_ = 0;
  int lineNumber_ = 0;
  std::optional<std::pair<std::string, int>> putBack_;
  std::string error_;
};

enum class CaptureFormat { Trace, Vcd };

// A value change dump opens with a "$" declaration; a trace with actions.
// Blank lines, "#" comments and a few stray lines before that (sigrok-cli
// puts a "META" line atop the dumps it exports) decide nothing and are
// taken; the deciding line is left to be read. With no decision the first
// stray line is left, for the trace reader to refuse.
CaptureFormat DetectFormat(LineSource& source);
