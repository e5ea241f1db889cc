// A way to the wire added from outside the product, as a new kind would be:
// a recording wire of the tests' own, registered through the same tables the
// two built-in kinds stand in, reaches every place that walks the kinds:
// reading a port's name, --port's help, the ports listing and a run.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "RunOracle.h"
#include "process/ExitStatus.h"
#include "programming/ProgramDevice.h"
#include "sender/PortsCommand.h"
#include "sender/SendCommand.h"
#include "sender/WireRun.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"
#include "wires/WireKinds.h"

namespace {

// The recording wire's port, in its own terms.
struct RecordingWireName {
  std::string name;
};

// Everything the recording wire got, across the runs of a test.
Trace wireGot;
// The data address its run's writes carry, as a port of its own would.
constexpr std::int32_t kWireAddress = 0x4000;

bool TakesRecordingName(const std::string& text) { return text.starts_with("rec:"); }

Result<PortRequest> ReadRecordingName(const std::string& text);

const WireKindRow kRecordingWire{"rec:NAME for the tests' recording wire",
                                 "rec:bench",
                                 [] { return std::string("rec:NAME, the tests' recording wire"); },
                                 TakesRecordingName,
                                 ReadRecordingName,
                                 true,
                                 [](const FoundPorts&, std::vector<PortEntry>& entries) {
                                   entries.push_back({&kRecordingWire, "rec:bench", "a recording", true, "usable",
                                                      RecordingWireName{"bench"}, "rec:bench", "-", "-", "-"});
                                 }};

Result<PortRequest> ReadRecordingName(const std::string& text) {
  if (text.size() <= 4) return Result<PortRequest>::Failure("rec: names no recording wire");
  return PortRequest{text, &kRecordingWire, RecordingWireName{text.substr(4)}};
}

// The sender's run on it: the frame played by the same run every
// host-timed wire plays, into a recording.
class RecordingWireRun final : public WireRun {
 public:
  RecordingWireRun(const SendRequest& request, const std::vector<FramePulse>& frame)
      : request_(request), frame_(frame) {}
  std::optional<int> Open(Recording& recording) override {
    recording.portLabel = request_.port.text;
    return std::nullopt;
  }
  std::optional<int> Play(Recording& recording, const std::function<void()>& held) override {
    // A dry run records the writes it would make, and reaches no wire.
    const bool dry = request_.kind == RunKind::Dry;
    if (!dry) held();
    FakeClock clock(0);
    RecordingPort wire(wireGot);
    RecordingPort port(recording.trace, dry ? nullptr : &wire);
    RecordingWaiter wait(recording.trace);
    const RunReport report =
        ProgramDevice(frame_, request_.settings.DelayFactor, kWireAddress, port, wait, clock, nullptr);
    recording.stampsNs = report.writeStampsNs;
    return report.Sent() ? std::nullopt : std::optional(kExitNotSent);
  }
  bool Disturbed(const Recording&) override { return false; }

 private:
  const SendRequest& request_;
  const std::vector<FramePulse>& frame_;
};

std::unique_ptr<WireRun> MakeRecordingWireRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                              SendContext&) {
  return std::make_unique<RecordingWireRun>(request, frame);
}

// Registered once, before any test, as a program would at its start.
class RecordingWireAdded : public ::testing::Environment {
 public:
  void SetUp() override {
    AddWireKind(kRecordingWire);
    AddSenderRun(&kRecordingWire, MakeRecordingWireRun);
  }
};
[[maybe_unused]] ::testing::Environment* const kAdded = ::testing::AddGlobalTestEnvironment(new RecordingWireAdded);

const std::vector<std::string> kSettings{"--weekday", "3",  "--day",    "15", "--month", "6", "--year", "2011",
                                         "--hour",    "13", "--minute", "37", "--key1",  "4", "--key2", "8"};

struct Streams {
  std::ostringstream out, err;
};

int Send(std::vector<std::string> args, Streams& streams) {
  FakeClock clock(0);
  Trace unused;
  RecordingPort machinesPort(unused);
  RecordingWaiter wait(unused);
  SendContext context{[&](const PortChoice&) -> PortWriter& { return machinesPort; }, wait, streams.out, streams.err};
  context.clock = &clock;
  args.insert(args.end(), kSettings.begin(), kSettings.end());
  return RunSend(args, context);
}

// Its names are its own to read, and the built-in kinds' stay theirs.
TEST(AddedWireKind, ReadsItsOwnNamesAndLeavesTheOthersTheirs) {
  const Result<PortRequest> read = ReadPortRequest("rec:bench");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().kind, &kRecordingWire);
  ASSERT_NE(PortAs<RecordingWireName>(read.value()), nullptr);
  EXPECT_EQ(PortAs<RecordingWireName>(read.value())->name, "bench");
  EXPECT_EQ(ReadPortRequest("lpt2").value().kind, &kParallelPortWire);
  EXPECT_EQ(ReadPortRequest("usb").value().kind, &kUsbAdapterWire);
  // A name no kind takes lists every kind's forms, the added one's too.
  const Result<PortRequest> none = ReadPortRequest("gpio:4");
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().find("rec:NAME for the tests' recording wire"), std::string::npos) << none.error();
  EXPECT_NE(none.error().find("lpt1, lpt2"), std::string::npos) << none.error();
}

TEST(AddedWireKind, HasItsLineInThePortsHelp) {
  Streams streams;
  EXPECT_EQ(Send({"--help"}, streams), kExitDone);
  // The help is wrapped to the terminal's width: the words, not the line.
  std::string words;
  std::istringstream help(streams.out.str());
  for (std::string word; help >> word;) words += word + " ";
  EXPECT_NE(words.find("rec:NAME, the tests' recording wire"), std::string::npos) << streams.out.str();
}

TEST(AddedWireKind, IsListedWithThePorts) {
  std::ostringstream out;
  RunPorts(PortSurvey{}, {}, "tsv", out);
  EXPECT_NE(out.str().find("rec:bench\t-\t-\t-\ta recording\tusable"), std::string::npos) << out.str();
}

// A run named for it reaches it, whole, and nothing else: the levels the
// device expects, from the frame's flat table.
TEST(AddedWireKind, GetsTheRunItIsNamedFor) {
  wireGot.clear();
  Streams streams;
  EXPECT_EQ(Send({"--port", "rec:bench", "--quiet"}, streams), kExitDone) << streams.err.str();
  Trace expected;
  for (const TraceEvent& event : ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), kWireAddress))
    if (event.kind == TraceEvent::Kind::Write) expected.push_back(event);
  EXPECT_EQ(wireGot, expected);
}

// Its dry run is a rehearsal, as on every kind: nothing reaches the wire.
TEST(AddedWireKind, TakesADryRunAsEveryKindDoes) {
  wireGot.clear();
  Streams streams;
  EXPECT_EQ(Send({"--port", "rec:bench", "--dry-run", "--quiet"}, streams), kExitDone) << streams.err.str();
  EXPECT_NE(streams.out.str().find("write 0x4000 0xfb"), std::string::npos) << streams.out.str();
  EXPECT_TRUE(wireGot.empty());
}

}  // namespace
