/*
 * Checks the way from a port name to an adapter that can take a run, with no device attached: the
 * adapters are made up from a chip's release number. A name goes through IsUsbPortName and
 * ParseUsbPortName to a UsbAdapterChoice, and ChooseAdapter holds such a choice against a list of
 * adapters; two tables test these steps apart. RunPorts then has to print the same adapters under
 * names of those forms. The last two tests leave made-up adapters aside: one drives ExchangeLog
 * through an environment variable, which the whole process shares, and one holds the packaged udev
 * rules against kFtdiChips.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "TestFolder.h"
#include "sender/PortsCommand.h"
#include "usb_adapter/ExchangeLog.h"
#include "usb_adapter/UsbAdapters.h"

namespace {

// The release number's high byte serves as both the device file's last digit and the bus address:
// 0x0900 gives /dev/bus/usb/001/009 and address 9. Two adapters of one chip therefore share a
// place unless the address is changed afterwards, as Unnamed does.
UsbAdapter Adapter(std::uint16_t bcd, const std::string& serial, std::string accessProblem = {}) {
  return {ChipOf(bcd),
          serial,
          "/dev/bus/usb/001/00" + std::to_string(bcd >> 8),
          std::move(accessProblem),
          "bus 1",
          1,
          static_cast<std::uint8_t>(bcd >> 8)};
}

// One without a serial, at device address on bus 1.
UsbAdapter Unnamed(std::uint16_t bcd, std::uint8_t address) {
  UsbAdapter adapter = Adapter(bcd, "");
  // The device path keeps the digit taken from the chip, so two of these with the same chip differ
  // in address and location alone.
  adapter.address = address;
  adapter.location = "bus 1 device " + std::to_string(address);
  return adapter;
}

// For a refused name only the error is looked at, so its serial and channel are fillers. Channel 0
// stands for none named, and bus and address stay 0 where the name gives no place.
struct NameCase {
  const char* name;
  const char* text;
  bool ok;
  const char* serial;
  char channel;
  int bus = 0, address = 0;
};

class UsbPortNames : public testing::TestWithParam<NameCase> {};

TEST_P(UsbPortNames, ReadAsTheyAreWrittenOrRefused) {
  const NameCase& c = GetParam();
  // This must hold for the malformed names too: "usbfoo" or "usb@1" counts as a USB name first and
  // is then refused by the parser with a USB reason.
  ASSERT_TRUE(IsUsbPortName(c.text));
  const Result<UsbAdapterChoice> choice = ParseUsbPortName(c.text);
  ASSERT_EQ(choice.ok(), c.ok) << choice.error();
  if (!c.ok) {
    EXPECT_NE(choice.error().find("names no USB adapter"), std::string::npos);
    // A refused name has no value to compare.
    return;
  }
  EXPECT_EQ(choice.value().serial, c.serial);
  EXPECT_EQ(choice.value().channel, c.channel);
  EXPECT_EQ(choice.value().bus, c.bus);
  EXPECT_EQ(choice.value().address, c.address);
}

// The word and the channel letter are read in any case, but the channel comes back as a capital:
// "usb:FT4ZQ1:a" gives 'A'. Places are tried on both sides of their limits: device 127 is taken
// and 128 refused, and bus 0 is refused, which leaves 0 free to mean that no place was named.
INSTANTIATE_TEST_SUITE_P(
    Forms, UsbPortNames,
    testing::Values(NameCase{"TheOnePluggedIn", "usb", true, "", 0}, NameCase{"AnyCase", "USB", true, "", 0},
                    NameCase{"BySerial", "usb:FT4ZQ1", true, "FT4ZQ1", 0},
                    NameCase{"ChannelA", "usb:FT4ZQ1:a", true, "FT4ZQ1", 'A'},
                    NameCase{"ChannelB", "usb:FT4ZQ1:B", true, "FT4ZQ1", 'B'},
                    NameCase{"EmptySerial", "usb:", false, "", 0}, NameCase{"NoSerialChannel", "usb::A", false, "", 0},
                    NameCase{"NoSuchChannel", "usb:FT4ZQ1:C", false, "", 0},
                    NameCase{"TrailingPart", "usb:FT4ZQ1:A:x", false, "", 0},
                    NameCase{"SpaceInSerial", "usb:FT 1", false, "", 0}, NameCase{"OtherWord", "usbfoo", false, "", 0},
                    // Without a serial: by its place on the bus.
                    NameCase{"ByPlace", "usb@1.4", true, "", 0, 1, 4},
                    NameCase{"ChannelBByPlace", "USB@3.127:b", true, "", 'B', 3, 127},
                    NameCase{"BusZero", "usb@0.4", false, "", 0}, NameCase{"DevicePast127", "usb@1.128", false, "", 0},
                    NameCase{"NoDevice", "usb@1", false, "", 0}, NameCase{"TrailingText", "usb@1.4x", false, "", 0},
                    NameCase{"SignedPlace", "usb@+1.4", false, "", 0}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// A plain TEST may share this name with the parameterised suite, because GoogleTest registers the
// latter under its prefix, as Forms/UsbPortNames.
TEST(UsbPortNames, ParallelPortNamesAreNotUsb) {
  for (const char* text : {"lpt1", "/dev/parport0", "0x378", "us"}) EXPECT_FALSE(IsUsbPortName(text)) << text;
}

// An empty choice leaves the pick to ChooseAdapter. The channel here is the one expected in the
// result, so it may be 'A' where the choice named none.
struct ChoiceCase {
  const char* name;
  std::vector<UsbAdapter> adapters;
  UsbAdapterChoice choice;
  const char* chosenSerial;  // null: refused
  char channel;
  const char* says;  // in the refusal
};

class AdapterChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(AdapterChoice, TakesTheOneNamedOrSaysWhyNot) {
  const ChoiceCase& c = GetParam();
  const Result<ChosenAdapter> chosen = ChooseAdapter(c.choice, c.adapters);
  // The pointer is tested, not the text: an empty serial is a valid expectation, for an adapter
  // that has none.
  if (c.chosenSerial) {
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_EQ(chosen.value().adapter.serial, c.chosenSerial);
    // Adapters without a serial all compare equal above, so the address is what proves the right
    // one was taken, 9 rather than 5 in ByPlaceWithoutASerial.
    if (c.choice.bus) {
      EXPECT_EQ(chosen.value().adapter.address, c.choice.address);
    }
    EXPECT_EQ(chosen.value().channel, c.channel);
  } else {
    ASSERT_FALSE(chosen.ok());
    EXPECT_NE(chosen.error().find(c.says), std::string::npos) << chosen.error();
  }
}

// The refusals fall into several kinds: nothing fits, more than one fits, the named chip cannot
// carry a run, the channel does not exist, or the one that fits cannot be opened. An FT232R beside
// an FT232H does not make the choice ambiguous, as TheOneFt232h shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterChoice,
    testing::Values(
        ChoiceCase{"NothingPluggedIn",
                   {},
                   {},
                   nullptr,
                   0,
                   "no USB adapter with an FT232H or FT2232H is plugged in, nor any other FTDI adapter"},
        ChoiceCase{"TheOneFt232h", {Adapter(0x0600, "R1"), Adapter(0x0900, "H1")}, {}, "H1", 'A', ""},
        ChoiceCase{"SeveralAreNamed",
                   {Adapter(0x0900, "H1"), Adapter(0x0700, "D1")},
                   {},
                   nullptr,
                   0,
                   "several adapters could take the run; name one as usb:SERIAL (or usb@BUS.DEVICE): the adapters "
                   "here: FT232H usb:H1, FT2232H usb:D1"},
        // Two without a serial (no EEPROM) are told apart by their places.
        ChoiceCase{"ByPlaceWithoutASerial", {Unnamed(0x0700, 5), Unnamed(0x0700, 9)}, {"", 'B', 1, 9}, "", 'B', ""},
        ChoiceCase{"NoneAtThatPlace",
                   {Unnamed(0x0700, 5)},
                   {"", 0, 1, 9},
                   nullptr,
                   0,
                   "no adapter is at usb@1.9; the adapters here: FT2232H usb@1.5 (no readable serial)"},
        ChoiceCase{"OnlyAnFt232r", {Adapter(0x0600, "R1")}, {}, nullptr, 0, "no USB adapter with an FT232H"},
        ChoiceCase{"Ft232rNamed", {Adapter(0x0600, "R1")}, {"R1", 0}, nullptr, 0, "it has no MPSSE"},
        ChoiceCase{"Ft4232hNamed", {Adapter(0x0800, "Q1")}, {"Q1", 0}, nullptr, 0, "no high byte"},
        ChoiceCase{"Ft2232dNamed", {Adapter(0x0500, "D0")}, {"D0", 0}, nullptr, 0, "no timed waits"},
        ChoiceCase{"UnknownChip", {Adapter(0x2800, "X1")}, {"X1", 0}, nullptr, 0, "does not know that chip"},
        ChoiceCase{"NoSuchSerial", {Adapter(0x0900, "H1")}, {"H2", 0}, nullptr, 0, "no adapter has the serial 'H2'"},
        ChoiceCase{"ChannelBOfAnFt2232h", {Adapter(0x0700, "D1")}, {"D1", 'B'}, "D1", 'B', ""},
        ChoiceCase{"ChannelBOfAnFt232h", {Adapter(0x0900, "H1")}, {"H1", 'B'}, nullptr, 0, "has no channel B"},
        ChoiceCase{"NoPermission",
                   {Adapter(0x0900, "", "no permission on /dev/bus/usb/001/009: install")},
                   {},
                   nullptr,
                   0,
                   "cannot be opened: no permission"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Each channel a row beside the parallel ports, in both formats; an adapter
// alone that can take a run makes the listing's status 0.
TEST(PortsListing, ShowsEveryChannelWithItsChipAndState) {
  const std::vector<UsbAdapter> adapters{Adapter(0x0700, "D1"), Adapter(0x0600, "R1")};
  PortSurvey survey;
  survey.notes.emplace_back("The kernel has no parallel-port support loaded (sudo modprobe parport_pc).");
  std::ostringstream table, tsv;
  EXPECT_EQ(RunPorts(survey, adapters, "table", table), 0);
  // The whole text is compared, so column widths count as well. The FT232R gets one row without a
  // channel letter, and the survey's note follows the rows.
  EXPECT_EQ(table.str(),
            "PORT      BASE  DEVICE                MODES  STANDS FOR         STATE\n"
            "usb:D1:A  -     /dev/bus/usb/001/007  MPSSE  FT2232H channel A  usable\n"
            "usb:D1:B  -     /dev/bus/usb/001/007  MPSSE  FT2232H channel B  usable\n"
            "usb:R1    -     /dev/bus/usb/001/006  -      FT232R             not usable: it has no MPSSE, and FTDI "
            "documents inconsistent pulse widths for its bit-bang mode\n"
            "The kernel has no parallel-port support loaded (sudo modprobe parport_pc).\n");
  EXPECT_EQ(RunPorts(survey, adapters, "tsv", tsv), 0);
  EXPECT_NE(tsv.str().find("usb:D1:B\t-\t/dev/bus/usb/001/007\tMPSSE\tFT2232H channel B\tusable\n"), std::string::npos)
      << tsv.str();
  std::ostringstream unusable;
  // With the FT232R alone nothing can take a run, so the status turns to 1.
  EXPECT_EQ(RunPorts(survey, {Adapter(0x0600, "R1")}, "table", unusable), 1);
}

// Adapters without a serial (no EEPROM) are listed by their places, each
// channel its own row that a run can be sent to.
TEST(PortsListing, AdaptersWithoutASerialAreToldApartByTheirPlaces) {
  std::ostringstream table;
  EXPECT_EQ(RunPorts({}, {Unnamed(0x0700, 5), Unnamed(0x0700, 9)}, "table", table), 0);
  for (const char* row : {"usb@1.5:A", "usb@1.5:B", "usb@1.9:A", "usb@1.9:B"}) {
    // The row's last character is its channel letter. The two spaces before "usable" keep "not
    // usable" from matching, and since "." does not match a line break, the match stays within one
    // row.
    const std::regex usable(std::string("(^|\n)") + row + " .*FT2232H channel " + row[std::strlen(row) - 1] +
                            "  usable\n");
    EXPECT_TRUE(std::regex_search(table.str(), usable)) << row << "\n" << table.str();
  }
}

// The exchange with a chip, for a report: nothing unless asked; asked, the
// whole log in the file named once the adapter is closed, a line a step with
// its time; a file that cannot be written is said.
TEST(ExchangeLogFile, IsWrittenWholeWhereAskedAndSaysWhenItCannotBe) {
  const std::filesystem::path folder = TestFolder();
  const std::filesystem::path file = folder / "trace.txt";
  // A value inherited from the caller's environment would make the quiet log write a file.
  unsetenv("TARVOLIN_USB_TRACE");
  {
    ExchangeLog quiet;
    quiet.Note("reset");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  setenv("TARVOLIN_USB_TRACE", file.c_str(), 1);
  {
    // The inner block ends the log's life before the file is read, as the log is written when it
    // is destroyed.
    ExchangeLog log;
    log.Note("reset");
    const std::uint8_t rest[] = {0x82, 0xff, 0xff};
    log.Bytes("out", rest);
    EXPECT_FALSE(std::filesystem::exists(file)) << "written while the adapter is open";
  }
  std::ifstream written(file);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  // regex_match has to cover the whole text, so an extra or missing line fails. Three bytes are
  // logged as their count and then in hex: "out 3: 82 ff ff".
  EXPECT_TRUE(
      std::regex_match(text, std::regex(" +[0-9]+\\.[0-9]{3} ms  reset\n +[0-9]+\\.[0-9]{3} ms  out 3: 82 ff ff\n")))
      << text;

  setenv("TARVOLIN_USB_TRACE", (folder / "no-such-folder" / "trace.txt").c_str(), 1);
  // Capturing starts before the log exists, because the complaint comes at the latest when the
  // empty block destroys it.
  testing::internal::CaptureStderr();
  { ExchangeLog log; }
  const std::string said = testing::internal::GetCapturedStderr();
  // Later tests in this process would otherwise inherit the bad path.
  unsetenv("TARVOLIN_USB_TRACE");
  EXPECT_NE(said.find("the USB trace '"), std::string::npos) << said;
  EXPECT_NE(said.find("was not written: No such file or directory"), std::string::npos) << said;
  std::filesystem::remove_all(folder);
}

// The package's udev rule opens exactly the chips that can carry a run to
// the seat's user and plugdev: no FT232R or FT2232D (same product id as the
// FT2232H) among them.
TEST(UdevRule, GrantsExactlyTheChipsThatCanCarryARun) {
  std::ifstream rules(TARVOLIN_SOURCE_DIR "/packaging/70-tarvolin-ftdi.rules");
  ASSERT_TRUE(rules) << "no rules file";
  // The two raw strings join into one pattern. Its end is anchored but its start is not, so
  // conditions earlier on a rule's line are accepted unchecked.
  const std::regex match(
      R"re(ATTR\{idVendor\}=="0403", ATTR\{idProduct\}=="([0-9a-f]{4})", ATTR\{bcdDevice\}=="([0-9a-f]{4})", )re"
      R"re(GROUP="plugdev", MODE="0660", TAG\+="uaccess"$)re");
  // Pairs of product id and release number, since the product id alone does not tell an FT2232D
  // from an FT2232H.
  std::set<std::pair<unsigned, unsigned>> granted, usable;
  std::string line;
  while (std::getline(rules, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::smatch found;
    // Every line that is neither blank nor a comment must be a grant of this form; another kind of
    // rule in the file fails the test.
    ASSERT_TRUE(std::regex_search(line, found, match)) << line;
    granted.emplace(std::stoul(found[1], nullptr, 16), std::stoul(found[2], nullptr, 16));
  }
  for (const FtdiChip& chip : kFtdiChips)
    if (chip.CanCarryARun()) usable.emplace(chip.productId, chip.bcdDevice);
  // Equality catches both a usable chip without a rule and a rule for a chip that cannot carry a
  // run.
  EXPECT_EQ(granted, usable);
}

}  // namespace
