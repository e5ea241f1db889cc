#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "MpsseOracle.h"
#include "RunOracle.h"
#include "SenderFixture.h"
#include "usb_adapter/MpsseStream.h"

namespace {

// An adapter's link as the run sees it: takes the stream, and answers as a
// chip would that ran it (in the stream's own time plus some), or is
// stopped by a signal, or is unplugged.
struct LinkScript {
  enum class Then { ReadBack, Signal, Unplug } then = Then::ReadBack;
  std::uint8_t readBack = 0x00;
  double elapsedPercent = 100;  // of the stream's length on the chip
  std::function<void(const std::function<bool()>&)> whilePlaying;
  // What the link was given.
  std::vector<std::uint8_t> stream;
  std::vector<std::vector<std::uint8_t>> abandoned;
  int opened = 0, listed = 0;
};

class ScriptedLink final : public MpsseLink {
 public:
  explicit ScriptedLink(LinkScript& script) : script_(script) {}
  Result<MpssePlayed> Play(std::span<const std::uint8_t> stream, const std::function<bool()>& stopRequested,
                           std::int64_t) override {
    script_.stream.assign(stream.begin(), stream.end());
    if (script_.whilePlaying) script_.whilePlaying(stopRequested);
    switch (script_.then) {
      case LinkScript::Then::Signal:
        std::raise(SIGTERM);
        EXPECT_TRUE(stopRequested());
        return MpssePlayed{true, 0, 0, 1};
      case LinkScript::Then::Unplug:
        return Result<MpssePlayed>::Failure("the FT232H H1 failed mid-run: No such device (unplugged?)");
      case LinkScript::Then::ReadBack: break;
    }
    const double chipNs = static_cast<double>(MpsseStream::CyclesToNs(PlayOnChip(script_.stream).cycles));
    return MpssePlayed{false, script_.readBack, static_cast<std::int64_t>(chipNs * script_.elapsedPercent / 100), 5};
  }
  Result<void> Abandon(std::span<const std::uint8_t> levels) override {
    script_.abandoned.emplace_back(levels.begin(), levels.end());
    return Result<void>::Done();
  }

 private:
  LinkScript& script_;
};

UsbAdapter Ft232h(const std::string& serial) {
  return {ChipOf(0x0900), serial, "/dev/bus/usb/001/002", {}, "bus 1 device 2", 1, 2};
}

class UsbSender : public Sender {
 protected:
  UsbSender() {
    adjust = [this](SendContext& context) {
      context.listUsbAdapters = [this] {
        ++script.listed;
        return adapters;
      };
      context.openMpsse = [this](const ChosenAdapter&) -> MpsseLinkOpening {
        ++script.opened;
        return std::unique_ptr<MpsseLink>(std::make_unique<ScriptedLink>(script));
      };
    };
  }
  LinkScript script;
  std::vector<UsbAdapter> adapters{Ft232h("H1")};
};

// The chip gets the frame's levels, in the frame's order, and nothing reaches
// a parallel port.
TEST_F(UsbSender, HandsTheChipTheWholeFrameAsOneStream) {
  ASSERT_EQ(Run(With({"--port", "usb"})), kExitDone) << err.str();
  const PlayedOnChip played = PlayOnChip(script.stream);
  std::vector<std::uint8_t> levels, expected;
  for (const auto& [cycle, level] : played.levels) levels.push_back(level);
  TProgrammingSettings settings;
  settings.Weekday = 3, settings.DayOfMonth = 15, settings.Month = 6, settings.Year = 2011, settings.Hour = 13,
  settings.Minute = 37, settings.Key1 = 4, settings.Key2 = 8;
  for (const TraceEvent& event : ExpectedRun(settings, 0))
    if (event.kind == TraceEvent::Kind::Write) expected.push_back(static_cast<std::uint8_t>(event.value));
  EXPECT_EQ(levels, expected);
  EXPECT_EQ(portsOpened, 0);
  EXPECT_TRUE(script.abandoned.empty());
  EXPECT_NE(err.str().find(std::to_string(script.stream.size()) + " bytes of commands to usb:H1, timed by its chip"),
            std::string::npos)
      << err.str();
}

// A terminal that stops taking output (Ctrl-S) never holds an opened
// adapter before its run: what is said comes before the opening or after
// the stream was played.
TEST_F(UsbSender, SaysNothingBetweenOpeningTheAdapterAndPlayingIt) {
  Watched watched;
  int heldUp = 0;
  watched.onWrite = [&] {
    if (script.opened > 0 && script.stream.empty()) ++heldUp;
  };
  std::ostream watchedErr(&watched);
  standardErr = &watchedErr;
  script.readBack = 0x04;  // a line held high: a message after the run
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitNotSent) << watched.text;
  EXPECT_EQ(heldUp, 0) << watched.text;
  EXPECT_NE(watched.text.find("bytes of commands to usb:H1"), std::string::npos) << watched.text;
  EXPECT_NE(watched.text.find("read back 0x04"), std::string::npos) << watched.text;
}

struct TotalCase {
  const char* name;
  double elapsedPercent;
  int status;
};

class UsbRunTotal : public UsbSender, public testing::WithParamInterface<TotalCase> {};

// The read-back's arrival against the stream's length: past the tolerance
// either way, the run is reported disturbed.
TEST_P(UsbRunTotal, IsHeldAgainstTheStreamsLength) {
  script.elapsedPercent = GetParam().elapsedPercent;
  EXPECT_EQ(Run(With({"--port", "usb:H1", "--timing"})), GetParam().status) << err.str();
  EXPECT_NE(out.str().find("Read-back: the chip's read-back came"), std::string::npos) << out.str();
  EXPECT_EQ(err.str().find("timing was disturbed") != std::string::npos, GetParam().status == kExitTimingDisturbed)
      << err.str();
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbRunTotal,
                         testing::Values(TotalCase{"OnTime", 100.2, kExitDone},
                                         TotalCase{"WithinTolerance", 109, kExitDone},
                                         TotalCase{"ChipRanShort", 115, kExitTimingDisturbed},
                                         TotalCase{"TooSoon", 80, kExitTimingDisturbed}),
                         [](const testing::TestParamInfo<TotalCase>& info) { return std::string(info.param.name); });

TEST_F(UsbSender, AStopLeavesTheLinesAtRestThenClosing) {
  script.then = LinkScript::Then::Signal;
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitSignalBase + SIGTERM);
  EXPECT_EQ(script.abandoned, (std::vector<std::vector<std::uint8_t>>{{0xFF, 0x00}}));
  EXPECT_NE(err.str().find("Stopped: the device got an incomplete run"), std::string::npos) << err.str();
}

// A stop while the adapter is set up: none of the run goes out, and the
// lines still end at rest, then closing.
TEST_F(UsbSender, AStopBeforeTheStreamSendsNoneOfIt) {
  adjust = [this](SendContext& context) {
    context.listUsbAdapters = [this] { return adapters; };
    context.openMpsse = [this](const ChosenAdapter&) -> MpsseLinkOpening {
      std::raise(SIGINT);
      return std::unique_ptr<MpsseLink>(std::make_unique<ScriptedLink>(script));
    };
  };
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitSignalBase + SIGINT);
  EXPECT_TRUE(script.stream.empty());
  EXPECT_EQ(script.abandoned, (std::vector<std::vector<std::uint8_t>>{{0xFF, 0x00}}));
}

// A terminal's text, read by the test while the progress line's own thread
// writes it.
class SharedTerminal : public std::streambuf {
 public:
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  int overflow(int c) override {
    std::lock_guard lock(mutex_);
    text_ += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// On a terminal the run's progress follows the chip's time: halfway through
// the stream's length, the bar stands at 50 %, at the year.
TEST_F(UsbSender, ShowsTheChipsProgressOnATerminal) {
  SharedTerminal terminalBuffer;
  std::ostream shared(&terminalBuffer);
  standardErr = &shared;
  terminal = true;
  script.whilePlaying = [&](const std::function<bool()>& stopRequested) {
    fakeClock.Advance(MpsseStream::CyclesToNs(PlayOnChip(script.stream).cycles) / 2);
    EXPECT_FALSE(stopRequested());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (terminalBuffer.Text().find(" 50%  year") == std::string::npos && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitDone);
  EXPECT_NE(terminalBuffer.Text().find(" 50%  year"), std::string::npos) << terminalBuffer.Text();
}

struct FailureCase {
  const char* name;
  LinkScript::Then then;
  std::uint8_t readBack;
  std::vector<UsbAdapter> adapters;
  int opened;
  const char* says;
};

class UsbRunFailure : public UsbSender, public testing::WithParamInterface<FailureCase> {};

TEST_P(UsbRunFailure, IsStatusOneWithTheReason) {
  script.then = GetParam().then;
  script.readBack = GetParam().readBack;
  adapters = GetParam().adapters;
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitNotSent);
  EXPECT_EQ(script.opened, GetParam().opened);
  // A run that failed on its way tries the closing level once, as on a parallel port.
  EXPECT_EQ(script.abandoned, GetParam().then == LinkScript::Then::Unplug
                                  ? std::vector<std::vector<std::uint8_t>>{{0x00}}
                                  : std::vector<std::vector<std::uint8_t>>{});
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbRunFailure,
    testing::Values(FailureCase{"Unplugged",
                                LinkScript::Then::Unplug,
                                0,
                                {Ft232h("H1")},
                                1,
                                "failed mid-run: No such device (unplugged?). The device got an incomplete run and "
                                "must be programmed again."},
                    FailureCase{"LineHeldHigh",
                                LinkScript::Then::ReadBack,
                                0x01,
                                {Ft232h("H1")},
                                1,
                                "usb:H1 read back 0x01 at the run's end where the closing level 0x00 should stand"},
                    FailureCase{"NoAdapter",
                                LinkScript::Then::ReadBack,
                                0,
                                {},
                                0,
                                "--port: no USB adapter with an FT232H or FT2232H is plugged in"},
                    FailureCase{"OnlyAnFt232r",
                                LinkScript::Then::ReadBack,
                                0,
                                {{ChipOf(0x0600), "R1", "/dev/bus/usb/001/003", {}, "", 1, 3}},
                                0,
                                "the adapters here: FT232R usb:R1. Nothing was sent."}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A dry run needs no adapter, and its trace says when the chip will set each
// level: --iteration-ns scales them.
TEST_F(UsbSender, DryRunShowsTheChipsTimesWithoutAnAdapter) {
  ASSERT_EQ(Run(With({"--port", "usb", "--dry-run", "--iteration-ns", "3"})), kExitDone) << err.str();
  EXPECT_EQ(script.listed, 0);
  const std::string trace = out.str();
  EXPECT_EQ(trace.rfind("# tarvolin-send run on usb, delay factor 20\n", 0), 0u) << trace;
  // The first level is 1000 × 20 iterations of 3 ns.
  EXPECT_NE(trace.find("write 0x0 0xfb  # at 0.000 us\nwait 20000\nwrite 0x0 0xff  # at 60.000 us\n"),
            std::string::npos)
      << trace.substr(0, 300);
  std::istringstream text(trace);
  const TraceReading read = ReadTraceText(text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().size(), 2 * (read.value().size() / 2) + 1);
}

TEST_F(UsbSender, RefusesWhatOnlyAParallelPortHas) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--pace", "clock"}, {"--pace", "counted"}, {"--simulate"}, {"--port", "usb:"}}) {
    std::vector<std::string> args = With({"--port", "usb"});
    args.insert(args.end(), extra.begin(), extra.end());
    err.str("");
    EXPECT_EQ(Run(args), kExitUsage) << extra.front();
    EXPECT_EQ(script.listed, 0);
  }
}

}  // namespace
