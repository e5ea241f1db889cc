#pragma once

// The sender run as a test drives it: a recording port for the machine's,
// recorded waits spent on a fake clock, captured output streams and a
// settable calendar.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "MessageVoice.h"
#include "process/Say.h"
#include "sender/SendCommand.h"
#include "sender/Subcommands.h"
#include "waveform/PulseTiming.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"
#include "waveform/TraceText.h"

inline const std::vector<std::string> kBase{"--weekday", "3",  "--day",    "15", "--month", "6", "--year", "2011",
                                            "--hour",    "13", "--minute", "37", "--key1",  "4", "--key2", "8"};

// The base settings with options changed or added.
inline std::vector<std::string> With(const std::vector<std::string>& changes) {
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

inline std::string TraceText(const Trace& trace) {
  std::ostringstream text;
  WriteTraceText(text, trace);
  return text.str();
}

// Drops the "#" comment lines a trace may carry.
inline std::string WithoutComments(const std::string& text) {
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') kept += line + "\n";
  return kept;
}

class Sender : public ::testing::Test {
 protected:
  // Every message any test draws from the sender keeps the one voice. A
  // timing table or progress line on standard error is a report, not a
  // message.
  void TearDown() override {
    std::vector<std::string_view> subcommands;
    for (const Subcommand& command : Subcommands()) subcommands.emplace_back(command.name);
    const bool reports = terminal || err.str().find(FormatTimingTable({}, {})) != std::string::npos;
    std::istringstream said(err.str());
    for (std::string line; std::getline(said, line);) {
      if (reports && !line.starts_with(kSenderProgram)) continue;
      EXPECT_EQ(VoiceFault(kSenderProgram, line, subcommands), "") << line;
    }
  }

  int Run(const std::vector<std::string>& args, Waiter* wait = nullptr) {
    SendContext context{[this](const PortChoice& choice) -> PortWriter& {
                          ++portsOpened;
                          portsAsked.push_back(choice.address);
                          devicesAsked.push_back(choice.device);
                          return *target;
                        },
                        wait ? *wait : waiter, standardOut ? *standardOut : out, standardErr ? *standardErr : err,
                        terminal};
    context.outError = [this] { return standardOutError; };
    context.releasePort = [this] { ++portsReleased; };
    context.kernelPorts = [this] {
      return kernelPortsUnread.empty() ? ParportListing(kernelPorts) : ParportListing::Failure(kernelPortsUnread);
    };
    context.clock = &fakeClock;
    context.takeRealTime = [this] {
      ++realTimeTaken;
      return Scheduling{Scheduling::Kind::Kernel, 20, true};
    };
    if (clock) context.localNow = [this] { return *clock; };
    if (adjust) adjust(context);
    return RunSend(args, context);
  }

  std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  FakeClock fakeClock{0};  // what every run is stamped by and clock pacing keeps to
  FakeCountedWaiter counted{fakeClock};
  Trace sent;  // what reached the "machine's" port and its waits
  RecordingPort port{sent};
  RecordingWaiter waiter{sent, &counted};
  bool terminal = false;
  std::optional<std::tm> clock;
  int portsOpened = 0;
  int portsReleased = 0;  // given back after the run's last write
  std::vector<std::int32_t> portsAsked;
  std::vector<std::optional<ParportDevice>> devicesAsked;  // the kernel's port each stood for
  PortWriter* target = &port;                              // what opening the machine's port gives
  std::ostringstream out, err;
  std::ostream* standardOut = nullptr;     // stands for standard output instead of out
  std::ostream* standardErr = nullptr;     // and for standard error instead of err
  int standardOutError = 0;                // the system's reason when it fails
  std::vector<ParportDevice> kernelPorts;  // what the kernel lists
  std::string kernelPortsUnread;           // or why its list cannot be read
  int realTimeTaken = 0;
  std::function<void(SendContext&)> adjust;  // more seams, where a test needs them
};

// Standard output on a full disk: takes nothing.
struct FullBuffer : std::streambuf {
  int_type overflow(int_type) override { return traits_type::eof(); }
};

// A stream that tells of each write as it comes, and keeps the text.
struct Watched : std::streambuf {
  std::function<void()> onWrite;
  std::string text;
  int_type overflow(int_type c) override {
    onWrite();
    text += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    onWrite();
    text.append(s, static_cast<std::size_t>(n));
    return n;
  }
};

// Raises a signal at one wait of the run, as a user pressing Ctrl-C would.
class SignallingWaiter final : public Waiter {
 public:
  // fromOutside: sent by another process, as a user's kill is; else raised
  // by the program itself, as abort() raises SIGABRT. spendOn, where given,
  // spends each wait, as a run that goes on whole after the signal needs
  // (a run whose waits take no time ran on an infinitely fast PC).
  SignallingWaiter(Trace& trace, int atWait, int signal, bool fromOutside = true, Waiter* spendOn = nullptr)
      : trace_(trace), atWait_(atWait), signal_(signal), fromOutside_(fromOutside), spendOn_(spendOn) {}
  void Wait(std::int32_t iterations) override {
    trace_.push_back(TraceEvent::Wait(iterations));
    if (spendOn_) spendOn_->Wait(iterations);
    if (++waits_ != atWait_) return;
    if (!fromOutside_) {
      std::raise(signal_);
      return;
    }
    const pid_t program = getpid();
    const pid_t sender = fork();
    if (sender == 0) _exit(kill(program, signal_) == 0 ? 0 : 1);
    // Delivered on the way back from the wait, before the next write.
    int status = 0;
    while (waitpid(sender, &status, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  Trace& trace_;
  int atWait_;
  int signal_;
  bool fromOutside_;
  Waiter* spendOn_;
  int waits_ = 0;
};
