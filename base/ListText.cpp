#include "base/ListText.h"

std::string ListText(const std::vector<std::string>& items, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && i + 1 == items.size())
      text.append(" ").append(last).append(" ");
    else if (i > 0)
      text.append(", ");
    text.append(items[i]);
  }
  return text;
}
