#pragma once

// Fails the running test from a helper that GoogleTest's programs and Qt
// Test's share: the test includes its framework first, and the failure is
// said in it, at the helper's caller.
#include <string>

// The caller's place, by the compilers' builtins: clang 14, which CI's
// clang-tidy runs, has no std::source_location with this library.

#if defined(QVERIFY)
inline void FailTheTest(const std::string& why, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  QTest::qFail(why.c_str(), file, line);
}
#elif defined(ADD_FAILURE)
inline void FailTheTest(const std::string& why, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  ADD_FAILURE_AT(file, line) << why;
}
#else
#error "include <gtest/gtest.h> or <QtTest> before TestFailure.h"
#endif
