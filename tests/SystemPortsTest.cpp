#include "parallel_port/SystemPorts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// The way on without a parallel port, and a port the kernel does not list.
const std::string kWithoutAPortText =
    "a PC without a parallel port reaches the device through a USB adapter with an FT232H or FT2232H (the window's "
    "Port menu, or tarvolin-send --port usb)";
const std::string kNoSuchPort = "no such port; " + kWithoutAPortText;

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
  // Never written before it is claimed, and refused as the access is.
  EXPECT_EQ(ports.WriteByte(0x378, 0xFF).error(), "the port is not claimed");

  ports.Claim(0x378);
  EXPECT_NE(ports.Access(0x378).reason.find("Inappropriate ioctl for device"), std::string::npos);
  ports.Unclaim(0x378);

  // A port never made ready has nothing to give back, and is not opened.
  ports.Unclaim(0x3bc);
  EXPECT_EQ(ports.Access(0x3bc).reason, "no such port");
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
  EXPECT_EQ(ports.WriteByte(0x378, 0xFF).error(), "no such port");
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

// LPT2 stands for the lowest-numbered port at neither standard address
// where the kernel lists none at 0x278 (a card's port), as the window's
// Port menu names it.
TEST_F(PlainFileAsDevice, Lpt2IsTheCardsPortWhereNoneIsAt0x278) {
  fs::create_directories(root / "proc" / "parport1");
  std::ofstream(root / "proc" / "parport1" / "base-addr") << "57360\t0\n";
  const std::ofstream device(root / "dev" / "parport1");
  SystemPorts ports = Ports();
  ports.MakeReady();
  EXPECT_EQ(ports.Access(0x278).reason, (root / "dev" / "parport1").string() + ": Inappropriate ioctl for device");
}

// One way of opening after another: what is open afterwards is what the
// last one asked for, held the way it holds ports.
struct Reopening {
  const char* name;
  void (*first)(SystemPorts&, const PortChoice& lpt1);
  void (*then)(SystemPorts&, const PortChoice& lpt1);
  std::int32_t port;
  bool claimRefused;  // the port is open and its claim refused; else it is not open at all
};

void PrintTo(const Reopening& row, std::ostream* os) { *os << row.name; }

class AnotherOpening : public PlainFileAsDevice, public ::testing::WithParamInterface<Reopening> {};

TEST_P(AnotherOpening, ReplacesWhatThePortsHeldBefore) {
  const ParportListing listing = ListParports(root / "proc", root / "dev");
  ASSERT_TRUE(listing.ok()) << listing.error();
  const Result<PortChoice> lpt1 = ResolvePortChoice(ParseParallelPortName("lpt1"), listing.value());
  ASSERT_TRUE(lpt1.ok()) << lpt1.error();
  SystemPorts ports = Ports();
  GetParam().first(ports, lpt1.value());
  GetParam().then(ports, lpt1.value());
  EXPECT_EQ(ports.Access(GetParam().port).reason,
            GetParam().claimRefused ? (root / "dev" / "parport0").string() + ": Inappropriate ioctl for device"
                                    : "no such port");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnotherOpening,
    ::testing::Values(
        Reopening{"MakeReadyAfterMakeReady", [](SystemPorts& ports, const PortChoice&) { ports.MakeReady({0x378}); },
                  [](SystemPorts& ports, const PortChoice&) { ports.MakeReady({0x278}); }, 0x378, false},
        Reopening{"MakeReadyAfterOpen", [](SystemPorts& ports, const PortChoice& lpt1) { ports.Open(lpt1); },
                  [](SystemPorts& ports, const PortChoice&) { ports.MakeReady({0x278}); }, 0x378, false},
        // Opened for a command, the port is claimed at once, whatever the
        // ports were held for before.
        Reopening{
            "OpenAfterMakeReadyWhileClaimed",
            [](SystemPorts& ports, const PortChoice&) { ports.MakeReady({0x378}, SystemPorts::Holding::WhileClaimed); },
            [](SystemPorts& ports, const PortChoice& lpt1) { ports.Open(lpt1); }, 0x378, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A claim of a port held only while claimed, after the kernel's list
// changed since make-ready (or did not): the port is opened afresh where
// what it was opened through no longer holds, and kept where it does.
struct ClaimAfterAChange {
  const char* name;
  void (*before)(const fs::path& root);  // the kernel's list at make-ready
  std::vector<std::int32_t> wanted;
  void (*after)(const fs::path& root);  // what changed before the claim
  std::int32_t port;
  std::string (*reason)(const fs::path& root);
};

void PrintTo(const ClaimAfterAChange& row, std::ostream* os) { *os << row.name; }

void Unchanged(const fs::path&) {}

void ListUnreadable(const fs::path& root) {
  fs::remove(root / "proc" / "parport0" / "base-addr");
  fs::create_directories(root / "proc" / "parport0" / "base-addr");
}

std::string Parport0Refused(const fs::path& root) {
  return (root / "dev" / "parport0").string() + ": Inappropriate ioctl for device";
}

class ClaimAfter : public PlainFileAsDevice, public ::testing::WithParamInterface<ClaimAfterAChange> {};

TEST_P(ClaimAfter, OpensAfreshOnlyWhatNoLongerHolds) {
  GetParam().before(root);
  SystemPorts ports = Ports();
  ports.MakeReady(GetParam().wanted, SystemPorts::Holding::WhileClaimed);
  GetParam().after(root);
  ports.Claim(GetParam().port);
  EXPECT_EQ(ports.Access(GetParam().port).reason, GetParam().reason(root));
  ports.Unclaim(GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClaimAfter,
    ::testing::Values(
        // Unread at start, the list is read again at the claim.
        ClaimAfterAChange{"AListReadableAgain",
                          ListUnreadable,
                          {0x378},
                          [](const fs::path& root) {
                            fs::remove(root / "proc" / "parport0" / "base-addr");
                            std::ofstream(root / "proc" / "parport0" / "base-addr") << "888\t1912\n";
                          },
                          0x378,
                          Parport0Refused},
        // Still listed at the device file it was opened through: the open
        // channel is kept, though the file would not open again now.
        ClaimAfterAChange{"TheSameDeviceFile",
                          Unchanged,
                          {0x378},
                          [](const fs::path& root) {
                            fs::remove(root / "dev" / "parport0");
                            fs::create_directories(root / "dev" / "parport0");
                          },
                          0x378,
                          Parport0Refused},
        // The list unread at the claim says nothing against the open channel.
        ClaimAfterAChange{"AListUnreadableAtTheClaim", Unchanged, {0x378}, ListUnreadable, 0x378, Parport0Refused},
        // Listed at another device file since: opened there.
        ClaimAfterAChange{"AnotherDeviceFile",
                          Unchanged,
                          {0x378},
                          [](const fs::path& root) {
                            fs::remove_all(root / "proc" / "parport0");
                            fs::create_directories(root / "proc" / "parport1");
                            std::ofstream(root / "proc" / "parport1" / "base-addr") << "888\t1912\n";
                            std::ofstream(root / "dev" / "parport1");
                          },
                          0x378,
                          [](const fs::path& root) {
                            return (root / "dev" / "parport1").string() + ": Inappropriate ioctl for device";
                          }},
        // Missing at start and still missing: the same reason, not "gone".
        ClaimAfterAChange{
            "StillMissing", Unchanged, {0x278}, Unchanged, 0x278, [](const fs::path&) { return kNoSuchPort; }},
        // Never wanted and never listed.
        ClaimAfterAChange{
            "NeverListed", Unchanged, {0x378}, Unchanged, 0x3bc, [](const fs::path&) { return kNoSuchPort; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the right to port instructions, a port the kernel has no device
// file for is refused with what would help, and nothing more: the module to load, the
// adapter's way; never root, which cannot make a missing port appear.
struct WithoutDirectAccess {
  const char* name;
  void (*kernel)(const fs::path& root);  // the parallel-port support the kernel has
  std::string (*says)(const fs::path& root);
};

void PrintTo(const WithoutDirectAccess& row, std::ostream* os) { *os << row.name; }

class NoRightToPortInstructions : public ::testing::TestWithParam<WithoutDirectAccess> {};

TEST_P(NoRightToPortInstructions, TheRefusalSaysWhatWouldHelp) {
  const fs::path root = TestFolder();
  GetParam().kernel(root);
  const std::string says = GetParam().says(root);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresuid(4321, 4321, 4321) != 0) _exit(77);  // no capabilities left
    SystemPorts ports({root / "proc", root / "dev", std::chrono::milliseconds(100)});
    ports.MakeReady({0x378});
    const std::string reason = ports.Access(0x378).reason;
    std::string outsideTheFolder = reason;  // the test's folder may have "root" in its path
    for (std::size_t at; (at = outsideTheFolder.find(root.string())) != std::string::npos;)
      outsideTheFolder.erase(at, root.string().size());
    const bool said = reason == says && outsideTheFolder.find("root") == std::string::npos;
    if (!said) std::cerr << reason << "\n";
    _exit(said ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop to another user here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoRightToPortInstructions,
    ::testing::Values(WithoutDirectAccess{
                          "NoKernelSupport", [](const fs::path&) {},
                          [](const fs::path&) {
                            return "no such port: the kernel has no parallel-port support loaded (sudo modprobe "
                                   "parport_pc ppdev, where the PC has a port); " +
                                   kWithoutAPortText;
                          }},
                      // The kernel lists the port; only its ppdev device file is missing.
                      WithoutDirectAccess{"NoDeviceFile",
                                          [](const fs::path& root) {
                                            fs::create_directories(root / "proc" / "parport0");
                                            fs::create_directories(root / "dev");
                                            std::ofstream(root / "proc" / "parport0" / "base-addr") << "888\t1912\n";
                                          },
                                          [](const fs::path& root) {
                                            return "no such port (" + (root / "dev" / "parport0").string() +
                                                   " is missing: is the ppdev module loaded?)";
                                          }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
