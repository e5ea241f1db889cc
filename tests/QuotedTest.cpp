#include "base/Quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuoteCase {
  const char* name;
  std::string text;
  std::size_t maxBytes;
  std::string quoted;
};

class Quotes : public ::testing::TestWithParam<QuoteCase> {};

// Text from outside reads back one way: each escape stands for one byte
// only, and a literal backslash can never be taken for one.
TEST_P(Quotes, ReadBackOneWay) { EXPECT_EQ(Quoted(GetParam().text, GetParam().maxBytes), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Table, Quotes,
    ::testing::Values(QuoteCase{"Plain", "lpt3", 40, "'lpt3'"}, QuoteCase{"Empty", "", 40, "''"},
                      QuoteCase{"Backslash", "1\\2", 40, "'1\\\\2'"},
                      // The four characters \x0a typed, against a line break: two texts, two quotes.
                      QuoteCase{"EscapeTyped", "a\\x0ab", 40, "'a\\\\x0ab'"},
                      QuoteCase{"LineBreak", "a\nb", 40, "'a\\x0ab'"},
                      QuoteCase{"TerminalEscape", "\x1b[2J", 40, "'\\x1b[2J'"},
                      QuoteCase{"Delete", "\x7f", 40, "'\\x7f'"}, QuoteCase{"Utf8", "\xc3\xa8", 40, "'\\xc3\\xa8'"},
                      QuoteCase{"Quote", "it's", 40, "'it's'"},
                      // Cut in the middle, by the text's own bytes, before escaping.
                      QuoteCase{"CutInTheMiddle", "/very/long/folder/name.vcd", 10, "'/very...e.vcd'"},
                      QuoteCase{"CutKeepsEscapes", "\\\\\\\\\\\\", 4, "'\\\\\\\\...\\\\\\\\'"}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

TEST(Escaped, IsTheQuoteWithoutItsQuotes) { EXPECT_EQ(Escaped("a\\b\tc"), "a\\\\b\\x09c"); }

}  // namespace
