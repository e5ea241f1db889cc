// What the sender's output names mean on a real system: standard streams
// written through, replaced files keeping their mode and owner or refused
// before anything is sent, and no temporary file left on any way out.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "SenderFixture.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string() + (entry.is_symlink() ? "@" : ""));
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

const std::vector<std::string> kDry = With({"--dry-run"});

std::vector<std::string> DryWith(const std::vector<std::string>& more) {
  std::vector<std::string> args = kDry;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The standard streams by every name they go by, with standard output or
// standard error sent to a file or a pipe. Each runs the program in a
// private mount namespace whose /dev holds only the usual links, so no case
// can touch the machine's own /dev, and a replaced link would show.
struct StreamCase {
  const char* name;
  std::vector<std::string> options;
  int redirected;  // the descriptor sent to the file or the pipe
  bool pipe;
  int exit;
  const char* receives;  // what the redirected descriptor gets
};

class StreamName : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamName, IsThatDescriptorWrittenThroughAndNeverReplaced) {
  const fs::path folder = TestFolder();
  const fs::path output = folder / "redirected";
  const fs::path report = folder / "report";
  const fs::path others = folder / "others";
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    if (unshare(CLONE_NEWNS) != 0) _exit(77);
    // Only /dev is made private, not /: in a chroot / is no mount point and
    // cannot be, while /dev is one on any system that runs programs.
    if (mount(nullptr, "/dev", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(76);
    if (mount("tarvolin-test", "/dev", "tmpfs", 0, "size=64k") != 0) _exit(75);
    if (symlink("/proc/self/fd/1", "/dev/stdout") != 0 || symlink("/proc/self/fd/2", "/dev/stderr") != 0 ||
        symlink("/proc/self/fd", "/dev/fd") != 0)
      _exit(78);
    const pid_t program = fork();
    if (program == 0) {
      // The standard streams not under test write elsewhere than the test's
      // log: a dry run's trace on standard output is 500 lines.
      const int elsewhere = open(others.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(elsewhere, 1);
      dup2(elsewhere, 2);
      close(elsewhere);
      const int target = GetParam().pipe ? pipeEnds[1] : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(target, GetParam().redirected);
      std::vector<std::string> args = DryWith(GetParam().options);
      std::vector<char*> argv{const_cast<char*>(TARVOLIN_SEND_BINARY)};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(TARVOLIN_SEND_BINARY, argv.data());
      _exit(79);
    }
    close(pipeEnds[1]);
    int status = 0;
    waitpid(program, &status, 0);
    std::ofstream(report) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "; /dev: " << Listing("/dev");
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string piped;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) piped.append(buffer, buffer + got);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "cannot make a mount namespace of its own: that takes root (CAP_SYS_ADMIN)";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 76)
    GTEST_SKIP() << "/dev is no mount point of its own here, so it cannot be made private";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 75) GTEST_SKIP() << "cannot mount a tmpfs on a private /dev here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Slurp(report), "exit " + std::to_string(GetParam().exit) + "; /dev: fd@ stderr@ stdout@");
  const std::string received = GetParam().pipe ? piped : Slurp(output);
  EXPECT_NE(received.find(GetParam().receives), std::string::npos)
      << received << "\nand the other standard streams got:\n"
      << Slurp(others);
}

constexpr const char* kTrace = "write 0x378 0xfb\n";
constexpr const char* kVcd = "$enddefinitions";
constexpr const char* kSvg = "<svg";

INSTANTIATE_TEST_SUITE_P(
    Table, StreamName,
    ::testing::Values(
        StreamCase{"DevStdoutToAFile", {"--trace", "/dev/stdout"}, 1, false, kExitDone, kTrace},
        StreamCase{"DevStdoutToAPipe", {"--vcd", "/dev/stdout"}, 1, true, kExitDone, kVcd},
        StreamCase{"DevStderrToAFile", {"--plot", "/dev/stderr"}, 2, false, kExitDone, kSvg},
        StreamCase{"DevFdOneToAFile", {"--vcd", "/dev/fd/1"}, 1, false, kExitDone, kVcd},
        StreamCase{"ProcSelfFdTwoToAPipe", {"--trace", "/proc/self/fd/2"}, 2, true, kExitDone, kTrace},
        StreamCase{"DescriptorThreeToAFile", {"--trace", "/dev/fd/3"}, 3, false, kExitDone, kTrace},
        StreamCase{"DashAndDevStdoutShareAStream",
                   {"--vcd", "-", "--trace", "/dev/stdout"},
                   2,
                   false,
                   kExitUsage,
                   "--trace and --vcd name the same standard output"},
        StreamCase{
            "ANewFileInDev", {"--trace", "/dev/run.trace"}, 2, false, kExitUsage, "which holds devices, not files"},
        StreamCase{"AClosedDescriptor",
                   {"--trace", "/dev/fd/7"},
                   2,
                   false,
                   kExitUsage,
                   "names descriptor 7, which is not open for writing"}),
    [](const auto& info) { return std::string(info.param.name); });

// An existing file replaced by a run: the same file to everyone who could
// read it before, or a refusal before anything is sent when that, or the
// replacing, cannot be done. Run as another user where the case needs one.
constexpr uid_t kOwner = 1234;
constexpr uid_t kOther = 4321;

struct ReplaceCase {
  const char* name;
  mode_t folderMode;
  mode_t fileMode;
  uid_t fileOwner;
  uid_t runAs;
  int exit;
  const char* says;
};

class ReplacedFile : public Sender, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplacedFile, KeepsItsModeAndOwnerOrIsRefusedBeforeTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "owners can be set by root only";
  const fs::path folder = TestFolder() / "place";
  fs::create_directory(folder);
  const fs::path file = folder / "run.vcd";
  std::ofstream(file) << "old content\n";
  ASSERT_EQ(chown(file.c_str(), GetParam().fileOwner, GetParam().fileOwner), 0);
  ASSERT_EQ(chmod(file.c_str(), GetParam().fileMode), 0);
  ASSERT_EQ(chmod(folder.c_str(), GetParam().folderMode), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (GetParam().runAs != 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(GetParam().runAs, GetParam().runAs, GetParam().runAs) != 0 ||
         setresuid(GetParam().runAs, GetParam().runAs, GetParam().runAs) != 0))
      _exit(78);
    const int status = Run(With({"--vcd", file.string()}));
    const bool said = err.str().find(GetParam().says) != std::string::npos;
    const bool sentOnlyIfDone = GetParam().exit == kExitDone || portsOpened == 0;
    if (status != GetParam().exit || !said || !sentOnlyIfDone) std::cerr << status << ": " << err.str();
    _exit(status == GetParam().exit && said && sentOnlyIfDone ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, GetParam().fileMode);
  EXPECT_EQ(after.st_uid, GetParam().fileOwner);
  EXPECT_EQ(after.st_gid, GetParam().fileOwner);
  EXPECT_EQ(Slurp(file).rfind("old content", 0) == 0, GetParam().exit != kExitDone);
  EXPECT_EQ(Listing(folder), "run.vcd");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplacedFile,
    ::testing::Values(ReplaceCase{"APrivateFileStaysPrivate", 0755, 0600, 0, 0, kExitDone, ""},
                      ReplaceCase{"AnotherUsersFileStaysTheirs", 0755, 0640, kOwner, 0, kExitDone, ""},
                      ReplaceCase{"AnotherUsersFileTheUserCannotGiveBack", 0777, 0666, kOwner, kOther, kExitUsage,
                                  "cannot be replaced keeping its owner and group (user 1234, group 1234): "
                                  "Operation not permitted"},
                      ReplaceCase{"AnotherUsersFileInAStickyFolder", 01777, 0666, kOwner, kOther, kExitUsage,
                                  "cannot be replaced: it belongs to another user in a folder where only its owner "
                                  "may replace it"},
                      ReplaceCase{"AWritableFileInAFolderThatIsNot", 0755, 0666, 0, kOther, kExitUsage,
                                  "cannot be replaced: its folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard output that a closed pipe ends, as `| head` does.
struct ClosedPipe : std::streambuf {
  int_type overflow(int_type) override {
    std::raise(SIGPIPE);
    return traits_type::eof();
  }
};

// A port that a signal interrupts while it is awaited, as during the 2 s
// wait for a port another program holds.
class AwaitedPort final : public PortWriter {
 public:
  explicit AwaitedPort(int signal) : signal_(signal) {}
  PortAccess Access(std::int32_t) const override {
    std::raise(signal_);
    return PortAccess::Refused("held");
  }
  WriteStatus WriteByte(std::int32_t, std::uint8_t) override { return WriteStatus::Failure("never"); }

 private:
  int signal_;
};

struct OutsideSignal {
  const char* name;
  std::vector<std::string> options;  // "V" and "P" stand for files in the test's folder
  int signal;
  bool whileAwaitingThePort;  // else standard output is a closed pipe
};

class SignalOutsideTheRun : public Sender, public ::testing::WithParamInterface<OutsideSignal> {};

TEST_P(SignalOutsideTheRun, EndsTheProcessAsItWouldAndLeavesNoTemporaryFile) {
  const fs::path folder = TestFolder();
  std::vector<std::string> options = GetParam().options;
  std::replace(options.begin(), options.end(), std::string("V"), (folder / "v.vcd").string());
  std::replace(options.begin(), options.end(), std::string("P"), (folder / "p.svg").string());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(GetParam().signal, SIG_DFL);  // as in a new process: earlier real runs ignore SIGPIPE
    ClosedPipe closed;
    std::ostream piped(&closed);
    AwaitedPort awaited(GetParam().signal);
    if (GetParam().whileAwaitingThePort) {
      target = &awaited;
    } else {
      standardOut = &piped;
    }
    Run(With(options));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
  EXPECT_EQ(Listing(folder), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignalOutsideTheRun,
    ::testing::Values(OutsideSignal{"ClosedPipeInADryRun",
                                    {"--dry-run", "--trace", "-", "--vcd", "V", "--plot", "P"},
                                    SIGPIPE,
                                    false},
                      OutsideSignal{"TermWhileThePortIsAwaited", {"--vcd", "V", "--plot", "P"}, SIGTERM, true},
                      OutsideSignal{"HupWhileThePortIsAwaited", {"--trace", "V"}, SIGHUP, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An output that names a port's device file, by whatever name: its bytes
// would clock onto the data lines after the closing level, with the port
// still claimed. Refused by the device's number before anything is sent;
// the device file is left as it is. (Made with mknod, which takes root.)
struct PortDeviceCase {
  const char* name;
  unsigned major, minor;
  const char* said;
};

class PortDeviceOutput : public Sender, public ::testing::WithParamInterface<PortDeviceCase> {};

TEST_P(PortDeviceOutput, IsRefusedBeforeAnythingIsSent) {
  const fs::path folder = TestFolder();
  const fs::path device = folder / "not-a-port-by-its-name";
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(GetParam().major, GetParam().minor)) != 0) {
    fs::remove_all(folder);
    GTEST_SKIP() << "making a device file takes root";
  }
  EXPECT_EQ(Run(DryWith({"--trace", device.string()})), kExitUsage);
  EXPECT_NE(
      err.str().find("--trace: '" + device.string() + "' is " + GetParam().said + ": an output never goes to a port"),
      std::string::npos)
      << err.str();
  struct stat after {};
  EXPECT_EQ(lstat(device.c_str(), &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(Listing(folder), "not-a-port-by-its-name");
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Table, PortDeviceOutput,
                         ::testing::Values(PortDeviceCase{"Ppdev", 99, 0, "a parallel port's device file"},
                                           PortDeviceCase{"Printer", 6, 1, "a parallel port's device file"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The temporary beside a file must fit where the file's own name does.
TEST_F(Sender, AFileNameOfTheLongestLengthIsWritten) {
  const fs::path file = TestFolder() / std::string(255, 'n');
  ASSERT_EQ(Run(DryWith({"--trace", file.string()})), kExitDone) << err.str();
  EXPECT_NE(Slurp(file).find("write 0x378 0xfb\n"), std::string::npos);
  EXPECT_EQ(Listing(file.parent_path()), file.filename().string());
}

}  // namespace
