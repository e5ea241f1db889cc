#include "parallel_port/ParportLocator.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// A stand-in for /proc/sys/dev/parport: one folder a port, each with base-addr.
class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    root = TestFolder();
    fs::create_directories(root / "proc");
  }
  void TearDown() override { fs::remove_all(root); }

  // The text is written as given: decimal addresses parted by a tab, so "888\t1912\n" stands for
  // 0x378 and 0x778.
  void AddPort(const std::string& name, const std::string& baseAddr) {
    fs::create_directories(root / "proc" / name);
    std::ofstream(root / "proc" / name / "base-addr") << baseAddr;
  }
  // Gives one entry for each address asked, in the order 0x378, 0x278: {1, 0} means parport1
  // stands for 0x378 and parport0 for 0x278. It takes the listing's value unchecked, so it suits
  // only trees that can be read.
  std::vector<std::optional<int>> Assigned() {
    std::vector<std::optional<int>> numbers;
    for (const auto& port : AssignParports(ListParports(root / "proc", "/dev").value(), {0x378, 0x278}))
      numbers.push_back(port ? std::optional<int>(port->number) : std::nullopt);
    return numbers;
  }

  fs::path root;
};

TEST_F(FakeProc, ReadsEachPortsAddressAndDevicePathInNumberOrder) {
  // Added as 10, 0, 1 and expected back as 0, 1, 10. Of the four folders three are ports:
  // "default" is left out, while parport1 stays in the list without an address.
  AddPort("parport10", "632\t1656\n");
  AddPort("parport0", "888\t1912\n");
  AddPort("parport1", "not a number\n");
  AddPort("default", "");
  const auto ports = ListParports(root / "proc", "/dev").value();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].number, 0);
  EXPECT_EQ(ports[0].baseAddress, 888);
  EXPECT_EQ(ports[0].devicePath, fs::path("/dev/parport0"));
  EXPECT_EQ(ports[0].addresses, (std::vector<std::int32_t>{888, 1912}));
  EXPECT_EQ(ports[2].addresses, (std::vector<std::int32_t>{632, 1656}));
  EXPECT_EQ(ports[1].number, 1);
  EXPECT_FALSE(ports[1].baseAddress.has_value());
  EXPECT_EQ(ports[2].number, 10);
  EXPECT_EQ(ports[2].baseAddress, 632);
}

TEST_F(FakeProc, StandardAddressesFindTheirPortsWhateverTheNumbers) {
  AddPort("parport0", "632\t0");
  AddPort("parport1", "888\t0");
  EXPECT_EQ(Assigned(), (std::vector<std::optional<int>>{1, 0}));
}

TEST_F(FakeProc, AddInCardsStandForTheAddressesNoPortSitsAt) {
  AddPort("parport0", "53264\t53280");  // a PCI card at 0xd010
  AddPort("parport1", "888\t0");
  // This card's address, 0xd000, is below parport0's 0xd010, yet parport0 is expected for 0x278:
  // the lower port number decides, not the lower address.
  AddPort("parport2", "53248\t0");
  EXPECT_EQ(Assigned(), (std::vector<std::optional<int>>{1, 0}));
}

TEST_F(FakeProc, OnlyCardsFillLpt1ThenLpt2) {
  AddPort("parport3", "53264\t0");
  EXPECT_EQ(Assigned(), (std::vector<std::optional<int>>{3, std::nullopt}));
}

// A USB-to-parallel cable's port has no I/O address (base-addr "0\t0"): it
// stands for no standard port, even where nothing else is listed.
TEST_F(FakeProc, APortWithNoAddressStandsForNeither) {
  AddPort("parport0", "0\t0\n");
  EXPECT_EQ(Assigned(), (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
  AddPort("parport1", "53264\t0\n");
  EXPECT_EQ(Assigned(), (std::vector<std::optional<int>>{1, std::nullopt}));
}

TEST_F(FakeProc, NoPortsOrNoFolderLeavesBothUnassigned) {
  EXPECT_EQ(Assigned(), (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
  // A missing folder counts as a list of no ports, not as a failure.
  EXPECT_TRUE(ListParports(root / "missing", "/dev").value().empty());
}

// A list that cannot be read is no list of none: its reason is named, as
// when the process has run out of descriptors.
TEST_F(FakeProc, AListThatCannotBeReadNamesWhyNotNoPort) {
  AddPort("parport0", "888\t1912\n");
  fs::create_directories(root / "proc" / "parport1" / "base-addr");  // read as a folder: EISDIR
  const ParportListing folderInPlace = ListParports(root / "proc", "/dev");
  ASSERT_FALSE(folderInPlace.ok());
  EXPECT_EQ(folderInPlace.error(),
            "cannot read " + (root / "proc" / "parport1" / "base-addr").string() + ": Is a directory");
  // Removed so that the child can fail only for want of descriptors.
  fs::remove_all(root / "proc" / "parport1");

  // In a child whose every descriptor is taken.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Descriptors 0 to 2 stay usable, and a new one would have to be numbered 3 or more, which
    // this limit refuses. Lowering the limit closes nothing, hence the loop that follows.
    const rlimit none{3, 3};
    setrlimit(RLIMIT_NOFILE, &none);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    const ParportListing listing = ListParports(root / "proc", "/dev");
    // _exit ends the child at once, so it neither goes on with the remaining tests nor runs
    // TearDown on the folder it shares with its parent. The exit status carries the verdict, since
    // a failed expectation in the child would not be counted in the parent.
    _exit(!listing.ok() && listing.error().find("Too many open files") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
