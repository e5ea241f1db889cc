#include "parallel_port/PortSurvey.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TestFolder.h"
#include "sender/PortsCommand.h"

namespace fs = std::filesystem;

namespace {

// A stand-in machine: the kernel's port list, device files and a process table.
class FakeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    root = TestFolder();
    places = {root / "proc-parport", root / "dev", root / "proc"};
    fs::create_directories(places.devRoot);
    fs::create_directories(places.processRoot);
  }
  void TearDown() override { fs::remove_all(root); }

  void AddPort(int number, const std::string& baseAddr, bool deviceFile = true) {
    const fs::path folder = places.procRoot / ("parport" + std::to_string(number));
    fs::create_directories(folder);
    std::ofstream(folder / "base-addr") << baseAddr;
    std::ofstream(folder / "modes") << "PCSPP,TRISTATE\n";
    if (deviceFile) std::ofstream(places.devRoot / ("parport" + std::to_string(number)));
  }
  void AddProcess(int pid, const std::string& name, const fs::path& opened) {
    const fs::path process = places.processRoot / std::to_string(pid);
    fs::create_directories(process / "fd");
    std::ofstream(process / "comm") << name << "\n";
    fs::create_symlink(opened, process / "fd" / "4");
  }
  PortSurvey Survey(const std::string& refusal, PortFault fault = PortFault::Other) {
    return SurveyPorts(places, [refusal, fault](const fs::path&) {
      return refusal.empty() ? ChannelOpening(nullptr) : ChannelOpening::Failure(refusal, fault);
    });
  }

  fs::path root;
  SurveyPlaces places;
};

struct Cause {
  const char* name;
  const char* refusal;  // what opening and claiming the device file says
  PortFault fault;
  bool deviceFile;
  bool visibleHolder;
  const char* state;  // "DEV" stands for the device file
};

class Diagnosis : public FakeMachine, public ::testing::WithParamInterface<Cause> {};

TEST_P(Diagnosis, SaysWhyAndWhatToDo) {
  AddPort(0, "888\t1912\n", GetParam().deviceFile);
  const fs::path device = places.devRoot / "parport0";
  if (GetParam().visibleHolder) AddProcess(812, "cupsd", device);
  std::string refusal = GetParam().refusal;
  if (const auto at = refusal.find("DEV"); at != std::string::npos) refusal.replace(at, 3, device.string());
  const PortSurvey survey = Survey(refusal, GetParam().fault);
  ASSERT_EQ(survey.ports.size(), 1u);
  std::string state = GetParam().state;
  if (const auto at = state.find("DEV"); at != std::string::npos) state.replace(at, 3, device.string());
  EXPECT_EQ(survey.ports[0].state, state);
  EXPECT_EQ(survey.ports[0].usable, std::string(GetParam().refusal).empty() && GetParam().deviceFile);
  EXPECT_EQ(survey.ports[0].standsFor, "LPT1");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Diagnosis,
    ::testing::Values(
        Cause{"Usable", "", PortFault::Other, true, false, "usable"},
        Cause{"PpdevNotLoaded", "", PortFault::Other, false, false,
              "DEV is missing: load the ppdev module (sudo modprobe ppdev)"},
        Cause{
            "NotInGroupLp",
            "permission denied on DEV (add your user to the 'lp' group: sudo usermod -aG lp $USER, then log in again)",
            PortFault::Other, true, false,
            "permission denied on DEV (add your user to the 'lp' group: sudo usermod -aG lp $USER, then log in "
            "again)"},
        Cause{"HeldByAVisibleProgram", "DEV is held by another program", PortFault::Held, true, true,
              "DEV is held by another program: cupsd (pid 812)"},
        Cause{"HeldByAnUnseenProgram", "DEV is held by another program", PortFault::Held, true, false,
              "DEV is held by another program (not one this user can see)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Who holds a port: a program found by the device it has open, not by the
// text of the path it opened it by; named only when it alone has it open
// (another may keep it open unclaimed, as the window does); its name from
// the process table escaped, so it cannot reorder or cut the message.
struct Holders {
  const char* name;
  std::vector<std::pair<std::string, std::string>> processes;  // name, what it opened ("DEV", "LINK" or "OTHER")
  const char* said;                                            // after "DEV is held by another program"
};

class HoldersOfAPort : public FakeMachine, public ::testing::WithParamInterface<Holders> {};

TEST_P(HoldersOfAPort, AreNamedOnlyWhereTheyCanBeToldApart) {
  AddPort(0, "888\t1912\n");
  const fs::path device = places.devRoot / "parport0";
  fs::create_hard_link(device, root / "another-name-of-parport0");
  fs::create_directories(root / "elsewhere");
  std::ofstream(root / "elsewhere" / "parport0").close();  // the same name, another file
  int pid = 800;
  for (const auto& [name, opened] : GetParam().processes)
    AddProcess(++pid, name,
               opened == "DEV"    ? device
               : opened == "LINK" ? root / "another-name-of-parport0"
                                  : root / "elsewhere" / "parport0");
  const PortSurvey survey = Survey(device.string() + " is held by another program", PortFault::Held);
  EXPECT_EQ(survey.ports[0].state, device.string() + " is held by another program" + GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HoldersOfAPort,
    ::testing::Values(Holders{"OneHolder", {{"cupsd", "DEV"}}, ": cupsd (pid 801)"},
                      Holders{"OpenedByAnotherName", {{"cupsd", "LINK"}}, ": cupsd (pid 801)"},
                      Holders{"AnotherFileOfTheSameName", {{"cupsd", "OTHER"}}, " (not one this user can see)"},
                      Holders{"TwoCannotBeToldApart",
                              {{"tarvolin", "DEV"}, {"cupsd", "DEV"}},
                              " (2 programs have it open; which of them holds it cannot be told)"},
                      Holders{"ANameWithALineBreakAndAnOverride",
                              {{"evil\u202e\rname", "DEV"}},
                              ": evil\\xe2\\x80\\xae\\x0dname (pid 801)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeMachine, ListsEveryPortAlignedOrAsTabSeparatedValues) {
  AddPort(0, "632\t0\n");
  AddPort(1, "888\t1912\n");
  AddPort(2, "53264\t53280\n", false);
  const PortSurvey survey = Survey("");
  std::ostringstream table, tsv;
  EXPECT_EQ(RunPorts(survey, {}, "table", table), 0);
  const std::string dev = places.devRoot.string();
  const std::string pad(dev.size() + std::string("/parport0").size() - std::string("DEVICE").size() + 2, ' ');
  EXPECT_EQ(table.str(), "PORT      BASE           DEVICE" + pad +
                             "MODES           STANDS FOR  STATE\n"
                             "parport0  0x278          " +
                             dev +
                             "/parport0  PCSPP,TRISTATE  LPT2        usable\n"
                             "parport1  0x378 0x778    " +
                             dev +
                             "/parport1  PCSPP,TRISTATE  LPT1        usable\n"
                             "parport2  0xd010 0xd020  " +
                             dev + "/parport2  PCSPP,TRISTATE  -           " + dev +
                             "/parport2 is missing: load the ppdev module (sudo modprobe ppdev)\n");
  EXPECT_EQ(RunPorts(survey, {}, "tsv", tsv), 0);
  EXPECT_NE(tsv.str().find("parport2\t0xd010 0xd020\t" + dev + "/parport2\tPCSPP,TRISTATE\t-\t"), std::string::npos)
      << tsv.str();
}

// A port the kernel lists without an I/O address can carry no run, however
// its device file opens: the list says so, as the Port menu does.
TEST_F(FakeMachine, APortWithoutAnAddressIsListedUnusable) {
  AddPort(0, "");
  std::ostringstream table;
  EXPECT_EQ(RunPorts(Survey(""), {}, "tsv", table), 1);
  EXPECT_NE(table.str().find("parport0\t-\t"), std::string::npos) << table.str();
  EXPECT_NE(table.str().find("\tnot usable: it has no I/O address: most likely a USB-to-parallel cable (a USS720, "
                             "say), whose writes return before the cable sends them, so no program can know the "
                             "timing the device saw\n"),
            std::string::npos)
      << table.str();
}

// A USB-to-parallel cable's port, as its driver registers it (no address),
// beside a card: the card stands for LPT1, the cable for nothing.
TEST_F(FakeMachine, AUsbCableStandsForNoLptPort) {
  AddPort(0, "0\t0\n");
  AddPort(1, "53264\t0\n");
  const PortSurvey survey = Survey("");
  ASSERT_EQ(survey.ports.size(), 2u);
  EXPECT_EQ(survey.ports[0].standsFor, "");
  EXPECT_EQ(survey.ports[1].standsFor, "LPT1");
  std::ostringstream tsv;
  EXPECT_EQ(RunPorts(survey, {}, "tsv", tsv), 0);
  EXPECT_NE(tsv.str().find("parport0\t-\t" + (places.devRoot / "parport0").string() +
                           "\tPCSPP,TRISTATE\t-\tnot usable: it has no I/O address: most likely a USB-to-parallel "
                           "cable"),
            std::string::npos)
      << tsv.str();
}

TEST_F(FakeMachine, WithNoPortSaysWhyAndWhatElseWasFound) {
  fs::create_directories(places.devRoot / "usb");
  std::ofstream(places.devRoot / "usb" / "lp0").close();
  const PortSurvey survey = Survey("");
  std::ostringstream out;
  EXPECT_EQ(RunPorts(survey, {}, "table", out), 1);
  EXPECT_EQ(out.str(),
            "The kernel has no parallel-port support loaded (sudo modprobe parport_pc ppdev, where the PC has a "
            "port).\n"
            "Found " +
                (places.devRoot / "usb" / "lp0").string() +
                ": a USB printer adapter. It speaks only the printer protocol and cannot set single data lines, so "
                "it cannot program a Tarvolin device.\n"
                "No USB adapter is plugged in; a PC without a parallel port reaches the device through a USB adapter "
                "with an FT232H or FT2232H (the window's Port menu, or tarvolin-send --port usb).\n");
}

}  // namespace
