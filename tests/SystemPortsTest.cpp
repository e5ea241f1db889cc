#include "port/SystemPorts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// A kernel that lists one port at 0x378 whose device file is a plain file:
// it opens, but cannot be claimed, as no real parallel port is here.
class PlainFileAsDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    root = TestFolder();
    fs::create_directories(root / "proc" / "parport0");
    fs::create_directories(root / "dev");
    std::ofstream(root / "proc" / "parport0" / "base-addr") << "888\t1912\n";
    std::ofstream(root / "dev" / "parport0");
  }
  void TearDown() override { fs::remove_all(root); }

  SystemPorts Ports() { return SystemPorts({root / "proc", root / "dev", std::chrono::milliseconds(100)}); }

  fs::path root;
};

TEST_F(PlainFileAsDevice, AWholeTimePortIsClaimedAtMakeReady) {
  SystemPorts ports = Ports();
  ports.MakeReady({0x378});
  const PortAccess access = ports.Access(0x378);
  EXPECT_FALSE(access.accessible);
  EXPECT_NE(access.reason.find("parport0: Inappropriate ioctl for device"), std::string::npos) << access.reason;
}

TEST_F(PlainFileAsDevice, AClaimedWhileUsedPortIsOpenedAtStartAndClaimedOnlyOnDemand) {
  SystemPorts ports = Ports();
  ports.MakeReady({0x378, 0x278}, SystemPorts::Holding::WhileClaimed);
  EXPECT_EQ(ports.Access(0x378).reason, "the port is not claimed");
  EXPECT_EQ(ports.Access(0x278).reason, "no such port") << "the kernel lists no second port";
  EXPECT_FALSE(ports.WriteByte(0x378, 0xFF).ok());

  ports.Claim(0x378);
  EXPECT_NE(ports.Access(0x378).reason.find("Inappropriate ioctl for device"), std::string::npos);
  ports.Unclaim(0x378);
}

TEST_F(PlainFileAsDevice, OnlyTheWantedPortIsOpened) {
  SystemPorts ports = Ports();
  ports.MakeReady({0x278});
  EXPECT_EQ(ports.Access(0x378).reason, "no such port");
}

}  // namespace
