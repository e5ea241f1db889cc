#include "programming/IterationTime.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/Quoted.h"
#include "programming/ClockWaiter.h"

Result<std::int64_t> ReadIterationTime(const std::string& text) {
  // Leading spaces and a plus sign are taken, as in every number entered.
  std::size_t start = text.find_first_not_of(' ');
  if (start != std::string::npos && text[start] == '+') ++start;
  double ns = 0;
  const char* end = text.data() + text.size();
  const auto read = start == std::string::npos ? std::from_chars_result{end, std::errc::invalid_argument}
                                               : std::from_chars(text.data() + start, end, ns);
  const bool number = read.ec == std::errc() && read.ptr == end && std::isfinite(ns);
  const std::int64_t ps = number ? std::llround(ns * 1000) : 0;
  if (!number || ns * 1000 < kMinPicosecondsPerIteration || ns * 1000 > kMaxPicosecondsPerIteration)
    return Result<std::int64_t>::Failure(
        Quoted(text) + " is no time from " + IterationRangeText() + " nanoseconds; give a decimal such as " +
        IterationTimeText(kReferencePicosecondsPerIteration) + " (the reference PC's)");
  return ps;
}

std::string IterationRangeText() {
  return fmt::format("{:g} to {:g}", kMinPicosecondsPerIteration / 1000.0, kMaxPicosecondsPerIteration / 1000.0);
}

std::string IterationTimeText(std::int64_t picoseconds) {
  std::string ns = fmt::format("{:.3f}", static_cast<double>(picoseconds) / 1000);
  while (ns.ends_with('0') && !ns.ends_with(".0")) ns.pop_back();
  return ns;
}
