#include "base/IntegerText.h"

#include <gtest/gtest.h>

#include <climits>

#include "TestNames.h"

namespace {

struct Good {
  const char* text;
  std::int32_t value;
};

class AcceptedText : public ::testing::TestWithParam<Good> {};

TEST_P(AcceptedText, GivesItsValue) {
  const auto value = ParseIntegerText(GetParam().text);
  ASSERT_TRUE(value.has_value()) << GetParam().text;
  EXPECT_EQ(*value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedText,
                         ::testing::Values(Good{"0", 0}, Good{"31", 31}, Good{"+7", 7}, Good{"-12", -12},
                                           Good{"   45", 45}, Good{"  -3", -3}, Good{"007", 7},
                                           Good{"2147483647", INT_MAX}, Good{"-2147483648", INT_MIN}, Good{"$1F", 31},
                                           Good{"$1f", 31}, Good{"x10", 16}, Good{"X10", 16}, Good{"0x7E4", 2020},
                                           Good{"0X7e4", 2020}, Good{" $a", 10}, Good{"$7FFFFFFF", INT_MAX},
                                           Good{"$FFFFFFFF", -1}, Good{"$80000000", INT_MIN}, Good{"$000000001", 1}),
                         [](const auto& info) { return NameFor(info.param.text); });

class RefusedText : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedText, IsNoInteger) { EXPECT_FALSE(ParseIntegerText(GetParam()).has_value()) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Table, RefusedText,
                         ::testing::Values("", "   ", "-", "+", "$", "x", "0x", "1 2", "12 ", " 1\t", "\t5", "1.5",
                                           "1,5", "abc", "12a", "--1", "+-1", "-$10", "+0x10", "$G", "0x1 ",
                                           "2147483648", "-2147483649", "99999999999999999999", "$100000000",
                                           "0xFFFFFFFFF", "٣"),
                         [](const auto& info) { return NameFor(info.param); });

TEST(IntegerText, MessageQuotesTheTextAndEndsWithAFullStop) {
  EXPECT_EQ(InvalidIntegerMessage(""), "'' is not a valid integer value.");
  EXPECT_EQ(InvalidIntegerMessage("-"), "'-' is not a valid integer value.");
}

}  // namespace
