// The sender's command line: any words must end in one of its exit codes,
// never a crash. Output files are turned to standard output so nothing is
// written outside; nothing waits and no port is touched. Time is a fake
// clock's, real-time priority is never taken, and a wait costs no time.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sender/SendCommand.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words(1);
  for (char c : text) {
    if (c == '\n') {
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

bool TakesAPath(const std::string& word) {
  for (const char* option : {"--trace", "--vcd", "--plot"})
    if (word.rfind(option, 0) == 0) return true;
  return false;
}

// Every look moves it on 1 us and every sleep ends at once where it was
// aimed: a clock-paced run of any length takes no real time.
class InstantClock final : public MonotonicClock {
 public:
  std::int64_t NowNs() override { return now_ += 1000; }
  void SleepUntilNs(std::int64_t deadlineNs) override { now_ = std::max(now_, deadlineNs); }

 private:
  std::int64_t now_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = Words(std::string(reinterpret_cast<const char*>(data), size));
  if (!args.empty() && args.front() == "decode") return 0;  // reads files; fuzzed on its own
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!TakesAPath(args[i])) continue;
    if (args[i].find('=') != std::string::npos) {
      args[i] = args[i].substr(0, args[i].find('=')) + "=-";
    } else if (i + 1 < args.size()) {
      args[++i] = "-";
    }
  }
  Trace trace;
  RecordingPort port(trace);
  RecordingWaiter wait(trace);
  std::ostringstream out, err;
  SendContext context{[&](const PortChoice&) -> PortWriter& { return port; },
                      wait,
                      out,
                      err,
                      false,
                      [] {
                        std::tm t{};
                        t.tm_year = 115;
                        t.tm_mday = 1;
                        return t;
                      }};
  InstantClock clock;
  context.clock = &clock;
  context.takeRealTime = [] { return Scheduling{Scheduling::Kind::Normal, 0, false}; };
  const int status = RunSend(args, context);
  if (status != kExitDone && status != kExitNotSent && status != kExitUsage && status != kExitOutputFailed &&
      status != kExitTimingDisturbed && status != kDecodeBroken && status != kDecodeUnreadable)
    std::abort();
  return 0;
}
