#pragma once

#include <string>
#include <vector>

// Items as a sentence lists them: "a", "a and b", "a, b and c".
std::string ListText(const std::vector<std::string>& items);
