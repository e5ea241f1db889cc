// How the sender treats its outputs, its stops and the files it reads: every
// failure reported with its own status, no file left half-written, every
// input bounded.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>

#include "FakePort.h"
#include "RunOracle.h"
#include "SenderFixture.h"
#include "TestFolder.h"
#include "parallel_port/DirectIoChannel.h"
#include "process/StandardDescriptors.h"
#include "waveform/FrameDecoder.h"

namespace fs = std::filesystem;

namespace {

// Sorted because directory_iterator gives no fixed order, so callers can compare the result with a
// literal list. A temporary file left beside an output shows up here under whatever name it has,
// which is how the tests notice one; links and folders are listed by name like files.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A missing file and an empty one both give an empty string, so a test that expects "old
// content\n" also proves that the file is still there.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The events, writes and waits alike, that a run with the fixture's base arguments must leave in
// sent. It is compared as a whole, so a lost, added or reordered event fails the test. DryRunTrace
// turns the same trace into input for the decoder.
const Trace kBaseRun = ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378);

struct OutputFailure {
  const char* name;
  std::vector<std::string> options;
  // When true, the test swaps the fixture's standard output for a stream on a FullBuffer and sets
  // ENOSPC as the error behind it. The other rows meet the same error by naming /dev/full, the
  // Linux device on which a write fails with ENOSPC.
  bool standardOutputFull;
  const char* says;
  const char* device;      // what the message says the device got
  bool disturbed = false;  // the host stalls a level: a run to program again
  int exit = kExitOutputFailed;
};

// Searched for as a part of standard error, so it ends without a full stop: the program may close
// the sentence there or go on.
constexpr const char* kNothingSent = "Nothing was sent to any port";

// Waits for a child that exits 0 where everything it checked held.
void ExpectExitsCleanly(pid_t child) {
  int status = 0;
  // A failed ASSERT leaves this helper only, not the test that called it, so the caller still goes
  // on to check its folder.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child's own expectations cannot reach this process's test result, so its exit status
  // carries the verdict. Death by a signal is told apart from a wrong status because several
  // callers are about signals that must not end the process.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "exited");
}

constexpr const char* kProgrammed = "The device was programmed: the run was sent whole";

// A table's options with "F" standing for run.out in the test's folder.
std::vector<std::string> WithFileIn(const fs::path& folder, std::vector<std::string> options) {
  // Only an element that is exactly "F" is replaced: {"--trace", "F"} becomes "--trace" and the
  // path of run.out, while option names and "-" stay as they are.
  std::replace(options.begin(), options.end(), std::string("F"), (folder / "run.out").string());
  return options;
}

// Sender is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class FailedOutput : public Sender, public ::testing::WithParamInterface<OutputFailure> {};

// Runs the row's options with the output, and in some rows the timing, made to fail, then checks
// the status and three things on standard error: the cause, whether a disturbance is mentioned,
// and what the device got.
TEST_P(FailedOutput, IsReportedWithItsOwnStatusAndSaysWhatTheDeviceGot) {
  FullBuffer full;
  std::ostream fullStream(&full);
  if (GetParam().standardOutputFull) {
    standardOut = &fullStream;
    // An ostream keeps state bits but no error number, so the reason is supplied apart from the
    // failing stream. "No space left on device" in the expected messages is the text of this
    // ENOSPC.
    standardOutError = ENOSPC;
  }
  FakeCountedWaiter stalled(fakeClock, 6, GetParam().disturbed ? 10000000 : 0);
  // The recorder logs into the same sent trace that is compared with kBaseRun below, so waits and
  // writes are checked in their order relative to each other.
  RecordingWaiter wait(sent, &stalled);
  EXPECT_EQ(Run(With(GetParam().options), &wait), GetParam().exit);
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  // Comparing two truth values checks both directions: a disturbed row must mention the
  // disturbance, and an undisturbed one must not.
  EXPECT_EQ(err.str().find("timing was disturbed") != std::string::npos, GetParam().disturbed) << err.str();
  EXPECT_NE(err.str().find(GetParam().device), std::string::npos) << err.str();
  // Only rows that claim a whole run have their trace compared. The help row has an empty device
  // text, which find locates in any message, so that row makes no claim about the device.
  if (std::string(GetParam().device).starts_with("The device was programmed")) {
    EXPECT_EQ(sent, kBaseRun);
  }
}

// The lambda at the end makes each row's name part of the test's name, so a new row needs a name
// of its own made of letters and digits. Left to its defaults, a row is undisturbed and expects
// kExitOutputFailed; the disturbed rows override both fields.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedOutput,
    ::testing::Values(
        OutputFailure{"DryTraceOnAFullDevice",
                      {"--dry-run", "--trace", "/dev/full"},
                      false,
                      "--trace: '/dev/full' cannot write: No space left on device",
                      kNothingSent},
        OutputFailure{"DryVcdOnAFullDevice",
                      {"--dry-run", "--vcd", "/dev/full"},
                      false,
                      "--vcd: '/dev/full' cannot write: No space left on device",
                      kNothingSent},
        OutputFailure{"SimulatedPlotOnAFullDevice",
                      {"--simulate", "--plot", "/dev/full"},
                      false,
                      "--plot: '/dev/full' cannot write: No space left on device",
                      kNothingSent},
        OutputFailure{"RealVcdOnAFullDevice",
                      {"--vcd", "/dev/full"},
                      false,
                      "--vcd: '/dev/full' cannot write: No space left on device",
                      kProgrammed},
        // Programming again matters more than a lost output.
        OutputFailure{"DisturbedRealVcdOnAFullDevice",
                      {"--vcd", "/dev/full"},
                      false,
                      "--vcd: '/dev/full' cannot write: No space left on device",
                      kProgrammed,
                      true,
                      kExitTimingDisturbed},
        OutputFailure{"DisturbedSimulatedPlotOnAFullDevice",
                      {"--simulate", "--plot", "/dev/full"},
                      false,
                      "--plot: '/dev/full' cannot write: No space left on device",
                      kNothingSent,
                      true,
                      kExitTimingDisturbed},
        OutputFailure{"DryRunOnAFullStandardOutput",
                      {"--dry-run"},
                      true,
                      "Standard output: No space left on device.",
                      kNothingSent},
        OutputFailure{"RealTraceOnAFullStandardOutput",
                      {"--trace", "-"},
                      true,
                      "Standard output: No space left on device.",
                      kProgrammed},
        OutputFailure{"HelpOnAFullStandardOutput", {"--help"}, true, "Standard output: No space left on device.", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system that fills up in the middle of the file: the old file stays
// whole and no temporary file is left. The child process has a file size
// limit, which makes the kernel refuse the write as a full disk would.
TEST_F(Sender, AFileThatCannotBeWrittenWholeLeavesTheOldOneAsItWas) {
  const fs::path folder = TestFolder();
  const fs::path trace = folder / "run.trace";
  std::ofstream(trace) << "old content\n";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // At its default action SIGXFSZ would kill the child at the limit. Ignored, it lets the write
    // fail with EFBIG, whose text is the "File too large" looked for below.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 100 bytes, less than a run's trace takes, so writing fails part
    // of the way through. The limit holds for the whole process, which is why it is set in a
    // child: the test program's own files must not meet it.
    const rlimit small{100, 100};
    setrlimit(RLIMIT_FSIZE, &small);
    const int status = Run(With({"--dry-run", "--trace", trace.string()}));
    // _exit skips the exit handlers and stream flushing copied from the parent by fork. A plain
    // exit or a return would let the child run on as a second copy of the test program.
    _exit(status == kExitOutputFailed && err.str().find("File too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Slurp(trace), "old content\n");
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"run.trace"});
}

// A file size limit met while the outputs are written, after a run sent
// whole: the output failed, the process was not ended by SIGXFSZ.
TEST_F(Sender, AFileSizeLimitAfterARealRunIsAnOutputFailure) {
  const fs::path folder = TestFolder();
  const fs::path trace = folder / "run.trace";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Unlike the test before, this one does not set SIGXFSZ to be ignored. The signal's default
    // action would end the child, so a normal exit shows that Run kept it from doing so.
    const rlimit small{100, 100};
    setrlimit(RLIMIT_FSIZE, &small);
    const int status = Run(With({"--trace", trace.string()}));
    // Three things have to hold together: the output's own failure status, the kernel's reason,
    // and the statement that the device was programmed. Losing the last would send the user to
    // program a device that already has its settings.
    _exit(status == kExitOutputFailed && err.str().find("File too large") != std::string::npos &&
                  err.str().find(kProgrammed) != std::string::npos
              ? 0
              : 1);
  }
  ExpectExitsCleanly(child);
  // No file was there before the run, so nothing may be there after it: neither the first 100
  // bytes under the output's name nor a temporary.
  EXPECT_TRUE(Entries(folder).empty());
}

// Standard output that meets a signal at its first write: a reader that
// quit (SIGPIPE), a file-size limit (SIGXFSZ), a stop signal. The write
// fails where the signal is a failure, and goes through otherwise.
struct SignalOnWrite : std::streambuf {
  explicit SignalOnWrite(int s) : signal(s) {}
  // The buffer sets up no put area, so no character is stored and output comes straight here or to
  // xsputn. raise returns after a handler has run, so the program sees the signal in the middle of
  // its write. Returning c reports success; eof makes the stream go bad.
  int_type overflow(int_type c) override {
    std::raise(signal);
    return signal == SIGINT ? c : traits_type::eof();
  }
  // Whole strings come this way. A count below n makes the ostream set badbit, so returning 0 is a
  // failed write, while returning n for SIGINT claims success though nothing is kept. The signal
  // is raised at each call, not just the first.
  std::streamsize xsputn(const char*, std::streamsize n) override {
    std::raise(signal);
    return signal == SIGINT ? n : 0;
  }
  int signal;
};

struct OutputsSignal {
  const char* name;
  int signal;
  std::vector<std::string> options;  // "F" stands for a file in the test's folder
  // Compared with the result of Entries, so a row with more than one name has to give them in
  // sorted order.
  std::vector<std::string> entries;  // the folder's after the run
  const char* says;
};

// GoogleTest finds this by argument-dependent lookup when it prints a row. Without it the row
// would be shown as a dump of the struct's raw bytes.
void PrintTo(const OutputsSignal& row, std::ostream* os) { *os << row.name; }

class SignalAfterAWholeRun : public Sender, public ::testing::WithParamInterface<OutputsSignal> {};

// Once the last write went out the device is programmed: whatever meets the
// outputs, the status says so (3) and no temporary file is left.
TEST_P(SignalAfterAWholeRun, GivesUpOnlyOutputsAndSaysTheDeviceWasProgrammed) {
  const fs::path folder = TestFolder();
  const std::vector<std::string> options = WithFileIn(folder, GetParam().options);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SignalOnWrite meets(GetParam().signal);
    // This local hides the fixture's own out, so what the child writes to standard output goes
    // through the signalling buffer and is not collected anywhere.
    std::ostream out(&meets);
    standardOut = &out;
    const int status = Run(With(options));
    const bool said =
        err.str().find(kProgrammed) != std::string::npos && err.str().find(GetParam().says) != std::string::npos;
    // The trace has to be checked here: the child records into its own copy of sent, and the
    // parent's stays empty. The status is kExitOutputFailed for SIGINT too, since by then the run
    // is over and the signal can only cost an output.
    _exit(status == kExitOutputFailed && said && sent == ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378)
              ? 0
              : 1);
  }
  ExpectExitsCleanly(child);
  // Unlike memory, the folder is shared with the child, so what it left behind can be checked from
  // the parent.
  EXPECT_EQ(Entries(folder), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignalAfterAWholeRun,
    ::testing::Values(
        // The file is put in place first; the reader of the dump quit.
        OutputsSignal{"AReaderThatQuits", SIGPIPE, {"--trace", "F", "--vcd", "-"}, {"run.out"}, "Standard output"},
        OutputsSignal{"AFileSizeLimit", SIGXFSZ, {"--trace", "F", "--plot", "-"}, {"run.out"}, "Standard output"},
        // Ctrl-C as the trace goes out: the dump after it is given up.
        OutputsSignal{"AStopSignal",
                      SIGINT,
                      {"--trace", "-", "--vcd", "F"},
                      {},
                      "was not written: stopped by signal 2 (SIGINT)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A rehearsal (nothing sent) meets a stop or a file size limit while its
// outputs are written: a stop ends it as a stop ends a run, and says so; a
// file size limit is only a failed output. Either way each output is named
// once at most, and no temporary file is left.
struct RehearsalOutputs {
  const char* name;
  std::vector<std::string> options;  // "F" stands for a file in the test's folder
  int signalOnStandardOutput;        // raised at its first write; 0: none
  rlim_t fileSizeLimit;              // 0: none
  int status;
  const char* says;
};

void PrintTo(const RehearsalOutputs& row, std::ostream* os) { *os << row.name; }

class WhileARehearsalsOutputsAreWritten : public Sender, public ::testing::WithParamInterface<RehearsalOutputs> {};

TEST_P(WhileARehearsalsOutputsAreWritten, AStopEndsItAndALimitFailsAnOutput) {
  const fs::path folder = TestFolder();
  const std::vector<std::string> options = WithFileIn(folder, GetParam().options);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SignalOnWrite meets(GetParam().signalOnStandardOutput);
    std::ostream out(&meets);
    // For a row without a signal the buffer is built with 0 but never attached, so standard output
    // stays the fixture's and only the file size limit is at work.
    if (GetParam().signalOnStandardOutput != 0) standardOut = &out;
    if (GetParam().fileSizeLimit != 0) {
      const rlimit small{GetParam().fileSizeLimit, GetParam().fileSizeLimit};
      // Set in the child after the fork, so that the limit ends with it. SIGXFSZ is left to Run
      // here as well.
      setrlimit(RLIMIT_FSIZE, &small);
    }
    const int status = Run(With(options));
    // Looks for a message of the form "--trace: " for each option word and fails if a second one
    // follows the first. Values such as "-" or a path do not begin with "--" and are passed over.
    // An option that is not named at all is accepted, as the limit is "once at most".
    bool eachOnce = true;
    for (const std::string& option : options) {
      if (option.rfind("--", 0) != 0) continue;
      const std::string named = option + ": ";
      const std::size_t first = err.str().find(named);
      eachOnce = eachOnce && (first == std::string::npos || err.str().find(named, first + 1) == std::string::npos);
    }
    const bool said = err.str().find(GetParam().says) != std::string::npos &&
                      err.str().find(kNothingSent) != std::string::npos && eachOnce;
    // The exit status tells the parent only that something failed, so the child prints the details
    // itself before leaving.
    if (status != GetParam().status || !said) std::cerr << "status " << status << ": " << err.str();
    // portsOpened is read in the child for the same reason as err: the counts made by this Run
    // exist only in its copy of the fixture.
    _exit(status == GetParam().status && said && portsOpened == 0 ? 0 : 1);
  }
  ExpectExitsCleanly(child);
  EXPECT_TRUE(Entries(folder).empty());
}

// SIGINT gives kExitSignalBase + SIGINT here, while after a real run sent whole the same signal
// gives kExitOutputFailed: with nothing programmed there is no result to protect, so the stop
// itself is reported. In both rows the file "F" is the output that must not appear.
INSTANTIATE_TEST_SUITE_P(
    Table, WhileARehearsalsOutputsAreWritten,
    ::testing::Values(RehearsalOutputs{"AStopSignal",
                                       {"--simulate", "--trace", "-", "--vcd", "F"},
                                       SIGINT,
                                       0,
                                       kExitSignalBase + SIGINT,
                                       "Stopped by signal 2 (SIGINT). Nothing was sent to any port."},
                      RehearsalOutputs{"AFileSizeLimit",
                                       {"--simulate", "--trace", "F", "--vcd", "-"},
                                       0,
                                       100,
                                       kExitOutputFailed,
                                       "File too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard output closed or open for reading only, with something to go
// there: refused before anything is sent, not found after a real run.
class UnwritableStandardOutput : public Sender, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UnwritableStandardOutput, RefusesBeforeAnythingIsSent) {
  // Replaces the question whether standard output can be written with a fixed no. The test
  // program's real descriptor 1 stays open, so the test log is not lost.
  adjust = [](SendContext& context) { context.outWritable = [] { return false; }; };
  EXPECT_EQ(Run(With(GetParam())), kExitUsage);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(portsOpened, 0);
  EXPECT_NE(err.str().find("Standard output is not open for writing"), std::string::npos) << err.str();
}

// Four ways for standard output to be needed: a timing table, "-", the device name for it, and a
// dry run that names no output and so prints its trace there. The first three would otherwise be
// real runs, hence the checks that nothing was sent and no port opened.
INSTANTIATE_TEST_SUITE_P(Table, UnwritableStandardOutput,
                         ::testing::Values(std::vector<std::string>{"--timing"},
                                           std::vector<std::string>{"--trace", "-"},
                                           std::vector<std::string>{"--vcd", "/dev/stdout"},
                                           std::vector<std::string>{"--dry-run"}));

TEST_F(Sender, AnUnwritableStandardOutputNobodyWritesIsNoReasonToRefuse) {
  // The same fixed no as above, but the base arguments put nothing on standard output, so the run
  // has to go through.
  adjust = [](SendContext& context) { context.outWritable = [] { return false; }; };
  EXPECT_EQ(Run(kBase), kExitDone) << err.str();
}

// Standard error that could stop taking output at any moment (a terminal
// paused with Ctrl-S): nothing is said to it while a port is claimed and
// the run has not ended.
struct QuietWhileClaimed {
  const char* name;
  std::vector<std::string> options;
  const char* caution;  // how the fake port says it is reached
  const char* said;     // what must still be said, before or after
};

class NothingSaidWhileClaimed : public Sender, public ::testing::WithParamInterface<QuietWhileClaimed> {};

// A callback on standard error notes how many writes the port has had whenever something is said.
// Text before the port is opened or after the last write is allowed; anything between is recorded
// as a fault, and the row's expected text must still turn up somewhere.
TEST_P(NothingSaidWhileClaimed, AsItWouldHoldTheLines) {
  FakePort fake(sent);
  fake.access = PortAccess::Ready(GetParam().caution);
  target = &fake;
  // Waits are left out because fake.writes counts port writes. This total marks the end of the
  // run: with it reached, speaking is allowed again.
  const auto runWrites = std::count_if(kBaseRun.begin(), kBaseRun.end(),
                                       [](const TraceEvent& e) { return e.kind == TraceEvent::Kind::Write; });
  Watched watched;
  std::vector<int> heldUp;  // the writes made when something was said
  watched.onWrite = [&] {
    // A message that comes after ten of the run's writes adds 10 to the list, so the failure can
    // tell where in the run it was said.
    if (portsOpened > 0 && fake.writes < runWrites) heldUp.push_back(fake.writes);
  };
  std::ostream watchedErr(&watched);
  standardErr = &watchedErr;
  ASSERT_EQ(Run(With(GetParam().options)), kExitDone) << watched.text;
  EXPECT_EQ(fake.writes, runWrites);
  // Calling front on an empty vector would be undefined, but GoogleTest evaluates the streamed
  // message only when the expectation fails, and then the list has an entry.
  EXPECT_TRUE(heldUp.empty()) << "said with the port open after write " << heldUp.front() << ": " << watched.text;
  EXPECT_NE(watched.text.find(GetParam().said), std::string::npos) << watched.text;
}

// The port is given back once the run's last write is made, before any
// output is written (a pipe nobody reads would hold it) and before anything
// more is said.
TEST_F(Sender, ThePortIsGivenBackBeforeAnyOutput) {
  Watched watched;
  int writtenWhileHeld = 0;
  watched.onWrite = [&] {
    // Counts output made between opening and release. The test above judges by the number of
    // writes; this one needs the release itself, since a port can still be held after its last
    // write.
    if (portsOpened > portsReleased) ++writtenWhileHeld;
  };
  std::ostream watchedOut(&watched);
  standardOut = &watchedOut;
  // Both the trace and the timing table go to standard output, so the watch covers an output and
  // the text said after it.
  ASSERT_EQ(Run(With({"--trace", "-", "--timing"})), kExitDone) << err.str();
  EXPECT_EQ(portsOpened, 1);
  EXPECT_EQ(portsReleased, 1);
  // Without this the next check would also pass for a run that printed nothing at all.
  EXPECT_FALSE(watched.text.empty());
  EXPECT_EQ(writtenWhileHeld, 0) << watched.text;
}

INSTANTIATE_TEST_SUITE_P(Table, NothingSaidWhileClaimed,
                         ::testing::Values(QuietWhileClaimed{"ClockPacing", {"--pace", "clock"}, "", "real-time"},
                                           QuietWhileClaimed{
                                               "DirectIoCaution",
                                               {},
                                               "writing 0x378 directly with port instructions",
                                               "LPT1 (0x378): writing 0x378 directly with port instructions"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sender, AKernelListThatCannotBeReadIsNamedNotTakenForNoPort) {
  kernelPortsUnread = "cannot list /proc/sys/dev/parport: Too many open files";
  // An unreadable list ends as kExitNotSent with its cause named, not as a bad command line:
  // whether /dev/parport0 exists is unknown, so the program may neither deny it nor go on and open
  // a port.
  EXPECT_EQ(Run(With({"--port", "/dev/parport0"})), kExitNotSent);
  EXPECT_NE(err.str().find("--port: cannot list /proc/sys/dev/parport: Too many open files. Nothing was sent"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(portsOpened, 0);
}

// Renames a folder at one wait of the run, as another program might.
class RenamingWaiter final : public Waiter {
 public:
  // The trace and the inner waiter are held by reference and have to outlive this object; in the
  // test below both belong to the fixture.
  RenamingWaiter(Trace& trace, int atWait, fs::path from, fs::path to, int signal, Waiter& spendOn)
      : trace_(trace),
        atWait_(atWait),
        from_(std::move(from)),
        to_(std::move(to)),
        signal_(signal),
        spendOn_(spendOn) {}
  // Records the wait and passes it on before doing anything else, so the trace stays complete even
  // at the wait where the folder moves.
  void Wait(std::int32_t iterations) override {
    trace_.push_back(TraceEvent::Wait(iterations));
    spendOn_.Wait(iterations);
    // The test for equality makes the rename happen once. With atWait 5, calls 1 to 4 return here,
    // the fifth goes on, and from the sixth on the count is past 5 and returns again; a second
    // rename would throw because the source is gone.
    if (++waits_ != atWait_) return;
    fs::rename(from_, to_);
    // Raised after the rename, so that whatever the program cleans up on being stopped, it has to
    // do in a folder whose old path no longer leads anywhere.
    if (signal_ != 0) std::raise(signal_);
  }

 private:
  Trace& trace_;
  int atWait_;
  fs::path from_, to_;
  int signal_;
  Waiter& spendOn_;
  int waits_ = 0;
};

// The output's folder renamed mid-run: the file lands in it all the same
// when the run is whole, and no temporary is left there when it stops.
TEST_F(Sender, AFolderRenamedMidRunGetsItsFileOrNoTemporary) {
  // 0 stands for a pass without a signal, in which the run ends whole. Each pass works below its
  // own folder, signal0 or signal2, so what one leaves cannot be taken for the other's.
  for (const int signal : {0, SIGINT}) {
    const fs::path folder = TestFolder() / ("signal" + std::to_string(signal));
    fs::create_directories(folder / "before");
    RenamingWaiter wait(sent, 5, folder / "before", folder / "after", signal, counted);
    const int status = Run(With({"--trace", (folder / "before" / "run.trace").string()}), &wait);
    if (signal == 0) {
      EXPECT_EQ(status, kExitDone) << err.str();
      EXPECT_EQ(Entries(folder / "after"), std::vector<std::string>{"run.trace"});
      EXPECT_EQ(WithoutComments(Slurp(folder / "after" / "run.trace")), TraceText(sent));
    } else {
      EXPECT_EQ(status, kExitSignalBase + signal) << err.str();
      EXPECT_TRUE(Entries(folder / "after").empty());
    }
    // The old path must not come back: a program that recreated the folder to place its file would
    // otherwise go unnoticed.
    EXPECT_FALSE(fs::exists(folder / "before"));
    // Both passes share one fixture, and its trace and error text grow from run to run. Left
    // uncleared, the first pass's events would still be in sent during the second.
    sent.clear();
    err.str("");
  }
}

struct Refusal {
  const char* name;
  std::vector<std::string> options;  // "OUT" stands for the existing file
  int exit;
};

class RefusedOrStopped : public Sender, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedOrStopped, LeavesAnExistingOutputAsItWasAndNoTemporaryFile) {
  const fs::path folder = TestFolder();
  const fs::path file = folder / "run.out";
  std::ofstream(file) << "old content\n";
  std::vector<std::string> options = GetParam().options;
  std::replace(options.begin(), options.end(), std::string("OUT"), file.string());
  FakePort fake(sent);
  target = &fake;
  // The row's name selects the fault to set up, so renaming a row in the table without changing it
  // here makes that row run without its fault.
  const std::string name = GetParam().name;
  if (name == "RefusedPort") fake.access = PortAccess::Refused("no such port");
  if (name == "WriteFailsMidRun") {
    fake.failWrite = 9;
    fake.failingStays = true;
  }
  SignallingWaiter stop(sent, 3, SIGINT);
  // The stopping waiter is built for each row but handed over only for StoppedRun.
  EXPECT_EQ(Run(With(options), name == "StoppedRun" ? &stop : nullptr), GetParam().exit) << err.str();
  EXPECT_EQ(Slurp(file), "old content\n");
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"run.out"});
}

// The rows give up at different stages: hour 24 on the command line, a second output that cannot
// be made when the first one could, a refused port, a write failing in the run, and a signal. The
// existing file has to survive them all, so it may not be touched before the run is known to be
// whole.
INSTANTIATE_TEST_SUITE_P(Table, RefusedOrStopped,
                         ::testing::Values(Refusal{"UsageError", {"--hour", "24", "--trace", "OUT"}, kExitUsage},
                                           Refusal{"SecondOutputInAMissingFolder",
                                                   {"--vcd", "OUT", "--plot", "/no/such/folder/x.svg"},
                                                   kExitUsage},
                                           Refusal{"RefusedPort", {"--trace", "OUT"}, kExitNotSent},
                                           Refusal{"WriteFailsMidRun", {"--vcd", "OUT"}, kExitNotSent},
                                           Refusal{"StoppedRun", {"--plot", "OUT"}, kExitSignalBase + SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sender, AWholeOutputReplacesTheFileAndALinkInsteadOfWritingThroughIt) {
  const fs::path folder = TestFolder();
  std::ofstream(folder / "elsewhere") << "not to be touched\n";
  fs::create_symlink(folder / "elsewhere", folder / "run.trace");
  ASSERT_EQ(Run(With({"--dry-run", "--trace", (folder / "run.trace").string()})), kExitDone) << err.str();
  // The link itself has been replaced by a regular file. Opening the name for writing would have
  // followed the link and overwritten "elsewhere", whose content is checked below.
  EXPECT_FALSE(fs::is_symlink(folder / "run.trace"));
  EXPECT_EQ(WithoutComments(Slurp(folder / "run.trace")), TraceText(kBaseRun));
  EXPECT_EQ(Slurp(folder / "elsewhere"), "not to be touched\n");
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"elsewhere", "run.trace"}));
  // Made as any new file is, not private to the user.
  const mode_t mask = umask(0);
  // umask cannot be read without being set, so the call above clears it to learn its value and
  // this one puts it back at once.
  umask(mask);
  // With a umask of 022 this is 0666 & ~022 = 0644. A temporary made by mkstemp starts as 0600, so
  // a file merely renamed into place would fail here.
  EXPECT_EQ(fs::status(folder / "run.trace").permissions(), static_cast<fs::perms>(0666 & ~mask));
}

struct SharedPath {
  const char* name;
  std::vector<std::string> options;
  const char* says;
};

class SharedOutput : public Sender, public ::testing::WithParamInterface<SharedPath> {};

// In options: OUT is an existing file, LINK a hard link to it, FD a
// descriptor open on it for writing, NEW a file still to be made and
// NEWBYLINK the same through a link to its folder, OWN a descriptor the
// program opened itself (closes on exec), NEXT the descriptor the program
// opens next.
TEST_P(SharedOutput, IsABadUsage) {
  const fs::path folder = TestFolder();
  std::ofstream(folder / "x.out") << "old\n";
  fs::create_hard_link(folder / "x.out", folder / "link.out");
  // A link to the folder that holds it, so "here/new.out" and "new.out" are one place. Neither
  // exists yet, so they cannot be matched by comparing the files themselves.
  fs::create_directory_symlink(folder, folder / "here");
  // Opened without O_CLOEXEC, as a descriptor handed down by a shell would be. The next one has
  // the flag, and that is the difference the OWN row depends on.
  const int onFile = open((folder / "x.out").c_str(), O_WRONLY);
  const int own = open((folder / "own.out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int pipeAgain = dup(pipeEnds[1]);  // a second descriptor down the same pipe
  // open returns the lowest free number, so closing the probe tells which number the next open
  // will get. That holds only while nothing is opened between here and Run, so do not add an open,
  // a stream or a folder listing in between.
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(probe);
  ASSERT_GE(onFile, 0);
  ASSERT_GE(own, 0);
  ASSERT_GE(pipeAgain, 0);
  const std::map<std::string, std::string> places{{"OUT", (folder / "x.out").string()},
                                                  {"LINK", (folder / "link.out").string()},
                                                  {"FD", "/dev/fd/" + std::to_string(onFile)},
                                                  {"NEW", (folder / "new.out").string()},
                                                  {"NEWBYLINK", (folder / "here/new.out").string()},
                                                  {"OWN", "/dev/fd/" + std::to_string(own)},
                                                  {"NEXT", "/dev/fd/" + std::to_string(probe)},
                                                  {"PIPE", "/dev/fd/" + std::to_string(pipeEnds[1])},
                                                  {"PIPEAGAIN", "/dev/fd/" + std::to_string(pipeAgain)}};
  std::vector<std::string> options = GetParam().options;
  // Placeholders are swapped for real paths only now, because the folder and the descriptor
  // numbers are not known when the table is built. Words not in the map, such as "x.out", stay as
  // they are and are relative to the working directory.
  for (std::string& option : options)
    if (places.contains(option)) option = places.at(option);
  EXPECT_EQ(Run(With(options)), kExitUsage);
  close(onFile);
  close(own);
  for (const int end : {pipeEnds[0], pipeEnds[1], pipeAgain}) close(end);
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  // Some rows are dry runs, and those too must be refused before they print the first line.
  EXPECT_TRUE(out.str().empty());
  EXPECT_EQ(Slurp(folder / "x.out"), "old\n");
  // new.out is missing from this list on purpose: a refused run may leave neither the new file nor
  // a temporary for it. own.out is there because the test itself made it.
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"here", "link.out", "own.out", "x.out"}));
}

// The pipe row's text stops before the descriptor number, since that number depends on what the
// test program has open. The last two rows are refused for the descriptor itself, not for sharing:
// one is closed on exec, the other not open yet when the options are read.
INSTANTIATE_TEST_SUITE_P(
    Table, SharedOutput,
    ::testing::Values(
        SharedPath{
            "OneFile", {"--dry-run", "--trace", "x.out", "--vcd", "x.out"}, "--trace and --vcd name the same file"},
        SharedPath{"OneFileTwoSpellings",
                   {"--dry-run", "--vcd", "x.out", "--plot", "./x.out"},
                   "--vcd and --plot name the same file"},
        SharedPath{"StandardOutputTwice",
                   {"--dry-run", "--vcd", "-", "--plot", "-"},
                   "--vcd and --plot name the same standard output"},
        SharedPath{
            "AFileAndADescriptorOnIt", {"--trace", "OUT", "--vcd", "FD"}, "--trace and --vcd name the same file"},
        SharedPath{
            "AFileAndItsHardLink", {"--trace", "OUT", "--plot", "LINK"}, "--trace and --plot name the same file"},
        SharedPath{"ANewFileThroughALinkedFolder",
                   {"--trace", "NEW", "--vcd", "NEWBYLINK"},
                   "--trace and --vcd name the same file"},
        SharedPath{"TwoDescriptorsDownOnePipe",
                   {"--dry-run", "--trace", "PIPE", "--vcd", "PIPEAGAIN"},
                   "--trace and --vcd name the same stream (descriptor "},
        SharedPath{"ADescriptorOfItsOwn", {"--vcd", "OWN"}, "which is not open for writing"},
        SharedPath{"ItsOwnTemporaryFile", {"--trace", "NEW", "--vcd", "NEXT"}, "which is not open for writing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sender, AWaveformOnStandardOutputIsAloneThere) {
  ASSERT_EQ(Run(With({"--dry-run", "--vcd", "-"})), kExitDone) << err.str();
  EXPECT_EQ(out.str().rfind("$comment", 0), 0u);
  // A dry run normally prints its trace on standard output. Mixed into the dump, those lines would
  // make it unreadable for a waveform viewer.
  EXPECT_EQ(out.str().find("write 0x"), std::string::npos);
  // The fixture's stream keeps what earlier runs wrote, so without this the next check would find
  // the first run's dump.
  out.str("");
  ASSERT_EQ(Run(With({"--simulate", "--vcd", "-"})), kExitDone) << err.str();
  EXPECT_EQ(out.str().rfind("$comment", 0), 0u);
  EXPECT_NE(err.str().find("whole run:"), std::string::npos) << "the timing table goes beside it";
}

// Started with 0, 1 and 2 closed (cron, a service): nothing the program opens
// may land on them, and writes to standard output still fail.
TEST(StandardDescriptors, AreOpenBeforeAnythingElseAndStillRefuseWrites) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Done in a child, because the test program still needs its own streams. With all three
    // closed, a later open would be given 0, 1 or 2.
    close(0);
    close(1);
    close(2);
    OpenStandardDescriptors();
    // open gives the lowest free number, so a result above 2 proves that 0, 1 and 2 are all taken.
    const int next = open("/dev/null", O_RDONLY);
    // Descriptor 1 has to be open yet refuse writing, and EBADF is what a write to a read-only
    // descriptor gives. Opened for writing on /dev/null instead, it would swallow output and
    // report success.
    const bool writeFails = write(1, "x", 1) < 0 && errno == EBADF;
    _exit(next > STDERR_FILENO && writeFails ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Sender, ABrokenPipeDuringARealRunDoesNotStopIt) {
  SignallingWaiter wait(sent, 10, SIGPIPE, true, &counted);
  // The default action of SIGPIPE would end the test program itself here. The run has to finish,
  // and its trace must be the same as that of an undisturbed one.
  EXPECT_EQ(Run(kBase, &wait), kExitDone) << err.str();
  EXPECT_EQ(sent, kBaseRun);
}

TEST_F(Sender, AStoppedSimulationSaysNothingWasSent) {
  SignallingWaiter wait(sent, 4, SIGINT);
  EXPECT_EQ(Run(With({"--simulate"}), &wait), kExitSignalBase + SIGINT);
  EXPECT_NE(err.str().find("the simulation was cut short; nothing was sent to any port"), std::string::npos)
      << err.str();
  // "incomplete run" would send the user to look after a device that was never written to, so a
  // simulation must not use the words.
  EXPECT_EQ(err.str().find("incomplete run"), std::string::npos) << err.str();
}

TEST_F(Sender, AFailedSelectWriteStopsTheRunAndIsTraced) {
  FakePort fake(sent);
  // 0x278 is LPT2's data address, so the first write to that port, the select level, is the one
  // that fails.
  fake.failAt = 0x278;
  fake.failure = "Broken pipe";
  target = &fake;
  EXPECT_EQ(Run(With({"--port", "lpt2"})), kExitNotSent);
  EXPECT_NE(err.str().find("The select level 0xf8 to LPT2 (0x278) failed: Broken pipe. Nothing else was sent."),
            std::string::npos)
      << err.str();
  // The failed write is counted, and nothing follows it, not even a closing level.
  EXPECT_EQ(fake.writes, 1);

  out.str("");
  ASSERT_EQ(Run(With({"--port", "lpt2", "--dry-run"})), kExitDone);
  // The dry run shows what would have come next: 0xf8 is the select level that failed above, and
  // 0xfb follows it at once with no wait between.
  EXPECT_EQ(WithoutComments(out.str()).rfind("write 0x278 0xf8\nwrite 0x278 0xfb\n", 0), 0u);
}

TEST_F(Sender, OpensOnlyThePortItUses) {
  ASSERT_EQ(Run(With({"--port", "lpt2"})), kExitDone);
  ASSERT_EQ(Run(kBase), kExitDone);
  // The list grows over both runs of the test. One entry for each, in order, shows that neither
  // run looked at the other port on its way.
  EXPECT_EQ(portsAsked, (std::vector<std::int32_t>{0x278, 0x378}));
}

TEST_F(Sender, SaysWhenAPortIsWrittenWithoutTheKernelsCheck) {
  FakePort fake(sent);
  fake.access.caution = "writing 0x378 directly with port instructions";
  target = &fake;
  ASSERT_EQ(Run(kBase), kExitDone);
  // The caution is no refusal: the run above ends with kExitDone, and the message names the port
  // as well as the address so that the user can tell which one is meant.
  EXPECT_NE(err.str().find("LPT1 (0x378): writing 0x378 directly with port instructions"), std::string::npos)
      << err.str();
}

TEST(DirectIo, ACautionSaysWhatTheKernelLacks) {
  EXPECT_NE(DirectIoChannel::CautionFor(0x378, DirectIoChannel::Kernel::ListsThePort)
                .find("the kernel lists the port, but its ppdev device file is missing (sudo modprobe ppdev)"),
            std::string::npos);
  EXPECT_NE(DirectIoChannel::CautionFor(0x378, DirectIoChannel::Kernel::HasNoPortSupport)
                .find("the kernel has no parallel-port driver for it"),
            std::string::npos);
}

TEST(DirectIo, ARefusalNamesItsCause) {
  // The error number decides the wording: ENOSYS means the call does not exist here, so more
  // rights would not help, while EPERM is a refusal. Both keep the system's own text in brackets.
  EXPECT_EQ(DirectIoChannel::Refusal(ENOSYS),
            "direct port access is not available here (ioperm: Function not implemented)");
  EXPECT_EQ(DirectIoChannel::Refusal(EPERM), "direct port access refused (ioperm: Operation not permitted)");
}

struct OddInput {
  const char* name;
  // A function and not a string, because the table is built before a test has its folder. It is
  // called inside the test and may create the file it names.
  std::function<std::string(const fs::path& folder)> make;  // the path to decode
  int exit;
  const char* says;
};

class DecodeOddInput : public Sender, public ::testing::WithParamInterface<OddInput> {};

TEST_P(DecodeOddInput, GivesTheRightStatusAndAShortSafeMessage) {
  const std::string path = GetParam().make(TestFolder());
  EXPECT_EQ(Run({"decode", path}), GetParam().exit) << err.str();
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  // The message quotes the input, so this bound proves that a quote is cut: the row with 20000
  // letters in one line would go far past it.
  EXPECT_LT(err.str().size(), 600u);
  // No raw escape character may reach standard error, where a terminal would obey it. The row with
  // escapes expects it spelled out as \x1b.
  EXPECT_EQ(err.str().find('\x1b'), std::string::npos);
}

// Binary mode keeps the bytes as given. The temporary stream is closed at the end of its
// statement, so the content is in the file before the path is returned and opened by the decoder.
std::string Write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

// Made from the expected trace and not by running the sender, so the decoder's tests do not depend
// on the sender's output being right.
std::string DryRunTrace() {
  std::ostringstream text;
  WriteTraceText(text, kBaseRun);
  return text.str();
}

// The limits are met one at a time. /dev/zero never ends and has no newline, so the line limit of
// 65536 bytes stops it. The large file is 17 << 20 = 17825792 newlines, over 16 MiB = 16777216
// bytes, but its lines are empty, so only the size limit applies. /proc/self/mem can be opened,
// yet reading it from address 0 fails, which gives an error after a successful open.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeOddInput,
    ::testing::Values(
        OddInput{"Folder", [](const fs::path& f) { return f.string(); }, kDecodeUnreadable, "it is a folder"},
        OddInput{"Missing", [](const fs::path& f) { return (f / "none").string(); }, kDecodeUnreadable,
                 "No such file or directory"},
        OddInput{"EndlessZeros", [](const fs::path&) { return std::string("/dev/zero"); }, kDecodeUnreadable,
                 "line 1 is longer than 65536 bytes"},
        OddInput{"LargerThanTheLimit",
                 [](const fs::path& f) { return Write(f / "newlines", std::string(std::size_t{17} << 20, '\n')); },
                 kDecodeUnreadable, "larger than 16 MiB"},
        OddInput{"EscapesAndALongLine",
                 [](const fs::path& f) { return Write(f / "t", "\x1b]0;owned\x07" + std::string(20000, 'A') + "\n"); },
                 kDecodeUnreadable, "found '\\x1b]0;owned\\x07AAAA"},
        OddInput{"TraceCommentNamingAVar",
                 [](const fs::path& f) { return Write(f / "t", "# $var wire 8 ! data $end\n" + DryRunTrace()); },
                 kExitDone, ""},
        OddInput{"ReadError", [](const fs::path&) { return std::string("/proc/self/mem"); }, kDecodeUnreadable,
                 "cannot read '/proc/self/mem': Input/output error"},
        OddInput{"Empty", [](const fs::path& f) { return Write(f / "t", ""); }, kDecodeBroken,
                 "holds no run: it is empty"},
        OddInput{"RestLevelsOnly", [](const fs::path& f) { return Write(f / "t", "write 0x378 0xff\nwait 9\n"); },
                 kDecodeBroken, "holds no run: no lead-in separator (0xfb) is in it"},
        OddInput{"ByteOrderMark", [](const fs::path& f) { return Write(f / "t", "\xEF\xBB\xBF" + DryRunTrace()); },
                 kExitDone, ""},
        OddInput{"CaptureEndsBeforeTheClosingLevel",
                 [](const fs::path& f) {
                   const std::string trace = DryRunTrace();
                   // Cuts the text at its last "write", so the closing level is gone and the waits
                   // before it remain. The settings are complete by then, so the status is still
                   // kExitDone and the gap is only mentioned.
                   return Write(f / "t", trace.substr(0, trace.rfind("write")));
                 },
                 kExitDone, "the capture ends after the final pulse, before the closing level."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sender, DecodeReadsStandardInputForADash) {
  const fs::path file = TestFolder() / "run.trace";
  Write(file, DryRunTrace());
  // The test program's own standard input is kept under another number, since dup2 below closes
  // whatever is on descriptor 0.
  const int saved = dup(STDIN_FILENO);
  const int opened = open(file.c_str(), O_RDONLY);
  ASSERT_GE(opened, 0);
  dup2(opened, STDIN_FILENO);
  close(opened);
  const int status = Run({"decode", "-"});
  // Put back before the checks, so that later tests do not go on reading from this file.
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(status, kExitDone) << err.str();
  EXPECT_EQ(out.str(), FormatDecoded(Settings(3, 15, 6, 2011, 13, 37, 4, 8)));
}

// A logic analyser left recording: a run, one stopped half-way, another run.
TEST_F(Sender, DecodeTellsEveryRunOfACaptureInOrderWithItsStart) {
  Trace capture = kBaseRun;
  // Captures by reference, so each call adds up the waits in the capture as it stands at that
  // moment. That sum is where a run appended next will start, in loop iterations.
  const auto waitsSoFar = [&capture] {
    std::int64_t sum = 0;
    for (const TraceEvent& event : capture)
      if (event.kind == TraceEvent::Kind::Wait) sum += event.value;
    return std::to_string(sum);
  };
  const std::string secondStart = waitsSoFar();
  const Trace stopped = ExpectedRun(Settings(5, 9, 10, 2007, 8, 5, 2, 3), 0x378);
  // 41 events, writes and waits counted together, end in the middle of the frame. The two levels
  // and the wait added after them leave a pause before the next run, and its 1000 iterations count
  // towards thirdStart.
  capture.insert(capture.end(), stopped.begin(), stopped.begin() + 41);
  capture.push_back(TraceEvent::Write(0x378, 0xFF));
  capture.push_back(TraceEvent::Write(0x378, 0x00));
  capture.push_back(TraceEvent::Wait(1000));
  const std::string thirdStart = waitsSoFar();
  // Shares its first eight values with the stopped run and differs in the last three, so a decoder
  // that carried something over from the broken frame would be noticed.
  const TProgrammingSettings third = Settings(5, 9, 10, 2007, 8, 5, 2, 3, 1, 2, 2);
  const Trace run = ExpectedRun(third, 0x378);
  capture.insert(capture.end(), run.begin(), run.end());
  const fs::path file = TestFolder() / "capture.trace";
  Write(file, TraceText(capture));

  // One broken run decides the status, although the runs before and after it are whole and still
  // printed.
  EXPECT_EQ(Run({"decode", file.string()}), kDecodeBroken);
  // Whole runs go to standard output and the broken one to standard error, but all three are
  // counted: the numbering goes from 1 to 3 here, and the missing 2 is in the message checked
  // below.
  EXPECT_EQ(out.str(), "run 1 of 3, starting at 0 loop iterations:\n" +
                           FormatDecoded(Settings(3, 15, 6, 2011, 13, 37, 4, 8)) + "\nrun 3 of 3, starting at " +
                           thirdStart + " loop iterations:\n" + FormatDecoded(third));
  EXPECT_NE(err.str().find("run 2 of 3, starting at " + secondStart + " loop iterations: the frame breaks"),
            std::string::npos)
      << err.str();
}

TEST_F(Sender, DecodeIsASubcommandWithItsOwnHelp) {
  EXPECT_EQ(Run({"decode", "--help"}), kExitDone);
  EXPECT_NE(out.str().find("FILE"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("frame breaks"), std::string::npos) << out.str();
  EXPECT_EQ(Run({"decode"}), kExitUsage);
  EXPECT_NE(err.str().find("decode: FILE is required"), std::string::npos) << err.str();
  // An option of the sender before the word decode is a usage error, not something quietly
  // ignored.
  EXPECT_EQ(Run({"--weekday", "3", "decode", "x"}), kExitUsage);
  out.str("");
  EXPECT_EQ(Run({"--version"}), kExitDone);
  EXPECT_EQ(out.str().rfind("tarvolin-send ", 0), 0u) << out.str();
}

}  // namespace
