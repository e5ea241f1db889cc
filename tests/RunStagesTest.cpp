// Every way a stop can meet a run of tarvolin-send: every stop signal, at
// every stage of the run's list, inherited as it comes (as usual, ignored,
// blocked), with the standard streams as they may be, each case in a process
// of its own. What the lines got, the status and the files left are held to
// what the stop's moment says they must be, worked out from what the fakes
// saw, never from the stage list itself.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "FakeOutlet.h"
#include "RunOracle.h"
#include "SenderFixture.h"
#include "StopFromOutside.h"
#include "TestFolder.h"
#include "port/LastResort.h"
#include "process/RunStages.h"
#include "process/StopSignal.h"
#include "sender/DescriptorStream.h"

namespace fs = std::filesystem;

namespace {

enum class Inherited { AsUsual, Ignored, Blocked };
constexpr Inherited kInherited[] = {Inherited::AsUsual, Inherited::Ignored, Inherited::Blocked};
const char* Named(Inherited inherited) {
  switch (inherited) {
    case Inherited::AsUsual: return "as usual";
    case Inherited::Ignored: return "ignored";
    case Inherited::Blocked: return "blocked";
  }
  return "";
}

// Standard output and standard error: both taking; messages to a terminal
// that stopped taking output; outputs into a pipe nobody reads; both closed.
enum class Streams { Taking, StalledTerminal, UnreadPipe, Closed };
constexpr Streams kStreams[] = {Streams::Taking, Streams::StalledTerminal, Streams::UnreadPipe, Streams::Closed};
const char* Named(Streams streams) {
  switch (streams) {
    case Streams::Taking: return "streams taking";
    case Streams::StalledTerminal: return "a stalled terminal";
    case Streams::UnreadPipe: return "an unread pipe";
    case Streams::Closed: return "streams closed";
  }
  return "";
}

// A short run: 31 pulses, 63 writes, closing included.
const std::vector<std::string> kShortRun{"--weekday", "1", "--day",    "1", "--month", "1", "--year", "2000",
                                         "--hour",    "0", "--minute", "0", "--key1",  "0", "--key2", "0"};
const TProgrammingSettings kShortSettings = Settings(1, 1, 1, 2000, 0, 0, 0, 0);

// A stalled stream's reader comes back after this many slices: a stop that
// is not heard shows as a wait that long.
constexpr int kStallSlices = 50;
// A stop gives a stalled stream up by the end of the slice it came in.
constexpr int kSlicesAfterAStop = 1;

// What the fakes saw when the stop was sent.
struct AtTheStop {
  int writes = 0;               // writes that reached the port, the one in progress included
  bool held = false;            // the port's claim had returned
  bool opened = false;          // the run had opened the machine's port
  bool ended = false;           // the command had returned its status
  bool outputInPlace = false;   // the output file was whole in its place
  bool writingOutputs = false;  // it came from a write of the outputs
  bool blocked = false;         // it would wait, blocked (BlockedHere)
};

// Whether the program hears the stop: not a signal ignored when it started;
// not a broken pipe once a real run opened its port (the failed write is
// said instead); not a file-size limit while the outputs are written (the
// write that meets it fails instead).
bool Heard(int signal, Inherited inherited, const AtTheStop& at) {
  if (inherited == Inherited::Ignored) return false;
  if (signal == SIGPIPE && at.opened) return false;
  return !(signal == SIGXFSZ && at.writingOutputs);
}

// What a case came to, as the child reports it.
struct Report {
  std::vector<std::uint8_t> lines;       // every level that reached the port
  std::vector<std::uint8_t> lastResort;  // and every level a fault's last resort wrote to it
  bool stopSent = false;
  AtTheStop at;
  bool returned = false;  // the command returned, rather than the process ending by the signal
  int status = 0;         // what it returned
  int slicesAfterStop = 0;
  std::string said;  // standard error, where it takes
  int endedBy = 0;   // the signal that ended the process, or 0
};

// Writes the child's facts down the pipe as they come, so that a process
// the stop ends has already told what it saw.
class ReportPipe {
 public:
  explicit ReportPipe(int fd) : fd_(fd) {}
  void Put(char tag, const void* data, std::size_t size) const {
    (void)!write(fd_, &tag, 1);
    const auto length = static_cast<std::uint32_t>(size);
    (void)!write(fd_, &length, sizeof length);
    if (size > 0) (void)!write(fd_, data, size);
  }

 private:
  int fd_;
};

Report ReadReport(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(got));
  Report report;
  for (std::size_t at = 0; at + 5 <= bytes.size();) {
    const char tag = bytes[at];
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 1, sizeof length);
    const std::string body = bytes.substr(at + 5, length);
    at += 5 + length;
    if (tag == 'W') report.lines.push_back(static_cast<std::uint8_t>(body[0]));
    if (tag == 'L') report.lastResort.push_back(static_cast<std::uint8_t>(body[0]));
    if (tag == 'S') {
      report.stopSent = true;
      std::memcpy(&report.at, body.data(), sizeof report.at);
    }
    if (tag == 'E') {
      report.returned = true;
      std::memcpy(&report.status, body.data(), sizeof report.status);
      std::memcpy(&report.slicesAfterStop, body.data() + sizeof report.status, sizeof report.slicesAfterStop);
    }
    if (tag == 'M') report.said = body;
  }
  return report;
}

// What a fault's last resort writes to the port, reported down the pipe as
// one write: a plain function, as a handler may call.
void ReportLastResort(int fd, std::uint8_t level) {
  char record[6] = {'L', 1, 0, 0, 0, static_cast<char>(level)};
  (void)!write(fd, record, sizeof record);
}

// The machine's port: each write reported as it goes, held for a fault's
// last resort while claimed, as a real port is, and the stop sent from its
// claim or during a write, where the case puts it.
class ReportingPort final : public PortWriter {
 public:
  ReportingPort(const ReportPipe& pipe, int fd, std::function<void()> stop)
      : pipe_(pipe), fd_(fd), stop_(std::move(stop)) {}
  PortAccess Access(std::int32_t) const override { return PortAccess::Ready(); }
  void Claim(std::int32_t) override {
    if (stopAtClaim) stop_();
    held = true;
    HoldForLastResort(ReportLastResort, fd_);
  }
  void Unclaim(std::int32_t) override {
    ReleaseFromLastResort(ReportLastResort, fd_);
    held = false;
  }
  WriteStatus WriteByte(std::int32_t, std::uint8_t value) override {
    ++writes;
    pipe_.Put('W', &value, 1);
    if (writes == stopAtWrite) stop_();
    return WriteStatus::Done();
  }
  bool stopAtClaim = false;
  int stopAtWrite = 0;
  int writes = 0;
  bool held = false;

 private:
  const ReportPipe& pipe_;
  int fd_;
  std::function<void()> stop_;
};

// Where in its stage a case sends the stop: the run's pulses are met at
// their first, a middle and their last write (after which every pulse is
// out); every other stage at its one place.
struct Place {
  RunStage stage;
  int runWrite = 0;
  std::string Named() const {
    std::string name = "at the ";
    for (const RunStageRow& row : kRunStages)
      if (row.stage == stage) name += row.name;
    return runWrite > 0 ? name + "'s write " + std::to_string(runWrite) : name;
  }
};

std::vector<Place> PlacesIn(RunStage stage, int runWrites) {
  if (stage == RunStage::Run) return {{stage, 1}, {stage, runWrites / 2}, {stage, runWrites - 1}};
  return {{stage}};
}

// With both streams closed, the outputs stage writes no stream to meet a
// stop at: its file is met at the release.
bool Placed(const Place& place, Streams streams) {
  return !(place.stage == RunStage::Outputs && streams == Streams::Closed);
}

// Whether the signal, sent or raised now, would wait: blocked on this
// thread, and not abort()'s, which abort() unblocks.
bool BlockedHere(int signal) {
  if (signal == SIGABRT) return false;
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// The program's own fault: abort() for its signal, as abort() unblocks
// it; the others raised as a fault raises them.
void RaiseFault(int signal) {
  if (signal == SIGABRT) std::abort();
  std::raise(signal);
}

class EveryStop : public Sender, public ::testing::WithParamInterface<RunStageRow> {
 protected:
  // One case, in a child process: the report of what it came to.
  // A fault is raised by the program itself; a stop comes as another process sends it.
  Report RunCase(const Place& place, int signal, Inherited inherited, Streams streams, const fs::path& output,
                 bool fault = false);
};

Report EveryStop::RunCase(const Place& place, int signal, Inherited inherited, Streams streams, const fs::path& output,
                          bool fault) {
  int ends[2];
  if (pipe(ends) != 0) ADD_FAILURE() << "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const ReportPipe report(ends[1]);
    // As the program's entry does, before anything else.
    HoldStopSignals();
    struct sigaction inheritedAction {};
    inheritedAction.sa_handler = inherited == Inherited::Ignored ? SIG_IGN : SIG_DFL;
    sigemptyset(&inheritedAction.sa_mask);
    sigaction(signal, &inheritedAction, nullptr);
    if (inherited == Inherited::Blocked) {
      sigset_t just;
      sigemptyset(&just);
      sigaddset(&just, signal);
      pthread_sigmask(SIG_BLOCK, &just, nullptr);
    }

    std::atomic<bool> stopSent{false};
    ReportingPort* port = nullptr;
    bool writingOutputs = false;
    // What the fakes saw when the stop came, then the stop; ended: after
    // the command had ended.
    const auto stop = [&](bool ended = false) {
      AtTheStop at;
      at.writes = port ? port->writes : 0;
      at.held = port && port->held;
      at.opened = portsOpened > 0;
      at.ended = ended;
      at.writingOutputs = writingOutputs;
      at.outputInPlace = fs::exists(output);
      at.blocked = BlockedHere(signal);
      report.Put('S', &at, sizeof at);
      stopSent = true;
      if (fault)
        RaiseFault(signal);
      else
        SendStop(signal, true);
    };
    ReportingPort reporting(report, ends[1], stop);
    port = &reporting;
    target = &reporting;

    const auto kind = [&](bool stalled) {
      return streams == Streams::Closed ? FakeOutlet::Kind::Closed
             : stalled                  ? FakeOutlet::Kind::Stalled
                                        : FakeOutlet::Kind::Taking;
    };
    FakeOutlet outOutlet(kind(streams == Streams::UnreadPipe), kStallSlices);
    FakeOutlet errOutlet(kind(streams == Streams::StalledTerminal), kStallSlices);
    outOutlet.stopSent = errOutlet.stopSent = &stopSent;
    DescriptorStream outStream(outOutlet), errStream(errOutlet), progressStream(errOutlet);
    errStream.setf(std::ios::unitbuf);
    standardOut = &outStream;
    standardErr = &errStream;
    // A terminal that takes its output draws the progress line; a stalled
    // one's line has a test of its own.
    terminal = streams == Streams::Taking;

    std::vector<std::string> args = kShortRun;
    const std::vector<std::string> outputs = streams == Streams::Closed
                                                 ? std::vector<std::string>{"--trace", output.string()}
                                                 : std::vector<std::string>{"--trace", "-", "--vcd", output.string()};
    args.insert(args.end(), outputs.begin(), outputs.end());
    args.insert(args.end(), {"--port", place.stage == RunStage::Select ? "lpt2" : "lpt1"});
    const int runWrites = WritesInRun(BuildFrame(kShortSettings));
    const int selectWrites = place.stage == RunStage::Select ? 1 : 0;
    adjust = [&](SendContext& context) {
      context.progressErr = &progressStream;
      context.outWritable = [&] { return streams != Streams::Closed; };
      context.outError = [&] { return outStream.Error(); };
      // Every stage is placed: a stage added to the list must be placed here.
      switch (place.stage) {
        case RunStage::Start:
          context.kernelPorts = [&] {
            stop();
            return ParportListing(std::vector<ParportDevice>{});
          };
          break;
        case RunStage::Claim: reporting.stopAtClaim = true; break;
        case RunStage::Select: reporting.stopAtWrite = 1; break;
        case RunStage::Run: reporting.stopAtWrite = place.runWrite; break;
        case RunStage::Closing: reporting.stopAtWrite = selectWrites + runWrites; break;
        case RunStage::Release: context.releasePort = stop; break;
        case RunStage::Outputs:
          outOutlet.onLook = [&](int look) {
            if (look > 1) return;
            writingOutputs = true;
            stop();
          };
          break;
        case RunStage::Exit: break;
      }
    };
    const int status = Run(args);
    if (place.stage == RunStage::Exit) stop(true);
    const std::string said = errOutlet.Taken();
    report.Put('M', said.data(), said.size());
    const int ended[2] = {status, std::max(outOutlet.slicesAfterStop.load(), errOutlet.slicesAfterStop.load())};
    report.Put('E', ended, sizeof ended);
    _exit(0);
  }
  close(ends[1]);
  Report report = ReadReport(ends[0]);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) report.endedBy = WTERMSIG(status);
  return report;
}

// Every stop signal × every place of the stage × inherited state × streams:
// the lines got a whole run, or a run cut short that ends at rest then
// closing, or nothing at all, as the stop's moment says; the status says
// which; a stalled stream holds the program no longer than a slice after
// the stop; no temporary file is left, and the output is whole where the
// status says it is.
TEST_P(EveryStop, EndsAsTheMomentOfTheStopSays) {
  const RunStageRow& row = GetParam();
  const fs::path folder = TestFolder();
  const fs::path output = folder / "run.out";
  const std::vector<FramePulse> frame = BuildFrame(kShortSettings);
  const int runWrites = WritesInRun(frame);
  for (const Place& place : PlacesIn(row.stage, runWrites)) {
    std::vector<std::uint8_t> whole;
    if (place.stage == RunStage::Select) whole.push_back(0xF8);
    for (const TraceEvent& event : ExpectedRun(kShortSettings, 0))
      if (event.kind == TraceEvent::Kind::Write) whole.push_back(static_cast<std::uint8_t>(event.value));
    const int pulseWrites = static_cast<int>(whole.size()) - 1;  // all but the closing level
    for (const int signal : StopSignals()) {
      for (const Inherited inherited : kInherited) {
        for (const Streams streams : kStreams) {
          if (!Placed(place, streams)) continue;
          fs::remove(output);
          SCOPED_TRACE(place.Named() + ", SIG" + SignalName(signal) + " " + Named(inherited) + ", " + Named(streams));
          const Report got = RunCase(place, signal, inherited, streams, output);
          for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename(), "run.out") << "left behind";
          ASSERT_TRUE(got.stopSent) << "no stop was sent";
          const bool heard = Heard(signal, inherited, got.at);

          if (heard && !got.at.held && got.at.writes == 0) {
            // Before the port is held: the process ends by the signal, nothing sent.
            EXPECT_EQ(got.endedBy, signal);
            EXPECT_TRUE(got.lines.empty());
            EXPECT_FALSE(fs::exists(output));
            continue;
          }
          ASSERT_TRUE(got.returned) << "ended by signal " << got.endedBy;
          const bool cut = heard && got.at.writes < pulseWrites;
          if (cut) {
            std::vector<std::uint8_t> expected(whole.begin(), whole.begin() + got.at.writes);
            expected.insert(expected.end(), {0xFF, 0x00});
            EXPECT_EQ(got.lines, expected);
            EXPECT_EQ(got.status, kExitSignalBase + signal);
            EXPECT_FALSE(fs::exists(output));
            EXPECT_LE(got.slicesAfterStop, kSlicesAfterAStop);
            if (streams != Streams::StalledTerminal && streams != Streams::Closed) {
              EXPECT_NE(got.said.find("Stopped by signal " + std::to_string(signal)), std::string::npos) << got.said;
            }
            continue;
          }
          EXPECT_EQ(got.lines, whole);
          if (!heard || got.at.ended) {
            EXPECT_EQ(got.status, kExitDone);
            EXPECT_TRUE(fs::exists(output));
            continue;
          }
          // The run was whole; what was not in place when the stop came (the
          // file, or a standard output that takes nothing) is given up.
          const bool givenUp = !got.at.outputInPlace || streams == Streams::UnreadPipe;
          EXPECT_EQ(got.status, givenUp ? kExitOutputFailed : kExitDone);
          EXPECT_EQ(fs::exists(output), got.at.outputInPlace);
          EXPECT_LE(got.slicesAfterStop, kSlicesAfterAStop);
          if (givenUp && streams != Streams::StalledTerminal && streams != Streams::Closed) {
            EXPECT_NE(got.said.find("The device was programmed"), std::string::npos) << got.said;
          }
        }
      }
    }
  }
}

// The faults, and abort()'s signal and its like raised by the program itself.
std::vector<int> ProgramsOwnFaults() {
  std::vector<int> faults(std::begin(kFaultSignals), std::end(kFaultSignals));
  faults.insert(faults.end(), std::begin(kSelfFaultSignals), std::end(kSelfFaultSignals));
  return faults;
}

// The program's own fault at every place of the stage, whatever the
// streams: it dies of the fault; a port held then has its lines put at
// rest, then at the closing level, after the writes that went out; no
// temporary file is left, and an output already in place stays.
TEST_P(EveryStop, AFaultEndsAsTheMomentOfItSays) {
  const RunStageRow& row = GetParam();
  const fs::path folder = TestFolder();
  const fs::path output = folder / "run.out";
  const int runWrites = WritesInRun(BuildFrame(kShortSettings));
  for (const Place& place : PlacesIn(row.stage, runWrites)) {
    std::vector<std::uint8_t> whole;
    if (place.stage == RunStage::Select) whole.push_back(0xF8);
    for (const TraceEvent& event : ExpectedRun(kShortSettings, 0))
      if (event.kind == TraceEvent::Kind::Write) whole.push_back(static_cast<std::uint8_t>(event.value));
    for (const int fault : ProgramsOwnFaults()) {
      for (const Streams streams : kStreams) {
        if (!Placed(place, streams)) continue;
        fs::remove(output);
        SCOPED_TRACE(place.Named() + ", SIG" + SignalName(fault) + ", " + Named(streams));
        const Report got = RunCase(place, fault, Inherited::AsUsual, streams, output, true);
        for (const auto& entry : fs::directory_iterator(folder))
          EXPECT_EQ(entry.path().filename(), "run.out") << "left behind";
        ASSERT_TRUE(got.stopSent) << "no fault was raised";
        if (got.at.blocked) {
          // Raised, not forced as a fault of the machine is, once the command
          // has ended: held, as a stop is, and its status stands.
          EXPECT_TRUE(got.returned);
          EXPECT_EQ(got.status, kExitDone);
          EXPECT_EQ(got.lines, whole);
          EXPECT_TRUE(got.lastResort.empty());
          continue;
        }
        EXPECT_EQ(got.endedBy, fault);
        EXPECT_EQ(got.lines, std::vector<std::uint8_t>(whole.begin(), whole.begin() + got.at.writes));
        const std::vector<std::uint8_t> restThenClosing{0xFF, 0x00};
        EXPECT_EQ(got.lastResort, got.at.held ? restThenClosing : std::vector<std::uint8_t>{});
        EXPECT_EQ(fs::exists(output), got.at.outputInPlace);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStage, EveryStop, ::testing::ValuesIn(kRunStages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
