#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

// --help as it reads on a terminal of 80 columns: each description wrapped
// beside its option's or subcommand's name, the program's description and
// the exit statuses wrapped too. The words are CLI11's as given; the manual
// page holds them all.
class HelpFormatter final : public CLI::Formatter {
 public:
  static constexpr std::size_t kWidth = 80;

  std::string make_description(const CLI::App* app) const override;
  std::string make_option(const CLI::Option* option, bool isPositional) const override;
  std::string make_subcommand(const CLI::App* subcommand) const override;
  std::string make_footer(const CLI::App* app) const override;
};

// text's words in lines of at most width characters (a longer word alone
// on its line), every line after the first indented by indent spaces.
std::string Wrapped(const std::string& text, std::size_t width, std::size_t indent);
