#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

// An option's value checked in the sender's own words, the value quoted as
// every outside text is ("--relay: 'MONO' is not mono or bi"), in place of
// CLI11's ("MONO not in {mono,bi}"); --help says each option's bounds in its
// own text, so the checks add nothing there.

// One of names, exactly as written. The validator is named by the names
// joined with '|', so the shell's completion offers them (ChoicesOf).
CLI::Validator OneOf(std::vector<std::string> names);

// The names an option takes, where a OneOf checks it; else none.
std::vector<std::string> ChoicesOf(const CLI::Option& option);

// A finite decimal number from low to high.
CLI::Validator NumberFrom(double low, double high);

// A whole decimal number from low to high.
CLI::Validator WholeNumberFrom(std::int64_t low, std::int64_t high);
