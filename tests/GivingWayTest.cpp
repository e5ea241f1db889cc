// Writes made once the port is given back: a stream that takes nothing (a
// pipe nobody reads, a stalled terminal) is waited for until a stop comes,
// then given up by the end of that slice; a stream that takes its bytes is
// written whole, stop or none.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "FakeOutlet.h"
#include "process/StopSignal.h"
#include "programming/Frame.h"
#include "programming/ProgrammingSettings.h"
#include "programming/RunProgress.h"
#include "sender/DescriptorStream.h"
#include "sender/ProgressLine.h"

namespace {

const std::string kText(10000, 'x');  // longer than a stream's buffer

struct GivingWayCase {
  const char* name;
  FakeOutlet::Kind kind;
  int stalledSlices;  // before the reader comes back
  int stopAtSlice;    // the slice a stop comes in; 0: none, -1: before the write
  int result;
  bool wholeTaken;
  int slices;  // spent waiting
};

void PrintTo(const GivingWayCase& c, std::ostream* os) { *os << c.name; }

class WriteGivingWayTo : public ::testing::TestWithParam<GivingWayCase> {};

TEST_P(WriteGivingWayTo, WaitsUntilAStopAndNoSliceLonger) {
  const GivingWayCase& c = GetParam();
  const StopOnSignals stops;
  FakeOutlet outlet(c.kind, c.stalledSlices);
  std::atomic<bool> stopSent{false};
  outlet.stopSent = &stopSent;
  if (c.stopAtSlice < 0) {
    std::raise(SIGUSR1);
    stopSent = true;
  }
  // The stop comes in its slice: heard by the program first, then counted.
  outlet.onLook = [&](int look) {
    if (look != c.stopAtSlice) return;
    std::raise(SIGUSR1);
    stopSent = true;
  };
  EXPECT_EQ(WriteGivingWay(outlet, kText.data(), kText.size()), c.result);
  EXPECT_EQ(outlet.Taken() == kText, c.wholeTaken) << outlet.Taken().size();
  EXPECT_EQ(outlet.slices, c.slices);
  EXPECT_LE(outlet.slicesAfterStop, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteGivingWayTo,
    ::testing::Values(GivingWayCase{"ATakingStream", FakeOutlet::Kind::Taking, 0, 0, 0, true, 0},
                      // A stop never cuts a stream that takes its bytes.
                      GivingWayCase{"ATakingStreamAfterAStop", FakeOutlet::Kind::Taking, 0, -1, 0, true, 0},
                      // Its reader comes back: every byte goes, however long it took.
                      GivingWayCase{"AStreamStalledAWhile", FakeOutlet::Kind::Stalled, 500, 0, 0, true, 500},
                      GivingWayCase{"AStalledStreamAStopMeets", FakeOutlet::Kind::Stalled, 500, 7, ECANCELED, false, 7},
                      GivingWayCase{"AStalledStreamAfterAStop", FakeOutlet::Kind::Stalled, 500, -1, ECANCELED, false,
                                    1},
                      GivingWayCase{"AClosedStream", FakeOutlet::Kind::Closed, 0, 0, EBADF, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Once a stop gave a stream up, it takes nothing more: a later message
// waits no slice.
TEST(DescriptorStreamGivenUp, TakesNothingMoreAndSaysWhy) {
  const StopOnSignals stops;
  FakeOutlet outlet(FakeOutlet::Kind::Stalled, 1000);
  DescriptorStream stream(outlet);
  std::raise(SIGUSR1);
  stream << kText << std::flush;
  EXPECT_EQ(stream.Error(), ECANCELED);
  const int slices = outlet.slices;
  stream << "a later message\n" << std::flush;
  EXPECT_EQ(outlet.slices, slices);
  EXPECT_TRUE(outlet.Taken().empty());
}

// The progress line's thread, stuck on a terminal that stopped taking
// output, is let go by a stop: its end returns within a slice of it.
TEST(ProgressLineOnAStalledTerminal, EndsOnceAStopComes) {
  const StopOnSignals stops;
  const std::vector<FramePulse> frame = BuildFrame(TProgrammingSettings{});
  RunProgress progress(frame, 20, [] { return StopOnSignals::Received() != 0; });
  FakeOutlet outlet(FakeOutlet::Kind::Stalled, 1'000'000'000);
  std::atomic<bool> stopSent{false};
  outlet.stopSent = &stopSent;
  DescriptorStream terminal(outlet);
  {
    ProgressLine line(frame, progress, terminal, [] { return true; });
    ASSERT_EQ(line.Failure(), "");
    // The thread is waiting for room: its first draw is under way.
    while (outlet.slices < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::raise(SIGUSR1);
    stopSent = true;
  }
  EXPECT_LE(outlet.slicesAfterStop, 1);
  EXPECT_EQ(terminal.Error(), ECANCELED);
}

}  // namespace
