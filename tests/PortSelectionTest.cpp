#include "port/PortSelection.h"

#include <gtest/gtest.h>

#include "FakePort.h"
#include "waveform/RecordingPort.h"

namespace {

class PortSelection : public ::testing::Test {
 protected:
  void SetUp() override { PortBase = kLpt1Base; }
  Trace trace;
  RecordingPort port{trace};
};

TEST_F(PortSelection, ChangingPortSendsTheSelectLevelOnceToTheNewPort) {
  SelectPort(port, kLpt2Base);
  EXPECT_EQ(PortBase, 0x278);
  SelectPort(port, kLpt1Base);
  EXPECT_EQ(PortBase, 0x378);
  EXPECT_EQ(trace, (Trace{TraceEvent::Write(0x278, 0xF8), TraceEvent::Write(0x378, 0xF8)}));
}

TEST_F(PortSelection, AnInaccessiblePortIsStillSelectedButNotWritten) {
  FakePort closed(trace);
  closed.access = PortAccess::Refused("no such port");
  const Result<bool> selected = SelectPort(closed, kLpt2Base);
  ASSERT_TRUE(selected.ok());
  EXPECT_FALSE(selected.value());
  EXPECT_EQ(PortBase, 0x278);
  EXPECT_EQ(closed.writes, 0);
}

TEST_F(PortSelection, AFailedSelectWriteNamesThePortAndTheReason) {
  FakePort failing(trace);
  failing.failWrite = 1;
  const Result<bool> selected = SendSelectLevel(failing, kLpt2Base);
  ASSERT_FALSE(selected.ok());
  EXPECT_EQ(selected.error(), "The select level 0xf8 to LPT2 (0x278) failed: Input/output error.");
  EXPECT_TRUE(SendSelectLevel(port, kLpt1Base).value());
}

TEST(PortName, NamesStandardPortsAndOthers) {
  EXPECT_EQ(PortName(0x378), "LPT1 (0x378)");
  EXPECT_EQ(PortName(0x278), "LPT2 (0x278)");
  EXPECT_EQ(PortName(0x3bc), "port 0x3bc");
}

}  // namespace
