#pragma once

#include <cstdint>
#include <string>

#include "base/Result.h"

// The time of one loop iteration as a user writes it in nanoseconds ("2.0",
// "0.5", "1e1"), as whole picoseconds so that deadlines add up exactly. The
// point is the decimal sign in every locale; decimalSign, the user's own
// (a comma), stands for it too in a text without a point. A text that is not
// wholly such a number, that lies outside 0.05 to 100 ns, or that is finer
// than a picosecond, fails, saying why.
Result<std::int64_t> ReadIterationTime(const std::string& typed, char decimalSign = '.');

// "0.05 to 100": the range a time per iteration is taken in, in nanoseconds.
std::string IterationRangeText();

// "2.0", "0.5", "2.345": a time per iteration as menus and messages write it.
std::string IterationTimeText(std::int64_t picoseconds);
