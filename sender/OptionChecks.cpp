#include "sender/OptionChecks.h"

#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "base/ListText.h"
#include "base/Quoted.h"

namespace {

constexpr char kChoiceMark = '|';

}  // namespace

CLI::Validator OneOf(std::vector<std::string> names) {
  std::string name;
  for (const std::string& choice : names) name += kChoiceMark + choice;
  return CLI::Validator(
      [names = std::move(names)](std::string& text) {
        if (std::find(names.begin(), names.end(), text) != names.end()) return std::string();
        return Quoted(text) + " is not " + ListText(names, "or");
      },
      "", name);
}

std::vector<std::string> ChoicesOf(const CLI::Option& option) {
  std::vector<std::string> choices;
  // CLI11 lists an option's validators only one by one, by name or place.
  for (int i = 0;; ++i) {
    const CLI::Validator* validator = nullptr;
    try {
      validator = const_cast<CLI::Option&>(option).get_validator(i);
    } catch (const CLI::OptionNotFound&) {
      return choices;
    }
    const std::string& name = validator->get_name();
    if (name.empty() || name.front() != kChoiceMark) continue;
    for (std::size_t at = 1; at <= name.size();) {
      const std::size_t end = std::min(name.find(kChoiceMark, at), name.size());
      choices.push_back(name.substr(at, end - at));
      at = end + 1;
    }
  }
}

namespace {

// The whole of text as a number of type T, or nothing.
template <typename T>
std::optional<T> Whole(const std::string& text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

CLI::Validator NumberFrom(double low, double high) {
  return CLI::Validator(
      [low, high](std::string& text) {
        const std::optional<double> value = Whole<double>(text);
        if (!value || !std::isfinite(*value)) return Quoted(text) + " is not a number";
        if (*value < low || *value > high) return fmt::format("{} is outside {:g} to {:g}", text, low, high);
        return std::string();
      },
      "");
}

CLI::Validator WholeNumberFrom(std::int64_t low, std::int64_t high) {
  return CLI::Validator(
      [low, high](std::string& text) {
        const bool digits = !text.empty() && std::all_of(text.begin() + (text[0] == '-' ? 1 : 0), text.end(),
                                                         [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || text == "-") return Quoted(text) + " is not a whole number";
        // Digits past 64 bits lie outside too.
        const std::optional<std::int64_t> value = Whole<std::int64_t>(text);
        if (!value || *value < low || *value > high) return fmt::format("{} is outside {} to {}", text, low, high);
        return std::string();
      },
      "");
}
