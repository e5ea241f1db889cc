// One voice for every message: the rule itself, the way a fragment starts a
// sentence, and the messages no other sender test draws. The sender's
// fixture holds every line any of its tests draws to this rule.
#include <fstream>
#include <functional>

#include "MessageVoice.h"
#include "RunOracle.h"
#include "SenderFixture.h"
#include "TestFolder.h"
#include "base/Capitalized.h"
#include "waveform/Vcd.h"
#include "waveform/Waveform.h"

namespace {

// The rule, one fault at a time: each can fail.
TEST(MessageVoice, NamesEachFault) {
  // Only "decode" is handed to the rule as a word a message may begin with, so the row with
  // "decode:" passes in lower case while the row with "ports:" is refused, although both have the
  // same shape.
  const std::string_view subcommands[] = {"decode"};
  const struct {
    std::string_view line;
    std::string_view fault;
  } rows[] = {
      {"tarvolin-send: The run was sent whole.", ""},
      {"tarvolin-send: --port: no parallel port at 0x3bc.", ""},
      {"tarvolin-send: decode: 'a.vcd': the frame breaks.", ""},
      {"tarvolin-send: usb:H1 read back 0x04: check the wiring.", ""},
      {"tarvolin-send: 1234 bytes of commands to usb:H1.", ""},
      {"tarvolin: The run was sent whole.", "does not begin with the program's name"},
      {"tarvolin-send: ", "says nothing"},
      {"tarvolin-send: the run was sent whole.", "begins with neither a capital nor a name"},
      {"tarvolin-send: ports: --format: 'csv'.", "begins with neither a capital nor a name"},
      {"tarvolin-send: The run was sent whole", "does not end with a full stop"},
      {"tarvolin-send: Cannot read 'a':.", "ends with doubled punctuation"},
      {"tarvolin-send: Found '\x1b[31m'.", "holds a control character"},
  };
  // VoiceFault returns the first fault it meets: program name, nothing said, control character,
  // beginning, full stop, doubled punctuation. "Cannot read 'a':." thus gets past the full stop
  // check and fails on its ":." ending. A new row must break no earlier check than the one it is
  // meant for.
  for (const auto& row : rows) EXPECT_EQ(VoiceFault("tarvolin-send", row.line, subcommands), row.fault) << row.line;
}

TEST(MessageVoice, AFragmentStartsASentenceWithItsCapitalUnlessItIsAName) {
  // These fragments carry neither the program's name nor a full stop. One that begins as a name,
  // such as "usb:H1" or "decode:", must come back unchanged, and the empty one must stay empty
  // although it has no first letter to raise.
  const struct {
    const char* fragment;
    const char* sentence;
  } rows[] = {
      {"the FT232H H1 failed mid-run", "The FT232H H1 failed mid-run"},
      {"standard output: No space left on device", "Standard output: No space left on device"},
      {"paced by the clock", "Paced by the clock"},
      {"usb:H1 read back 0x04", "usb:H1 read back 0x04"},
      {"--port: no such port", "--port: no such port"},
      {"decode: 'a.vcd': the frame breaks", "decode: 'a.vcd': the frame breaks"},
      {"'a.vcd' holds no run", "'a.vcd' holds no run"},
      {"LPT1 (0x378): writing directly", "LPT1 (0x378): writing directly"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(Capitalized(row.fragment), row.sentence) << row.fragment;
}

// A run's trace as a file, for decode to read.
std::string TraceFile(const std::filesystem::path& folder) {
  std::string path = folder / "run.trace";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before decode is given its path.
  std::ofstream(path) << TraceText(ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378));
  return path;
}

// A dump whose every phase lasts 10 us, as sigrok-cli's compress option
// squeezes idle stretches: its lengths fit no run's timing.
std::string SqueezedDump(const std::filesystem::path& folder) {
  // The same settings and port address as in TraceFile, so the two inputs carry the same run and
  // differ in format and timing.
  const Trace trace = ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378);
  std::vector<std::int64_t> stampsNs;
  // One stamp for each write, with waits skipped. The size is read before the push, so the stamps
  // run 0, 10000, 20000 ns and so on, whatever the waits between the writes were.
  for (const TraceEvent& event : trace)
    if (event.kind == TraceEvent::Kind::Write) stampsNs.push_back(10'000 * static_cast<std::int64_t>(stampsNs.size()));
  std::string path = folder / "squeezed.vcd";
  std::ofstream file(path);
  WriteVcd(file, WaveformFromStamps(trace, stampsNs));
  return path;
}

// Declared ahead because the two types need each other: a row's setUp takes the fixture by
// reference, and the fixture's base is a template over the row.
class MessageNoOtherTestDraws;

struct Unreached {
  // Becomes part of the test's name, so it must be unique in the table and hold no spaces or
  // punctuation.
  const char* name;
  // The command, given a fresh folder; and what the test changes first.
  std::function<std::vector<std::string>(const std::filesystem::path&)> command;
  // The stream passed as full lives in the test's body, so setUp may keep its address for the run
  // that follows.
  std::function<void(MessageNoOtherTestDraws&, std::ostream& full)> setUp;
  int status;
  // Looked for anywhere in what reached standard error, so a row may give just the part of the
  // message that matters.
  const char* says;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row's namespace; a
// failing test then shows the row's name instead of its raw bytes.
void PrintTo(const Unreached& row, std::ostream* os) { *os << row.name; }

// The using declarations make these inherited members public, because the table's lambdas and
// OnAFullStandardOutput set them from outside the class.
class MessageNoOtherTestDraws : public Sender, public ::testing::WithParamInterface<Unreached> {
 public:
  using Sender::adjust;
  using Sender::standardOut;
  using Sender::standardOutError;
};

TEST_P(MessageNoOtherTestDraws, KeepsTheVoice) {
  // Declared before the run so that both outlive it: the stream keeps a pointer to the buffer, and
  // a row may hand the stream to the fixture as its standard output.
  FullBuffer full;
  std::ostream fullStream(&full);
  // Must come before Run, which works with whatever the row has changed on the fixture.
  GetParam().setUp(*this, fullStream);
  EXPECT_EQ(Run(GetParam().command(TestFolder())), GetParam().status) << err.str();
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
}

// Declared here because the table below names it, and its body needs the fixture to be complete.
void OnAFullStandardOutput(MessageNoOtherTestDraws& test, std::ostream& full);

INSTANTIATE_TEST_SUITE_P(
    Table, MessageNoOtherTestDraws,
    ::testing::Values(
        Unreached{"DecodeOnAFullStandardOutput",
                  [](const auto& folder) {
                    return std::vector<std::string>{"decode", TraceFile(folder)};
                  },
                  OnAFullStandardOutput, kExitOutputFailed,
                  "tarvolin-send: decode: standard output: No space left on device.\n"},
        Unreached{"PortsOnAFullStandardOutput", [](const auto&) { return std::vector<std::string>{"ports"}; },
                  OnAFullStandardOutput, kExitOutputFailed,
                  "tarvolin-send: ports: standard output: No space left on device.\n"},
        Unreached{"ASqueezedDump",
                  [](const auto& folder) {
                    // The expected status is kExitDone: lengths that fit no timing do not make
                    // decode fail, they only make it say that it judged none.
                    return std::vector<std::string>{"decode", "--min-level-ns", "0", SqueezedDump(folder)};
                  },
                  [](MessageNoOtherTestDraws&, std::ostream&) {}, kExitDone, "so no pulse length was judged.\n"},
        Unreached{"AnAdapterThatCannotBeOpened",
                  [](const auto&) {
                    return With({"--port", "usb"});
                  },
                  [](MessageNoOtherTestDraws& test, std::ostream&) {
                    test.adjust = [](SendContext& context) {
                      // Lists a single adapter with the serial "H1", which is where the "usb:H1"
                      // of the expected message comes from.
                      context.listUsbAdapters = [] {
                        return std::vector<UsbAdapter>{
                            {ChipOf(0x0900), "H1", "/dev/bus/usb/001/002", {}, "bus 1 device 2", 1, 2}};
                      };
                      // The reason is a bare fragment; the expected line shows it wrapped in the
                      // program's name, the option, a full stop and a closing sentence.
                      context.openMpsse = [](const ChosenAdapter&) {
                        return MpsseLinkOpening::Failure("usb:H1 cannot be opened: Access denied");
                      };
                    };
                  },
                  kExitNotSent, "tarvolin-send: --port: usb:H1 cannot be opened: Access denied. Nothing was sent.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

void OnAFullStandardOutput(MessageNoOtherTestDraws& test, std::ostream& full) {
  test.standardOut = &full;
  // The expected "No space left on device" is the system's text for this error number, so the two
  // must change together.
  test.standardOutError = ENOSPC;
}

}  // namespace
