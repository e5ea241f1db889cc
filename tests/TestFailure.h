#pragma once

// Fails the running test from a helper that GoogleTest's programs and Qt
// Test's share: the test includes its framework first, and the failure is
// said in it, at the helper's caller.
#include <source_location>
#include <string>

#if defined(QVERIFY)
inline void FailTheTest(const std::string& why, std::source_location at = std::source_location::current()) {
  QTest::qFail(why.c_str(), at.file_name(), static_cast<int>(at.line()));
}
#elif defined(ADD_FAILURE)
inline void FailTheTest(const std::string& why, std::source_location at = std::source_location::current()) {
  ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line())) << why;
}
#else
#error "include <gtest/gtest.h> or <QtTest> before TestFailure.h"
#endif
