#include "app/SendCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "port/PortSelection.h"
#include "port/RecordingPort.h"
#include "programming/TraceText.h"
#include "RunOracle.h"

namespace {

const std::vector<std::string> kBase{"--weekday", "3", "--day", "15", "--month", "6", "--year", "2011",
                                     "--hour", "13", "--minute", "37", "--key1", "4", "--key2", "8"};

// The base settings with options changed or added.
std::vector<std::string> With(const std::vector<std::string>& changes) {
  std::vector<std::string> args = kBase;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const bool hasValue = i + 1 < changes.size() && changes[i + 1].rfind("--", 0) != 0;
    const auto found = std::find(args.begin(), args.end(), changes[i]);
    if (found != args.end() && hasValue) {
      *(found + 1) = changes[++i];
      continue;
    }
    args.push_back(changes[i]);
    if (hasValue) args.push_back(changes[++i]);
  }
  return args;
}

std::string TraceText(const Trace& trace) {
  std::ostringstream text;
  WriteTraceText(text, trace);
  return text.str();
}

// Drops the "#" comment lines a trace may carry.
std::string WithoutComments(const std::string& text) {
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') kept += line + "\n";
  return kept;
}

class Sender : public ::testing::Test {
 protected:
  void SetUp() override { PortBase = kLpt1Base; }

  int Run(const std::vector<std::string>& args) {
    SendContext context{[this]() -> PortWriter& {
                          ++portsOpened;
                          return port;
                        },
                        waiter, out, err};
    return RunSend(args, context);
  }

  Trace sent;  // what reached the "machine's" port and its waits
  RecordingPort port{sent};
  RecordingWaiter waiter{sent};
  int portsOpened = 0;
  std::ostringstream out, err;
};

TEST_F(Sender, DryRunPrintsTheWholeRunAndTouchesNoPort) {
  EXPECT_EQ(Run(With({"--dry-run", "--key-mode", "5", "--relay", "bi", "--delay", "10"})), kSendDone);
  EXPECT_EQ(portsOpened, 0);
  EXPECT_TRUE(sent.empty());
  const auto expected = Settings(3, 15, 6, 2011, 13, 37, 4, 8, 5, 2, 2, 10);
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(expected, 0x378)));
  EXPECT_EQ(out.str().rfind("#", 0), 0u) << "a dry run opens with a comment line";
  EXPECT_NE(out.str().find("write 0x378 0xfb\nwait 10000\nwrite 0x378 0xff\nwait 270000000\n"), std::string::npos);
}

TEST_F(Sender, RealRunSendsTheSameRunToThePortAndItsWaits) {
  EXPECT_EQ(Run(With({"--reset", "manual"})), kSendDone);
  EXPECT_EQ(portsOpened, 1);
  EXPECT_EQ(sent, ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8, 0, 1, 1), 0x378));
  EXPECT_TRUE(out.str().empty());
}

TEST_F(Sender, Lpt2SelectsThePortFirst) {
  EXPECT_EQ(Run(With({"--port", "lpt2"})), kSendDone);
  Trace expected{TraceEvent::Write(0x278, 0xF8)};
  const Trace run = ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x278);
  expected.insert(expected.end(), run.begin(), run.end());
  EXPECT_EQ(sent, expected);
}

TEST_F(Sender, NumbersTakeTheIntegerTextForms) {
  EXPECT_EQ(Run({"--weekday", "+3", "--day", "$F", "--month", "x6", "--year", "0x7DB", "--hour", "  13",
                 "--minute", "37", "--key1", "4", "--key2", "8", "--dry-run"}),
            kSendDone)
      << err.str();
  EXPECT_EQ(WithoutComments(out.str()), TraceText(ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378)));
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class BadUsage : public Sender, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BadUsage, ExitsWith2AndSendsNothing) {
  EXPECT_EQ(Run(GetParam().args), kSendUsage);
  EXPECT_NE(err.str().find(GetParam().message), std::string::npos) << err.str();
  EXPECT_EQ(portsOpened, 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(out.str().empty());
}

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
        UsageCase{"UnknownRelay", With({"--relay", "latching"}), "--relay"},
        UsageCase{"UnknownPort", With({"--port", "lpt3"}), "--port"},
        UsageCase{"UnknownOption", With({"--colour", "red"}), "--colour"},
        UsageCase{"MissingField", std::vector<std::string>(kBase.begin(), kBase.end() - 2), "--key2"}),
    [](const auto& info) { return std::string(info.param.name); });

class RefusingPorts : public PortWriter {
 public:
  PortAccess Access(std::int32_t) const override { return {false, "/dev/parport0 is held by another program"}; }
  WriteStatus WriteByte(std::int32_t, std::uint8_t) override { return WriteStatus::Failed("refused"); }
};

TEST_F(Sender, InaccessiblePortExitsWith1AndSaysWhy) {
  RefusingPorts refusing;
  SendContext context{[&]() -> PortWriter& { return refusing; }, waiter, out, err};
  EXPECT_EQ(RunSend(kBase, context), kSendPortFailed);
  EXPECT_NE(err.str().find("LPT1 (0x378) is not accessible: /dev/parport0 is held by another program"),
            std::string::npos)
      << err.str();
  EXPECT_TRUE(sent.empty()) << "nothing waited";
}

TEST_F(Sender, HelpExplainsEveryOptionAndExits0) {
  EXPECT_EQ(Run({"--help"}), kSendDone);
  for (const char* option : {"--weekday", "--day", "--month", "--year", "--hour", "--minute", "--key1", "--key2",
                             "--key-mode", "--relay", "--reset", "--delay", "--port", "--dry-run", "--trace"})
    EXPECT_NE(out.str().find(option), std::string::npos) << option;
}

TEST_F(Sender, TraceFileGetsTheRunAsSent) {
  const auto path = ::testing::TempDir() + "tarvolin-trace.txt";
  EXPECT_EQ(Run(With({"--trace", path})), kSendDone);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(WithoutComments(text.str()), TraceText(sent));
  std::remove(path.c_str());
}

}  // namespace
