#include "base/Result.h"

#include <gtest/gtest.h>

namespace {

// Reading the value of a failure stops the program in every build, naming
// the failure, instead of reading what is not there.
TEST(ResultDeathTest, TheValueOfAFailureStopsTheProgram) {
  const Result<int> failed = Result<int>::Failure("no such port");
  EXPECT_DEATH((void)failed.value(), "Result::value\\(\\) on a failure: no such port");
  EXPECT_DEATH((void)Result<std::string>::Failure("held").value(), "on a failure: held");
}

}  // namespace
