#include "parallel_port/SystemPorts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// A port the kernel does not list, and the way on without one.
const std::string kNoSuchPort =
    "no such port; a PC without a parallel port reaches the device through a USB adapter with an FT232H or FT2232H "
    "(the window's Port menu, or tarvolin-send --port usb)";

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

// Where the kernel lists only a USB-to-parallel cable (no I/O address), LPT1
// and LPT2 are refused naming it, at start and at each claim, and nothing
// opens its device file.
TEST_F(PlainFileAsDevice, AUsbCableIsNeverTakenForLpt1) {
  fs::remove_all(root / "proc" / "parport0");
  fs::remove(root / "dev" / "parport0");
  fs::create_directories(root / "proc" / "parport1");
  std::ofstream(root / "proc" / "parport1" / "base-addr") << "0\t0\n";
  std::ofstream(root / "dev" / "parport1").close();
  const std::string refusal =
      " here: parport1 has no I/O address: most likely a USB-to-parallel cable (a USS720, say), whose writes return "
      "before the cable sends them, so no program can know the timing the device saw; " +
      kNoSuchPort.substr(std::string("no such port; ").size());
  SystemPorts ports = Ports();
  ports.MakeReady({0x378, 0x278}, SystemPorts::Holding::WhileClaimed);
  EXPECT_EQ(ports.Access(0x378).reason, "no port stands for LPT1" + refusal);
  ports.Claim(0x278);
  EXPECT_EQ(ports.Access(0x278).reason, "no port stands for LPT2" + refusal);
  EXPECT_FALSE(ports.WriteByte(0x278, 0xFF).ok());
}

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
  EXPECT_EQ(ports.Access(0x278).reason, kNoSuchPort) << "the kernel lists no second port";
  EXPECT_FALSE(ports.WriteByte(0x378, 0xFF).ok());

  ports.Claim(0x378);
  EXPECT_NE(ports.Access(0x378).reason.find("Inappropriate ioctl for device"), std::string::npos);
  ports.Unclaim(0x378);
}

// A port missing at start (its module loaded later, a card's port come) is
// opened afresh when claimed, never refused for the old reason; so is one
// that was not wanted at start.
TEST_F(PlainFileAsDevice, APortThatComesLaterIsOpenedWhenClaimed) {
  SystemPorts ports = Ports();
  ports.MakeReady({0x378, 0x278}, SystemPorts::Holding::WhileClaimed);
  EXPECT_EQ(ports.Access(0x278).reason, kNoSuchPort);
  for (const auto& [number, base] : {std::pair{1, "632\t0\n"}, std::pair{2, "57360\t0\n"}}) {
    const std::string name = "parport" + std::to_string(number);
    fs::create_directories(root / "proc" / name);
    std::ofstream(root / "proc" / name / "base-addr") << base;
    std::ofstream(root / "dev" / name);
  }
  for (const std::int32_t address : {0x278, 0xe010}) {
    SCOPED_TRACE(address);
    ports.Claim(address);
    // Opened now: only the plain file's refusal of the claim is left.
    EXPECT_NE(ports.Access(address).reason.find("Inappropriate ioctl for device"), std::string::npos)
        << ports.Access(address).reason;
    ports.Unclaim(address);
  }
}

// A port opened at start that the kernel no longer lists (a card or
// adapter unplugged) is said to have gone; one that comes back as another
// device is opened afresh.
TEST_F(PlainFileAsDevice, APortThatWentAwayIsSaidToHaveGone) {
  SystemPorts ports = Ports();
  ports.MakeReady({0x378}, SystemPorts::Holding::WhileClaimed);
  fs::remove_all(root / "proc" / "parport0");
  ports.Claim(0x378);
  EXPECT_EQ(ports.Access(0x378).reason,
            (root / "dev" / "parport0").string() + " has gone: the kernel no longer lists this port");
  EXPECT_FALSE(ports.WriteByte(0x378, 0xFF).ok());
  ports.Unclaim(0x378);

  fs::create_directories(root / "proc" / "parport1");
  std::ofstream(root / "proc" / "parport1" / "base-addr") << "888\t1912\n";
  fs::remove(root / "dev" / "parport0");  // its old device file too
  const std::ofstream newDevice(root / "dev" / "parport1");
  ports.Claim(0x378);
  const std::string reason = ports.Access(0x378).reason;
  EXPECT_NE(reason.find("parport1: Inappropriate ioctl for device"), std::string::npos) << reason;
  ports.Unclaim(0x378);
}

TEST_F(PlainFileAsDevice, OnlyTheWantedPortIsOpened) {
  SystemPorts ports = Ports();
  ports.MakeReady({0x278});
  EXPECT_EQ(ports.Access(0x378).reason, "no such port");
}

// The kernel's list unread (out of descriptors, say) is no "no such port":
// every port wanted is refused with the list's own reason.
TEST_F(PlainFileAsDevice, AListThatCannotBeReadRefusesEveryPortWithItsReason) {
  fs::remove(root / "proc" / "parport0" / "base-addr");
  fs::create_directories(root / "proc" / "parport0" / "base-addr");
  SystemPorts ports = Ports();
  ports.MakeReady({0x378, 0x278});
  for (const std::int32_t address : {0x378, 0x278})
    EXPECT_EQ(ports.Access(address).reason,
              "cannot read " + (root / "proc" / "parport0" / "base-addr").string() + ": Is a directory");
}

// No parallel-port support in the kernel and no right to port instructions:
// the refusal says what would help.
TEST(NoKernelSupport, ARefusalWithoutTheRightToPortInstructionsSaysWhatWouldHelp) {
  const fs::path root = TestFolder();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresuid(4321, 4321, 4321) != 0) _exit(77);  // no capabilities left
    SystemPorts ports({root / "no-proc", root / "dev", std::chrono::milliseconds(100)});
    ports.MakeReady({0x378});
    const std::string reason = ports.Access(0x378).reason;
    // The module to load and the adapter's way; never root, which cannot
    // make a missing port appear.
    const bool says = reason.find(
                          "the kernel has no parallel-port support loaded (sudo modprobe parport_pc "
                          "ppdev, where the PC has a port); a PC without a parallel port reaches the "
                          "device through a USB adapter") != std::string::npos &&
                      reason.find("root") == std::string::npos;
    if (!says) std::cerr << reason << "\n";
    _exit(says ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop to another user here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
