#include "base/MainThreadOwned.h"

#include <gtest/gtest.h>

#include <thread>

#include "port/PortSelection.h"

namespace {

MainThreadOwned<int> owned(7);

TEST(MainThreadOwned, TheMainThreadReadsAndWritesIt) {
  owned = 8;
  EXPECT_EQ(static_cast<int>(owned), 8);
  EXPECT_EQ(*owned, 8);
}

// A worker that reads or writes a program-wide value stops the program.
TEST(MainThreadOwnedDeathTest, AnotherThreadTouchingItStopsTheProgram) {
  EXPECT_DEATH(std::thread([] { (void)static_cast<int>(owned); }).join(), "touched off the main thread");
  EXPECT_DEATH(std::thread([] { owned = 9; }).join(), "touched off the main thread");
  EXPECT_DEATH(std::thread([] { PortBase = kLpt2Base; }).join(), "touched off the main thread");
}

}  // namespace
