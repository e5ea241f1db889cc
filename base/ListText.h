#pragma once

#include <string>
#include <string_view>
#include <vector>

// Items as a sentence lists them: "a", "a and b", "a, b and c" (or with
// "or" before the last).
std::string ListText(const std::vector<std::string>& items, std::string_view last = "and");
