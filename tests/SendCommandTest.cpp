#include "programming/ClockWaiter.h"
#include "sender/SendCommand.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <csignal>

#include "DefaultSignals.h"
#include "FakePort.h"
#include "RunOracle.h"
#include "waveform/RecordingPort.h"
#include "waveform/TraceText.h"

#include "SenderFixture.h"
#include "TestFolder.h"
#include "port/LastResort.h"
#include "process/ExitStatus.h"
#include "process/StopSignal.h"
#include "programming/Frame.h"
#include "sender/HelpFormatter.h"
#include "wires/WireKinds.h"

namespace {

// The base settings with more words after them, repeats included.
std::vector<std::string> Plus(const std::vector<std::string>& more) {
  // A copy, so the shared kBase stays as it is for the other tests.
  std::vector<std::string> args = kBase;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A bare -- with nothing after it adds no argument of its own, so the run prints as the base
// settings give it. The ArgumentsAfterTheEndOfOptions row below covers words that do follow it.
TEST_F(Sender, TheEndOfOptionsEndsThem) {
  EXPECT_EQ(Run(Plus({"--dry-run", "--"})), kExitDone) << err.str();
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378)));
}

TEST_F(Sender, DryRunPrintsTheWholeRunAndTouchesNoPort) {
  EXPECT_EQ(Run(With({"--dry-run", "--key-mode", "5", "--relay", "bi", "--delay", "10"})), kExitDone);
  EXPECT_EQ(portsOpened, 0);
  // Waits are recorded here beside the writes, so an empty record also means that no wait was
  // spent.
  EXPECT_TRUE(sent.empty());
  // After the keys come key mode 5, relay 2 for bi, reset 2 and delay 10.
  const auto expected = Settings(3, 15, 6, 2011, 13, 37, 4, 8, 5, 2, 2, 10);
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(expected, 0x378)));
  EXPECT_EQ(out.str().rfind('#', 0), 0u) << "a dry run opens with a comment line";
  // The start of the text spelled out by hand, so that it does not rest on ExpectedRun() and
  // TraceText() alone: at delay 10 the lead-in's 1000 and 27000000 become 10000 and 270000000.
  EXPECT_NE(out.str().find("write 0x378 0xfb\nwait 10000\nwrite 0x378 0xff\nwait 270000000\n"), std::string::npos);
}

TEST_F(Sender, RealRunSendsTheSameRunToThePortAndItsWaits) {
  EXPECT_EQ(Run(With({"--reset", "manual"})), kExitDone);
  EXPECT_EQ(portsOpened, 1);
  // With --reset manual, relay and reset both go out as 1, where the plain base settings send 0
  // for each.
  EXPECT_EQ(sent, ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8, 0, 1, 1), 0x378));
  EXPECT_TRUE(out.str().empty());
}

// Every run on lpt2, the second in one process too.
TEST_F(Sender, Lpt2SelectsThePortFirst) {
  // The level 0xF8 goes to lpt2 ahead of the frame, with no wait between it and the frame's first
  // write.
  Trace expected{TraceEvent::Write(0x278, 0xF8)};
  const Trace run = ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x278);
  expected.insert(expected.end(), run.begin(), run.end());
  // The second round would fail if the select level were written just once per process instead of
  // once per run.
  for (int time = 1; time <= 2; ++time) {
    sent.clear();
    EXPECT_EQ(Run(With({"--port", "lpt2"})), kExitDone);
    EXPECT_EQ(sent, expected) << "run " << time;
  }
}

// The same settings as the base ones in other spellings: a plus sign, $ and x and 0x for
// hexadecimal, and leading spaces. $F is 15, x6 is 6 and 0x7DB is 7 * 256 + 13 * 16 + 11 = 2011,
// so the expected run is the usual one.
TEST_F(Sender, NumbersTakeTheIntegerTextForms) {
  EXPECT_EQ(Run({"--weekday", "+3", "--day", "$F", "--month", "x6", "--year", "0x7DB", "--hour", "  13", "--minute",
                 "37", "--key1", "4", "--key2", "8", "--dry-run"}),
            kExitDone)
      << err.str();
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378)));
}

// One command line that must be refused. The message is searched for inside the error text, so a
// row may give just the part that matters to it.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class BadUsage : public Sender, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BadUsage, ExitsWith2AndSendsNothing) {
  // Refusal has to come before any port is opened: the checks below want no port, no event and no
  // output as well as the status.
  EXPECT_EQ(Run(GetParam().args), kExitUsage);
  EXPECT_NE(err.str().find(GetParam().message), std::string::npos) << err.str();
  EXPECT_EQ(portsOpened, 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(out.str().empty());
  // In one voice: one line, the program's name first, one full stop after
  // the reason, and the help of the command typed; only a run, which a
  // subcommand never is, says nothing was sent.
  const std::string said = err.str();
  // The first word alone decides which help is expected, so a row must have at least one word, and
  // a subcommand's row must start with its name. The TwoCommands row starts with ports and so
  // expects the help of ports.
  const std::string& first = GetParam().args.front();
  const std::string help = first == "decode" || first == "ports" ? "See tarvolin-send " + first + " --help.\n"
                                                                 : "Nothing was sent. See tarvolin-send --help.\n";
  EXPECT_EQ(said.rfind("tarvolin-send: ", 0), 0u) << said;
  // Together with the ending checked next, one newline in all means that the reason itself has no
  // line break in it.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_TRUE(said.ends_with(". " + help)) << said;
  // Some reasons end in a full stop of their own, such as "is not a valid integer value."; adding
  // another before the help would show up here.
  EXPECT_EQ(said.find(".."), std::string::npos) << said;
}

// Rows use With() or Plus() on the base settings, or a whole command line of their own.
// MissingField cuts the last two words off kBase and expects --key2 to be missed, so that option
// and its value must stay last there. The two rows with control bytes expect them spelled out, as
// \x1b and \x07, so that an argument cannot send escapes to the terminal.
INSTANTIATE_TEST_SUITE_P(
    Table, BadUsage,
    ::testing::Values(
        UsageCase{"HourAbove", With({"--hour", "24"}), "--hour: 24 is outside 0 to 23"},
        UsageCase{"YearBelow", With({"--year", "1999"}), "--year: 1999 is outside 2000 to 2020"},
        UsageCase{"YearAbove", With({"--year", "2021"}), "--year: 2021 is outside 2000 to 2020"},
        UsageCase{"DelayBelow", With({"--delay", "9"}), "--delay: 9 is outside 10 to 30"},
        UsageCase{"KeyModeZero", With({"--key-mode", "0"}), "--key-mode: 0 is outside 1 to 5"},
        UsageCase{"NotANumber", With({"--key2", "-"}), "--key2: '-' is not a valid integer value."},
        UsageCase{"EmptyNumber", With({"--day", ""}), "--day: '' is not a valid integer value."},
        UsageCase{"ForbiddenPair", With({"--reset", "manual", "--relay", "bi"}), "--reset manual cannot go with"},
        UsageCase{"UnknownRelay", With({"--relay", "latching"}), "--relay: 'latching' is not mono or bi."},
        UsageCase{"UnknownPace", Plus({"--pace", "fast"}), "--pace: 'fast' is not counted or clock."},
        UsageCase{"ToleranceOutside", Plus({"--simulate", "--tolerance", "60"}), "--tolerance: 60 is outside 1 to 50."},
        // Past 32 bits, still a number: out of range, not invalid.
        UsageCase{"HourPast32Bits", With({"--hour", "99999999999999999999"}),
                  "--hour: 99999999999999999999 is outside 0 to 23."},
        UsageCase{"DecodeWithoutAFile", {"decode"}, "decode: FILE is required."},
        UsageCase{"DecodeWidthNoWholeNumber",
                  {"decode", "--min-level-ns", "1e3", "x"},
                  "decode: --min-level-ns: '1e3' is not a whole number."},
        UsageCase{"PortsUnknownFormat", {"ports", "--format", "csv"}, "ports: --format: 'csv' is not table or tsv."},
        UsageCase{"UnknownOption", With({"--colour", "red"}), "--colour"},
        UsageCase{"MissingField", std::vector<std::string>(kBase.begin(), kBase.end() - 2), "--key2"},
        UsageCase{"EmptyTraceName", With({"--dry-run", "--trace", ""}), "--trace: an empty name names no file"},
        UsageCase{"EmptyVcdName", With({"--vcd", ""}), "--vcd: an empty name names no file"},
        UsageCase{"PortTwice", Plus({"--port", "lpt2", "--port", "lpt1"}), "--port is given more than once"},
        UsageCase{"DryRunUndone", Plus({"--dry-run", "--dry-run=false"}), "--dry-run is a flag and takes no value"},
        // A flag with a value would read as its opposite: --dry-run=0 as a real run.
        UsageCase{"FlagWithAValue", Plus({"--dry-run=0"}), "--dry-run is a flag and takes no value"},
        UsageCase{"QuietWithAValue", Plus({"--dry-run", "--quiet=yes"}), "--quiet is a flag and takes no value"},
        UsageCase{"NowWithAValue",
                  {"--now=1", "--key1", "1", "--key2", "1", "--dry-run"},
                  "--now is a flag and takes no value"},
        // NaN passes every range by comparing false; it would switch the timing check off.
        UsageCase{"ToleranceNotANumber", Plus({"--simulate", "--tolerance", "nan"}),
                  "--tolerance: 'nan' is not a number"},
        UsageCase{"ToleranceInfinite", Plus({"--simulate", "--tolerance", "inf"}),
                  "--tolerance: 'inf' is not a number"},
        UsageCase{"FlagTwice", Plus({"--simulate", "--simulate"}), "--simulate is given more than once"},
        UsageCase{"ListFormatTwice",
                  {"ports", "--format", "tsv", "--format=table"},
                  "ports: --format is given more than once"},
        UsageCase{"EscapesInANumber", With({"--hour", "1\x1b[31mRED"}),
                  "--hour: '1\\x1b[31mRED' is not a valid integer value."},
        UsageCase{"ExtrasInTheirOrder", Plus({"a", "b\x07"}), "Unexpected arguments: 'a' 'b\\x07'. Nothing"},
        UsageCase{"ArgumentsAfterTheEndOfOptions", Plus({"--", "--dry-run"}),
                  "Unexpected argument: '--dry-run'. Nothing"},
        UsageCase{"TwoCommands", {"ports", "decode", "x"}, "Two commands given, decode and ports: give one at a time"},
        // A name that can never be a port is bad usage; a well-formed one the
        // kernel does not list stays status 1.
        UsageCase{"PortNamedNothing", Plus({"--dry-run", "--port", ""}), "--port: '' names no port: give lpt1"},
        UsageCase{"PortNoSuchLpt", Plus({"--dry-run", "--port", "lpt3"}), "--port: 'lpt3' names no port"},
        UsageCase{"PortWithASpace", Plus({"--dry-run", "--port", " lpt1"}), "--port: ' lpt1' names no port"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sender, InaccessiblePortExitsWith1AndSaysWhy) {
  FakePort refusing(sent);
  // The reason given here must come out word for word behind the port's name and address.
  refusing.access = PortAccess::Refused("/dev/parport0 is held by another program");
  // The fixture keeps a pointer to this local port, so no run may use it after the test body ends.
  target = &refusing;
  EXPECT_EQ(Run(kBase), kExitNotSent);
  EXPECT_NE(err.str().find("LPT1 (0x378) is not accessible: /dev/parport0 is held by another program"),
            std::string::npos)
      << err.str();
  EXPECT_TRUE(sent.empty()) << "nothing waited";
}

TEST_F(Sender, HelpExplainsEveryOptionAndExits0) {
  EXPECT_EQ(Run({"--help"}), kExitDone);
  for (const char* option : {"--weekday", "--day", "--month", "--year", "--hour", "--minute", "--key1", "--key2",
                             "--key-mode", "--relay", "--reset", "--delay", "--port", "--dry-run", "--trace"})
    EXPECT_NE(out.str().find(option), std::string::npos) << option;
}

// The help of the run and of each subcommand fits a terminal of 80 columns,
// and its longest texts (the ways to name a port, every exit status's
// meaning) come through word for word, only wrapped.
TEST_F(Sender, EveryHelpFitsEightyColumnsWithEveryWordKept) {
  const auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::string joined;
    for (std::string word; in >> word;) joined += word + " ";
    return joined;
  };
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"decode", "--help"}, {"ports", "--help"}}) {
    out.str("");
    ASSERT_EQ(Run(help), kExitDone);
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << help.front() << ": " << line;
  }
  out.str("");
  ASSERT_EQ(Run({"--help"}), kExitDone);
  const std::string said = words(out.str());
  EXPECT_NE(said.find(words(PortHelp())), std::string::npos);
  for (const ExitStatusRow& row : kRunExitStatuses)
    EXPECT_NE(said.find(words(StatusText(row) + " " + row.meaning)), std::string::npos) << row.meaning;
}

TEST(HelpWrapping, BreaksBetweenWordsAndIndentsTheLinesAfterTheFirst) {
  EXPECT_EQ(Wrapped("one two three four", 9, 2), "one two\n  three\n  four");
  EXPECT_EQ(Wrapped("a-word-longer-than-the-width b", 5, 0), "a-word-longer-than-the-width\nb");
  EXPECT_EQ(Wrapped("", 10, 4), "");
}

TEST_F(Sender, TraceFileGetsTheRunAsSent) {
  const auto path = ::testing::TempDir() + "tarvolin-trace.txt";
  EXPECT_EQ(Run(With({"--trace", path})), kExitDone);
  // Compared with what the port received, not with the oracle, so this holds the file to the run
  // that really went out.
  EXPECT_EQ(WithoutComments(ReadFile(path)), TraceText(sent));
  std::remove(path.c_str());
}

// Takes the calendar's own numbers and stores them as std::tm counts them, years from 1900 and
// months from 0: March 2020 becomes tm_year 120 and tm_mon 2. The weekday is stored as given and
// is not checked against the date.
std::tm LocalTime(int year, int month, int day, int weekday, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_wday = weekday;  // Sunday 0
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST_F(Sender, NowTakesDateAndTimeFromTheClock) {
  // Sunday is 0 in std::tm but 7 in the settings, so this day shows the conversion: the expected
  // run has weekday 7, not 0, which would send no pulse at all.
  clock = LocalTime(2020, 3, 1, 0, 7, 5);  // a Sunday
  EXPECT_EQ(Run({"--now", "--key1", "4", "--key2", "8", "--dry-run"}), kExitDone) << err.str();
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(Settings(7, 1, 3, 2020, 7, 5, 4, 8), 0x378)));
}

// A clock past the calendar, and one before it (a dead battery's 1999).
TEST_F(Sender, NowRefusesAYearTheDeviceCannotHold) {
  for (const int year : {2026, 1999}) {
    clock = LocalTime(year, 12, 15, 2, 6, 30);
    // Cleared for each year, so that the first year's message cannot be taken for the second's.
    err.str("");
    EXPECT_EQ(Run({"--now", "--key1", "4", "--key2", "8", "--dry-run"}), kExitUsage);
    EXPECT_NE(err.str().find("the clock says " + std::to_string(year) +
                             ", but the device's calendar holds only the years 2000 to 2020"),
              std::string::npos)
        << err.str();
    EXPECT_TRUE(out.str().empty());
  }
}

// --now fills only what is not given, so today's date can go out with a
// year the device holds.
struct NowCase {
  // One reading of the clock, the options given beside --now, and the settings that the two
  // together must send.
  const char* name;
  std::tm clock;
  std::vector<std::string> given;
  TProgrammingSettings sent;  // weekday, day, month, year, hour, minute; keys 4 and 8
};

class NowFillsTheRest : public Sender, public ::testing::WithParamInterface<NowCase> {};

TEST_P(NowFillsTheRest, FromTheClock) {
  clock = GetParam().clock;
  std::vector<std::string> args{"--now", "--key1", "4", "--key2", "8", "--dry-run"};
  // The given options come after --now here; they must win over the clock's values.
  args.insert(args.end(), GetParam().given.begin(), GetParam().given.end());
  ASSERT_EQ(Run(args), kExitDone) << err.str();
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(GetParam().sent, 0x378)));
}

// Values are taken one by one, and the weekday is never worked out again from the resulting date.
// The LeapDayWith2020 row keeps the clock's Tuesday, 2, although 29 February 2020 was a Saturday,
// and DayAndHourGiven keeps Sunday, 7, for 3 March. In EverythingGiven the clock stands at 2031,
// which does no harm because the year is given.
INSTANTIATE_TEST_SUITE_P(Table, NowFillsTheRest,
                         ::testing::Values(NowCase{"TodayWith2020",
                                                   LocalTime(2026, 12, 15, 2, 6, 30),
                                                   {"--year", "2020"},
                                                   Settings(2, 15, 12, 2020, 6, 30, 4, 8)},
                                           NowCase{"LeapDayWith2020",
                                                   LocalTime(2028, 2, 29, 2, 23, 59),
                                                   {"--year", "2020"},
                                                   Settings(2, 29, 2, 2020, 23, 59, 4, 8)},
                                           NowCase{"DayAndHourGiven",
                                                   LocalTime(2020, 3, 1, 0, 7, 5),
                                                   {"--day", "3", "--hour", "12"},
                                                   Settings(7, 3, 3, 2020, 12, 5, 4, 8)},
                                           NowCase{"EverythingGiven",
                                                   LocalTime(2031, 1, 1, 3, 0, 0),
                                                   {"--weekday", "5", "--day", "9", "--month", "10", "--year", "2007",
                                                    "--hour", "8", "--minute", "5"},
                                                   Settings(5, 9, 10, 2007, 8, 5, 4, 8)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two refusals that must stay apart: a year from the clock earns the hint about --year, while a
// year typed by the user gets the ordinary range message. The error text is not cleared between
// the runs, which works because the two messages differ.
TEST_F(Sender, NowAloneInALaterYearNamesTheWayOut) {
  clock = LocalTime(2026, 12, 15, 2, 6, 30);
  EXPECT_EQ(Run({"--now", "--key1", "4", "--key2", "8", "--dry-run"}), kExitUsage);
  EXPECT_NE(err.str().find("(--now --year 2020 takes the rest from the clock)"), std::string::npos) << err.str();
  EXPECT_EQ(Run({"--now", "--year", "2021", "--key1", "4", "--key2", "8", "--dry-run"}), kExitUsage);
  EXPECT_NE(err.str().find("--year: 2021 is outside 2000 to 2020"), std::string::npos) << err.str();
}

// Ports the kernel lists beyond the standard two: a card at 0x3bc.
const std::vector<ParportDevice> kThreePorts{
    {0, 0x378, "/dev/parport0", {0x378, 0x778}, "PCSPP,TRISTATE"},
    {1, 0x278, "/dev/parport1", {0x278}, "PCSPP"},
    {2, 0x3bc, "/dev/parport2", {0x3bc}, "PCSPP"},
};

TEST_F(Sender, AnyListedPortGetsTheRunAloneWithoutTheSelectLevel) {
  kernelPorts = kThreePorts;
  ASSERT_EQ(Run(With({"--port", "/dev/parport2"})), kExitDone) << err.str();
  // The whole list is compared, so a second request for a port would fail as well as a wrong
  // address.
  EXPECT_EQ(portsAsked, std::vector<std::int32_t>{0x3bc});
  // The port its name resolved to is the one opened, never looked up again.
  ASSERT_TRUE(devicesAsked.at(0).has_value());
  EXPECT_EQ(devicesAsked.at(0)->devicePath, "/dev/parport2");
  // No level comes before the frame here, unlike on lpt2, where 0xF8 is written first.
  EXPECT_EQ(sent, ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x3bc));
  out.str("");
  // The same port by its address, in the $ form of hexadecimal that the numeric options take too.
  ASSERT_EQ(Run(With({"--port", "$3BC", "--dry-run"})), kExitDone) << err.str();
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x3bc)));
}

TEST_F(Sender, APortNoneSitsAtIsRefusedNamingThoseThatExist) {
  kernelPorts = kThreePorts;
  // The address is well formed but not listed, so the status is 1 for not sent, not 2 for bad
  // usage. The message must name every listed port with its address and device file.
  EXPECT_EQ(Run(With({"--port", "0x2bc"})), kExitNotSent);
  EXPECT_NE(err.str().find("--port: no parallel port at 0x2bc; the ports here: parport0 at 0x378 (/dev/parport0), "
                           "parport1 at 0x278 (/dev/parport1), parport2 at 0x3bc (/dev/parport2). Nothing was sent."),
            std::string::npos)
      << err.str();
  EXPECT_EQ(portsOpened, 0);
  EXPECT_TRUE(sent.empty());
}

// A USB-to-parallel cable the kernel lists alone is never taken for LPT1:
// the run is refused before any port is opened, naming it.
TEST_F(Sender, AUsbCableIsNeverTakenForLpt1) {
  kernelPorts = {{0, std::nullopt, "/dev/parport0", {}, "PCSPP,TRISTATE,EPP,ECP,COMPAT"}};
  EXPECT_EQ(Run(With({})), kExitNotSent);
  EXPECT_NE(err.str().find("--port: no port stands for LPT1 here: parport0 has no I/O address: most likely a "
                           "USB-to-parallel cable (a USS720, say), whose writes return before the cable sends them, "
                           "so no program can know the timing the device saw; "),
            std::string::npos)
      << err.str();
  EXPECT_EQ(portsOpened, 0);
  EXPECT_TRUE(sent.empty());
}

// Every way to the wire has the sender's run: a dry run on each goes whole.
TEST_F(Sender, EveryKindOfPortHasARun) {
  for (const WireKind row : WireKinds()) {
    SCOPED_TRACE(row->example);
    out.str("");
    EXPECT_EQ(Run(With({"--dry-run", "--quiet", "--port", row->example})), kExitDone) << err.str();
    EXPECT_NE(out.str().find("write 0x"), std::string::npos);
    EXPECT_EQ(ReadPortRequest(row->example).value().kind, row);
  }
}

// A dry run is a rehearsal for a port this PC may lack, a parallel port's
// as an adapter's: it looks nothing up and says the port was not checked.
// A device file the kernel does not list gives no address to rehearse with.
TEST_F(Sender, ADryRunRehearsesAPortThisPCLacksWhateverItsKind) {
  kernelPorts = kThreePorts;
  // Two names that can be rehearsed, an address and an adapter, and one that cannot, since a
  // device file gives no address by itself.
  const struct {
    const char* port;
    int exit;
    const char* says;
  } cases[] = {
      {"0x2bc", kExitDone, "The port '0x2bc' was not checked: a dry run opens none."},
      {"usb:NOSUCH:B", kExitDone, "The port 'usb:NOSUCH:B' was not checked: a dry run opens none."},
      {"/dev/parport9", kExitNotSent, "--port: no parallel port has the device file '/dev/parport9'; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    out.str("");
    err.str("");
    EXPECT_EQ(Run(With({"--dry-run", "--port", c.port})), c.exit) << err.str();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    // Output and success go together: a refused rehearsal must not leave part of a run on the
    // output.
    EXPECT_EQ(out.str().empty(), c.exit != kExitDone);
  }
  // The loop looked only at the messages; this run checks that the unlisted address is the one
  // written to throughout.
  out.str("");
  ASSERT_EQ(Run(With({"--dry-run", "--port", "0x2bc"})), kExitDone);
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x2bc)));
  EXPECT_EQ(portsOpened, 0);
}

// A signal, the wait during which it arrives, counted from 1, and the exit status it must give.
struct StopCase {
  int signal;
  int atWait;
  int exit;
};

class StoppedRun : public Sender, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedRun, RestsClosesAndExitsWith128PlusTheSignal) {
  SignallingWaiter wait(sent, GetParam().atWait, GetParam().signal);
  EXPECT_EQ(Run(kBase, &wait), GetParam().exit);
  // The run as it should go up to the wait that saw the signal, then rest,
  // then the closing level.
  const Trace whole = ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378);
  int waits = 0;
  const auto cut = std::find_if(whole.begin(), whole.end(), [&](const TraceEvent& e) {
    return e.kind == TraceEvent::Kind::Wait && ++waits == GetParam().atWait;
  });
  ASSERT_NE(cut, whole.end());
  Trace expected(whole.begin(), cut + 1);
  const Trace stop = ExpectedStop(0x378, 20);
  expected.insert(expected.end(), stop.begin(), stop.end());
  EXPECT_EQ(sent, expected);
  // Named by the signal that made it, as the exit status is.
  EXPECT_NE(err.str().find(": Stopped by signal " + std::to_string(GetParam().signal) + " (SIG" +
                           sigabbrev_np(GetParam().signal) +
                           "): the device got an incomplete run and must be "
                           "programmed again."),
            std::string::npos)
      << err.str();
  // The handlers are gone after the run.
  struct sigaction now {};
  sigaction(GetParam().signal, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Each status is 128 plus the signal's number: SIGINT is 2 and gives 130, SIGTERM is 15 and gives
// 143. SIGINT comes twice, so the wait is part of the test's name to keep the names distinct.
INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun,
                         ::testing::Values(StopCase{SIGINT, 5, 130}, StopCase{SIGTERM, 1, 143},
                                           StopCase{SIGINT, 40, 130}, StopCase{SIGHUP, 7, 129},
                                           StopCase{SIGQUIT, 60, 131}),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param.signal)) + "AtWait" +
                                  std::to_string(info.param.atWait);
                         });

// Forwards every write to a port, and has another process send a signal
// while the first write with this level is being made.
class SignalledAtLevel final : public PortWriter {
 public:
  SignalledAtLevel(PortWriter& to, std::uint8_t level, int signal) : to_(to), level_(level), signal_(signal) {}
  PortAccess Access(std::int32_t port) const override { return to_.Access(port); }
  WriteStatus WriteByte(std::int32_t port, std::uint8_t value) override {
    if (value == level_ && !sent_) {
      sent_ = true;
      const pid_t program = getpid();
      const pid_t sender = fork();
      if (sender == 0) _exit(kill(program, signal_) == 0 ? 0 : 1);
      int status = 0;
      while (waitpid(sender, &status, 0) < 0 && errno == EINTR) {
      }
    }
    return to_.WriteByte(port, value);
  }

 private:
  PortWriter& to_;
  std::uint8_t level_;
  int signal_;
  bool sent_ = false;
};

// A stop while LPT2's select level is written: the port is held already,
// so the run stops before its first pulse, the lines left as every stop
// leaves them, not at the select level.
TEST_F(Sender, AStopDuringTheSelectWriteLeavesTheLinesAsAStopDoes) {
  SignalledAtLevel signalling(port, 0xF8, SIGTERM);
  target = &signalling;
  EXPECT_EQ(Run(With({"--port", "lpt2"})), kExitSignalBase + SIGTERM);
  Trace expected{TraceEvent::Write(0x278, 0xF8)};
  const Trace stop = ExpectedStop(0x278, 20);
  expected.insert(expected.end(), stop.begin(), stop.end());
  EXPECT_EQ(sent, expected);
  EXPECT_NE(err.str().find("Stopped by signal 15 (SIGTERM): the device got an incomplete run"), std::string::npos)
      << err.str();
}

// The signals whose default action ends a process, as this system has them:
// each raised in a child with its default disposition. Those a program may
// not set (the C library's own) and the faults no handler returns from are
// left out, as SIGPIPE, which a real run ignores so a broken pipe is a
// failed write.
std::vector<int> SignalsThatEndAProcess() {
  std::vector<int> ending;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction current {};
    // SIGKILL cannot be caught, so no run could close its port on it. Numbers that the C library
    // keeps for itself make sigaction() fail and are passed over.
    if (signal == SIGKILL || signal == SIGPIPE || sigaction(signal, nullptr, &current) != 0) continue;
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) continue;
    const pid_t child = fork();
    if (child == 0) {
      // Several of these signals dump core by default; a limit of 0 keeps the children from
      // leaving files behind.
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      // A child inherits handlers and ignored signals from the test process, and either would hide
      // the default action.
      std::signal(signal, SIG_DFL);
      sigset_t just;
      sigemptyset(&just);
      sigaddset(&just, signal);
      // The signal mask is inherited too. A blocked signal would stay pending, and the child would
      // reach _exit() as if the signal did nothing.
      sigprocmask(SIG_UNBLOCK, &just, nullptr);
      raise(signal);
      // Reached when the default action is to ignore the signal, which leaves it out of the list.
      // _exit() skips the exit handlers and the flushing of buffers copied from the parent.
      _exit(0);
    }
    int status = 0;
    // Without WUNTRACED this would wait forever for a child that its signal stopped instead of
    // ending.
    waitpid(child, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      // A stopped child is still there: SIGKILL ends it even while stopped, and the second
      // waitpid() collects it.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      continue;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == signal) ending.push_back(signal);
  }
  return ending;
}

TEST_F(Sender, EverySignalThatWouldEndTheProgramStopsARunAtRestThenClosing) {
  const std::vector<int> signals = SignalsThatEndAProcess();
  ASSERT_GT(signals.size(), 40u) << "real-time signals included";
  const std::filesystem::path folder = TestFolder();
  const Trace whole = ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378);
  for (const int signal : signals) {
    SCOPED_TRACE(SignalName(signal));
    sent.clear();
    err.str("");
    SignallingWaiter wait(sent, 9, signal);
    EXPECT_EQ(Run(With({"--trace", (folder / "run.trace").string(), "--vcd", (folder / "run.vcd").string()}), &wait),
              kExitSignalBase + signal);
    ASSERT_GT(sent.size(), 3u);
    EXPECT_EQ(Trace(sent.end() - 3, sent.end()), ExpectedStop(0x378, 20));
    EXPECT_LT(sent.size(), whole.size());
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no output, and no temporary file";
  }
}

// The port a fault reaches: each level its last resort writes goes down a pipe.
void WriteToPipe(int fd, std::uint8_t level) { (void)!write(fd, &level, 1); }

class FaultMidRun : public Sender, public ::testing::WithParamInterface<int> {};

// What a run in a child of its own left: what its port's last resort wrote
// down a pipe, and how the child ended.
struct Faulted {
  std::string written;
  int status = 0;
};
Faulted InAChild(const std::function<void()>& run) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    StartFromDefaultSignals();  // a sanitizer's own fault handler would end it otherwise
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    HoldForLastResort(WriteToPipe, ends[1]);
    run();
    _exit(0);
  }
  close(ends[1]);
  Faulted faulted;
  char byte;
  while (read(ends[0], &byte, 1) == 1) faulted.written += byte;
  close(ends[0]);
  if (child < 0 || waitpid(child, &faulted.status, 0) != child) faulted.status = -1;
  return faulted;
}

// The program's own fault while it holds a port: the lines go to rest, then
// to the closing level, and the program dies of the fault.
TEST_P(FaultMidRun, LeavesThePortAtRestThenClosingAndDiesOfIt) {
  const Faulted faulted = InAChild([this] {
    SignallingWaiter wait(sent, 9, GetParam(), false);
    Run(kBase, &wait);
  });
  EXPECT_TRUE(WIFSIGNALED(faulted.status) && WTERMSIG(faulted.status) == GetParam()) << faulted.status;
  EXPECT_EQ(faulted.written, std::string("\xff\x00", 2));
}

// Calls itself until the thread's stack runs out, as a runaway recursion
// would; never returns.
volatile bool stackRunsOut = true;
int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (!stackRunsOut) return frame[0];
  return Recurse(depth + 1) + frame[0];  // no tail call: every frame stays
}

// Runs the stack out at one wait of the run.
class OverflowingWaiter final : public Waiter {
 public:
  explicit OverflowingWaiter(int atWait) : atWait_(atWait) {}
  void Wait(std::int32_t) override {
    if (++waits_ == atWait_) (void)Recurse(0);
  }

 private:
  int atWait_;
  int waits_ = 0;
};

// A stack overflow mid-run is the program's own fault too: with no stack
// left, the last resort runs on one of its own, the lines go to rest, then
// to the closing level, and the program dies of it.
TEST_F(Sender, AStackOverflowMidRunLeavesThePortAtRestThenClosingAndDiesOfIt) {
  const Faulted faulted = InAChild([this] {
    const rlimit smallStack{1 << 20, 1 << 20};  // quick to run out
    setrlimit(RLIMIT_STACK, &smallStack);
    OverflowingWaiter wait(9);
    Run(kBase, &wait);
  });
  EXPECT_TRUE(WIFSIGNALED(faulted.status) && WTERMSIG(faulted.status) == SIGSEGV) << faulted.status;
  EXPECT_EQ(faulted.written, std::string("\xff\x00", 2));
}

// The faults, and abort()'s signal and its like raised by the program itself.
std::vector<int> ProgramsOwnFaults() {
  // Both lists are the program's own, so a signal added to either gets its test without a change
  // here.
  std::vector<int> faults(std::begin(kFaultSignals), std::end(kFaultSignals));
  faults.insert(faults.end(), std::begin(kSelfFaultSignals), std::end(kSelfFaultSignals));
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMidRun, ::testing::ValuesIn(ProgramsOwnFaults()),
                         [](const auto& info) { return SignalName(info.param); });

TEST_F(Sender, SimulationPrintsTheTimingTableAndTouchesNoPort) {
  EXPECT_EQ(Run(With({"--simulate"})), kExitDone) << err.str();
  EXPECT_EQ(portsOpened, 0);
  for (const char* shape :
       {"separator lead-in", "separator field", "separator group end", "advance", "count", "final", "whole run:"})
    EXPECT_NE(out.str().find(shape), std::string::npos) << shape;
  // Every wait of the run was spent, in order.
  Trace waits;
  // A simulation opens no port, so what it records is the run with its writes taken out.
  const Trace run = ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378);
  std::copy_if(run.begin(), run.end(), std::back_inserter(waits),
               [](const auto& e) { return e.kind == TraceEvent::Kind::Wait; });
  EXPECT_EQ(sent, waits);
}

TEST_F(Sender, ProgressShowsOnATerminalOnlyAndNotWhenQuiet) {
  EXPECT_EQ(Run(With({"--simulate"})), kExitDone);
  EXPECT_TRUE(err.str().empty()) << err.str();
  terminal = true;
  EXPECT_EQ(Run(With({"--simulate", "--quiet"})), kExitDone);
  EXPECT_TRUE(err.str().empty()) << err.str();
  // The error text must still be empty at this point, because the next check wants the bar's
  // carriage return at its very start.
  EXPECT_EQ(Run(With({"--simulate"})), kExitDone);
  // Drawn at least once, whatever the run reached by then.
  EXPECT_EQ(err.str().rfind("\r[", 0), 0u) << err.str();
  EXPECT_NE(err.str().find("%  "), std::string::npos) << err.str();
}

TEST_F(Sender, DryRunVcdAndTraceDecodeBackToTheSettings) {
  const auto vcd = ::testing::TempDir() + "tarvolin-run.vcd";
  const auto trace = ::testing::TempDir() + "tarvolin-run.txt";
  const auto plot = ::testing::TempDir() + "tarvolin-run.svg";
  // On lpt2 the recorded files begin with the select level, so decoding has to get past it to the
  // frame. Every setting that differs from the base is one that the decoded text names.
  ASSERT_EQ(Run(With({"--dry-run", "--port", "lpt2", "--key-mode", "3", "--relay", "bi", "--vcd", vcd, "--trace", trace,
                      "--plot", plot})),
            kExitDone);
  EXPECT_NE(ReadFile(plot).find("<svg"), std::string::npos);
  const std::string expected =
      "hour: 13\nminute: 37\nday: 15\nmonth: 6\nyear: 2011\nweekday: 3\nkey-mode: Key1/(Key2+Giorno) (3)\nrelay: bi "
      "(2)\nreset: auto (2)\n"
      "key1: 4\nkey2: 8\n";
  // Both files come from one run and must decode to the same text, whichever format they are in.
  for (const auto& file : {vcd, trace}) {
    out.str("");
    EXPECT_EQ(Run({"decode", file}), 0) << err.str();
    EXPECT_EQ(out.str(), expected) << file;
    std::remove(file.c_str());
  }
  std::remove(plot.c_str());
}

TEST_F(Sender, DecodeSaysWhereABrokenFrameBreaksAndExits1) {
  const auto path = ::testing::TempDir() + "tarvolin-broken.txt";
  // A lead-in separator, 0xfb, followed at once by 0xfe, the final pulse's level, where the frame
  // wants the advance level 0xfd.
  std::ofstream(path) << "write 0x378 0xfb\nwait 20000\nwrite 0x378 0xff\nwrite 0x378 0xfe\n";
  EXPECT_EQ(Run({"decode", path}), 1);
  EXPECT_NE(err.str().find("the frame breaks: expected the advance pulse after the lead-in, found a final pulse"),
            std::string::npos)
      << err.str();
  // A file that cannot be opened gives 2, so a script can tell it from a frame that was read and
  // found broken.
  EXPECT_EQ(Run({"decode", path + ".missing"}), 2);
  std::remove(path.c_str());
}

// Clock pacing changes how the waits are spent, nothing else: the same
// writes and waits, at real-time priority, with a report of how well the
// deadlines were kept.
TEST_F(Sender, ClockPacingSendsTheSameRunAndReportsItsPacing) {
  // The trace goes to standard output here, so the timing table has to move to the error text,
  // where the checks below look for it.
  ASSERT_EQ(Run(With({"--simulate", "--pace", "clock", "--iteration-ns", "2.5", "--trace", "-"})), kExitDone)
      << err.str();
  EXPECT_EQ(realTimeTaken, 1);
  // In the table, beside the trace.
  EXPECT_NE(err.str().find("\npaced by the clock at real-time priority (SCHED_FIFO 20); memory locked\n"),
            std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("write lateness: p50 "), std::string::npos) << "the table goes beside the trace";
  EXPECT_NE(err.str().find("short pulses: shortest "), std::string::npos) << err.str();
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378)));
  // The clock's deadlines: 2.5 ns a loop iteration, the sum of every wait.
  const Trace run = ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378);
  // The sum needs 64 bits: at delay 20 this run comes to 15660560000 iterations, though each
  // single wait fits in 32.
  std::int64_t iterations = 0;
  for (const TraceEvent& event : run)
    if (event.kind == TraceEvent::Kind::Wait) iterations += event.value;
  // 2.5 ns is 2500 ps, and dividing by 1000 last keeps the half: about 39.15 seconds in all. The
  // longest single wait is only 1.35 seconds, so the last sleep can reach this only as a point in
  // time counted over the whole run. The margin and 20000 ns are allowed off it.
  EXPECT_GE(fakeClock.sleeps.back(), iterations * 2500 / 1000 - ClockWaiter::kMarginNs - 20000);
}

TEST_F(Sender, CountedPacingNeverTakesRealTimePriority) {
  ASSERT_EQ(Run(With({"--simulate"})), kExitDone);
  ASSERT_EQ(Run(kBase), kExitDone);
  EXPECT_EQ(realTimeTaken, 0);
  // Holds for the simulated run and the real one alike: neither may sleep by the clock.
  EXPECT_TRUE(fakeClock.sleeps.empty());
}

// One text for --iteration-ns and whether it is accepted. The reason is looked at only for refused
// texts, and most of those share the default one.
struct IterationTime {
  const char* name;
  const char* text;
  bool taken;
  const char* why = "is no time from 0.05 to 100 nanoseconds";
};

class IterationTimes : public Sender, public ::testing::WithParamInterface<IterationTime> {};

TEST_P(IterationTimes, AreDecimalNanosecondsWithinSaneBounds) {
  const int status = Run(With({"--dry-run", "--pace", "clock", "--iteration-ns", GetParam().text}));
  EXPECT_EQ(status, GetParam().taken ? kExitDone : kExitUsage) << err.str();
  if (!GetParam().taken) {
    EXPECT_NE(err.str().find(GetParam().why), std::string::npos) << err.str();
  }
}

// Both ends of the range are accepted, 0.05 and 100. Three decimals are whole picoseconds, so
// 2.345 is 2345 ps and passes, while 0.0505 would be 50.5 ps.
INSTANTIATE_TEST_SUITE_P(
    Table, IterationTimes,
    ::testing::Values(IterationTime{"Reference", "2.0", true}, IterationTime{"Least", "0.05", true},
                      IterationTime{"Most", "100", true}, IterationTime{"TooSmall", "0.04", false},
                      IterationTime{"TooLarge", "100.5", false}, IterationTime{"Negative", "-1", false},
                      IterationTime{"TrailingText", "2.0x", false}, IterationTime{"NotANumber", "nan", false},
                      IterationTime{"Infinite", "inf", false}, IterationTime{"Empty", "", false},
                      IterationTime{"ThreeDecimals", "2.345", true},
                      // A command line is read alike in every locale: a comma is no decimal sign.
                      IterationTime{"DecimalComma", "0,5", false},
                      // Rounded to 51 ps, it would run about 1 % off what was asked.
                      IterationTime{"FinerThanAPicosecond", "0.0505", false,
                                    "'0.0505' is finer than a picosecond; give at most three decimals, such as 0.051"}),
    [](const auto& info) { return std::string(info.param.name); });

// No --pace is added to the base settings here, so the iteration time would have nothing to act
// on; it is refused rather than dropped without a word.
TEST_F(Sender, AnIterationTimeGoesWithClockPacingOnly) {
  EXPECT_EQ(Run(With({"--dry-run", "--iteration-ns", "2.0"})), kExitUsage);
  EXPECT_NE(err.str().find("--iteration-ns goes with --pace clock"), std::string::npos) << err.str();
}

}  // namespace
