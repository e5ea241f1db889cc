#include "sender/HelpFormatter.h"

#include <sstream>

namespace {

// A name in its column, the description wrapped beside it; a name as wide
// as the column puts the description on the lines below.
std::string Entry(const std::string& name, const std::string& description, std::size_t column) {
  std::string text = "  " + name;
  if (description.empty()) return text + "\n";
  text = text.size() >= column ? text + "\n" + std::string(column, ' ') : text + std::string(column - text.size(), ' ');
  return text + Wrapped(description, HelpFormatter::kWidth - column, column) + "\n";
}

}  // namespace

std::string Wrapped(const std::string& text, std::size_t width, std::size_t indent) {
  std::istringstream words(text);
  std::string wrapped, line;
  for (std::string word; words >> word;) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      wrapped += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return wrapped + line;
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  std::istringstream paragraphs(app->get_description());
  std::string text;
  for (std::string paragraph; std::getline(paragraphs, paragraph);) text += Wrapped(paragraph, kWidth, 0) + "\n";
  return text;
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool isPositional) const {
  return Entry(make_option_name(option, isPositional) + make_option_opts(option), make_option_desc(option),
               get_column_width());
}

std::string HelpFormatter::make_subcommand(const CLI::App* subcommand) const {
  return Entry(subcommand->get_name(), subcommand->get_description(), get_column_width());
}

// The exit statuses, "  STATUS<tab>MEANING" a line: each meaning wrapped in
// a column of its own.
std::string HelpFormatter::make_footer(const CLI::App* app) const {
  constexpr std::size_t kMeaningColumn = 10;
  std::istringstream lines(app->get_footer());
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab + 1 > kMeaningColumn) {
      text += Wrapped(line, kWidth, 0) + "\n";
      continue;
    }
    text += line.substr(0, tab) + std::string(kMeaningColumn - tab, ' ') +
            Wrapped(line.substr(tab + 1), kWidth - kMeaningColumn, kMeaningColumn) + "\n";
  }
  return text;
}
