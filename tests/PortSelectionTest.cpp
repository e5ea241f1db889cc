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
  EXPECT_TRUE(SelectPort(closed, kLpt2Base).ok());
  EXPECT_EQ(PortBase, 0x278);
  EXPECT_EQ(closed.writes, 0);
}

TEST(PortName, NamesStandardPortsAndOthers) {
  EXPECT_EQ(PortName(0x378), "LPT1 (0x378)");
  EXPECT_EQ(PortName(0x278), "LPT2 (0x278)");
  EXPECT_EQ(PortName(0x3bc), "port 0x3bc");
}

}  // namespace
