#include "programming/IterationTime.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/Quoted.h"
#include "programming/ClockWaiter.h"

Result<std::int64_t> ReadIterationTime(const std::string& typed, char decimalSign) {
  // The local decimal sign stands for the point, where the text has no point.
  std::string text = typed;
  if (decimalSign != '.' && text.find('.') == std::string::npos)
    std::replace(text.begin(), text.end(), decimalSign, '.');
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
        Quoted(typed) + " is no time from " + IterationRangeText() + " nanoseconds; give a decimal such as " +
        IterationTimeText(kReferencePicosecondsPerIteration) + " (the reference PC's)");
  // Runs are timed in whole picoseconds: a finer time would run as another.
  if (std::abs(ns * 1000 - static_cast<double>(ps)) > 1e-6)
    return Result<std::int64_t>::Failure(
        Quoted(typed) + " is finer than a picosecond; give at most three decimals, such as " + IterationTimeText(ps));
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
