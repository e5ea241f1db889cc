// The core suite starts from default signal dispositions: its stop tests
// raise signals in this process.
#include <gtest/gtest.h>

#include "DefaultSignals.h"

namespace {

class DefaultSignals : public ::testing::Environment {
 public:
  void SetUp() override { StartFromDefaultSignals(); }
};

[[maybe_unused]] ::testing::Environment* const kDefaultSignals =
    ::testing::AddGlobalTestEnvironment(new DefaultSignals);

}  // namespace
