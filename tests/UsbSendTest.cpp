#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "MpsseOracle.h"
#include "RunOracle.h"
#include "ScriptedLink.h"
#include "SenderFixture.h"
#include "usb_adapter/MpssePieces.h"
#include "usb_adapter/MpsseStream.h"

namespace {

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
  // A stop while the stream plays, by the signal a kill sends.
  void StopBySignalWhilePlaying() {
    script.then = LinkScript::Then::Stopped;
    script.whilePlaying = [](const std::function<bool()>&) { std::raise(SIGTERM); };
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

// A stop rests the lines as long as the frame's shortest rest (a count
// pulse's, 1 500 000 iterations) at the run's delay before the closing level:
// at delay 20 and 2 ns an iteration, 60 ms, 1 800 000 cycles of 30 MHz.
TEST_F(UsbSender, AStopLeavesTheLinesAtRestThenClosing) {
  StopBySignalWhilePlaying();
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitSignalBase + SIGTERM);
  EXPECT_EQ(script.abandoned, (std::vector<std::vector<std::uint8_t>>{{0xFF, 0x00}}));
  EXPECT_EQ(script.abandonedRestCycles, std::vector<std::int64_t>{1'800'000});
  EXPECT_NE(err.str().find("Stopped by signal 15 (SIGTERM): the device got an incomplete run"), std::string::npos)
      << err.str();

  script.abandoned.clear();
  script.abandonedRestCycles.clear();
  EXPECT_EQ(Run(With({"--port", "usb", "--delay", "10", "--iteration-ns", "3"})), kExitSignalBase + SIGTERM);
  EXPECT_EQ(script.abandonedRestCycles, std::vector<std::int64_t>{1'350'000});  // 45 ms
}

// A transfer that will not cancel may yet reach the chip after any closing
// level: the stop fails loudly instead, and sets nothing.
TEST_F(UsbSender, AStopWhoseTransfersWillNotCancelFailsLoudly) {
  StopBySignalWhilePlaying();
  script.cancelFails = true;
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitNotSent);
  EXPECT_TRUE(script.abandoned.empty());
  EXPECT_NE(err.str().find("the adapter may still be playing the run: unplug it"), std::string::npos) << err.str();
}

// A run that failed mid-way tries the closing level once; a transfer that
// will not cancel then is said too, as it may still reach the chip.
TEST_F(UsbSender, AFailedRunWhoseTransfersWillNotCancelSaysSo) {
  script.then = LinkScript::Then::Unplug;
  script.cancelFails = true;
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitNotSent);
  EXPECT_NE(err.str().find("failed mid-run"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("the adapter may still be playing the run: unplug it"), std::string::npos) << err.str();
}

// A stop whose closing level does not read back is no stop either.
TEST_F(UsbSender, AStopThatDoesNotReadTheClosingLevelBackFails) {
  StopBySignalWhilePlaying();
  adjust = [this](SendContext& context) {
    context.listUsbAdapters = [this] { return adapters; };
    context.openMpsse = [this](const ChosenAdapter&) -> MpsseLinkOpening {
      class HeldLine final : public MpsseLink {
       public:
        explicit HeldLine(LinkScript& script) : link_(script) {}
        Result<MpssePlayed> Play(std::span<const std::uint8_t> stream, const std::function<bool()>& stop,
                                 std::int64_t ns) override {
          return link_.Play(stream, stop, ns);
        }
        Result<std::uint8_t> Abandon(std::span<const std::uint8_t> commands, std::int64_t ns) override {
          (void)link_.Abandon(commands, ns);
          return std::uint8_t{0x04};  // D2 held high
        }

       private:
        ScriptedLink link_;
      };
      return std::unique_ptr<MpsseLink>(std::make_unique<HeldLine>(script));
    };
  };
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitNotSent);
  EXPECT_NE(err.str().find("usb:H1 read back 0x04 after the stop where the closing level 0x00 should stand"),
            std::string::npos)
      << err.str();
}

// The chip time each piece of the stream starts at, from FTDI's command
// set, as the chip would reach it.
std::vector<std::pair<std::size_t, std::int64_t>> PieceStarts(const std::vector<std::uint8_t>& stream) {
  std::vector<std::pair<std::size_t, std::int64_t>> starts;
  const Result<std::vector<StreamPiece>> pieces = CutBetweenCommands(stream, 512);
  for (const StreamPiece& piece : pieces.value()) {
    const std::vector<std::uint8_t> before(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(piece.offset));
    starts.emplace_back(piece.offset, MpsseStream::CyclesToNs(PlayOnChip(before).cycles));
  }
  return starts;
}

struct Arrival {
  const char* name;
  std::int64_t lateNs;          // of the piece the chip reaches in the hour's count pulses, against its start
  std::int64_t readBackLateNs;  // past the stream's length: as late as the chip waited, where it did
  std::int64_t roundTripNs;     // the bus's, which delays the read-back too
  int status;
  const char* says;
  const char* transfers;  // what --timing says of the pieces
};

class PieceArrival : public UsbSender, public testing::WithParamInterface<Arrival> {};

// Every piece on the chip before the chip could reach it, or the run was
// disturbed where the chip waited: hour 13's count pulses lie 2.48 s to
// 4.04 s into the run at delay 20.
TEST_P(PieceArrival, ProvesTheChipNeverWaited) {
  script.pieces = [](const std::vector<std::uint8_t>& stream) {
    std::vector<PieceTaken> taken;
    bool delayed = false;
    for (const auto& [offset, startNs] : PieceStarts(stream)) {
      const bool inHour = !delayed && startNs > 2'500'000'000 && startNs < 4'000'000'000;
      delayed = delayed || inHour;
      // The others arrive a second ahead of need, or at once where that is sooner.
      taken.push_back(
          {offset, inHour ? startNs + GetParam().lateNs : std::max<std::int64_t>(0, startNs - 1'000'000'000)});
    }
    EXPECT_TRUE(delayed) << "no piece starts in the hour's count pulses";
    return taken;
  };
  script.readBackLateNs = GetParam().readBackLateNs;
  script.roundTripNs = GetParam().roundTripNs;
  EXPECT_EQ(Run(With({"--port", "usb", "--timing"})), GetParam().status) << err.str();
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  EXPECT_NE(out.str().find(std::string("pieces, ") + GetParam().transfers + ".\n"), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PieceArrival,
    testing::Values(
        Arrival{"Early", -1'000'000'000, 0, 0, kExitDone, "",
                "each on the chip at least 1.000000 s before the chip could reach it"},
        Arrival{"ExactlyOnTime", 0, 0, 0, kExitDone, "",
                "each on the chip at least 0.000000 s before the chip could reach it"},
        // Within the tolerance of the phase it falls in: the run is clean.
        Arrival{"LateBy1us", 1'000, 1'000, 0, kExitDone, "",
                "1 perhaps after the chip reached it, the latest by up to 0.000001 s; the chip's replies bound "
                "any wait of the chip to 0.000001 s (their lateness less the bus's round trip, 0.000000 s)"},
        // The program paused while the chip played on: the piece is seen
        // late, the read-back is not, and the chip never waited.
        Arrival{"SeenLateWhilePaused", 2'000'000'000, 0, 0, kExitDone, "",
                "1 perhaps after the chip reached it, the latest by up to 2.000000 s; the chip's "
                "replies bound any wait of the chip to 0.000000 s (their lateness less the bus's round trip, "
                "0.000000 s)"},
        // The same on a slow bus, whose round trip alone makes the read-back
        // later than a count pulse's tolerance.
        Arrival{"SeenLateWhilePausedOnASlowBus", 2'000'000'000, 0, 4'000'000, kExitDone, "",
                "1 perhaps after the chip reached it, the latest by up to 2.000000 s; the chip's "
                "replies bound any wait of the chip to 0.000000 s (their lateness less the bus's round trip, "
                "0.004000 s)"},
        // Past the count pulse's tolerance, the whole run within its own.
        Arrival{"StalledInAPhase", 20'000'000, 20'000'000, 0, kExitTimingDisturbed,
                "the chip may have waited for the host's data for up to 20.000 ms in the ",
                "1 perhaps after the chip reached it, the latest by up to 0.020000 s; the chip's "
                "replies bound any wait of the chip to 0.020000 s (their lateness less the bus's round trip, "
                "0.000000 s)"},
        // A slow bus hides no stall: the wait shows past its round trip.
        Arrival{"StalledOnASlowBus", 20'000'000, 20'000'000, 4'000'000, kExitTimingDisturbed,
                "the chip may have waited for the host's data for up to 20.000 ms in the ",
                "1 perhaps after the chip reached it, the latest by up to 0.020000 s; the chip's "
                "replies bound any wait of the chip to 0.020000 s (their lateness less the bus's round trip, "
                "0.004000 s)"},
        Arrival{"StalledBy2s", 2'000'000'000, 2'000'000'000, 0, kExitTimingDisturbed,
                "the chip may have waited for the host's data for up to 2000.000 ms in the ",
                "1 perhaps after the chip reached it, the latest by up to 2.000000 s; the chip's "
                "replies bound any wait of the chip to 2.000000 s (their lateness less the bus's round trip, "
                "0.000000 s)"}),
    [](const testing::TestParamInfo<Arrival>& info) { return std::string(info.param.name); });

struct PausedHost {
  const char* name;
  std::int64_t replyLagNs;  // of every reply after the pause, as a host busy with other work reads them
  int status;
  const char* says;
};

class PausedHostReplies : public UsbSender, public testing::WithParamInterface<PausedHost> {};

// The sender paused 2 s from the hour's count pulses on while the chip,
// fed all along, played on: the pieces and the replies meanwhile are seen
// at the pause's end, and the read-back is read 12 ms late. A reply read in
// time after the pause proves the chip never waited; a host that read none
// in time cannot prove it, and says so rather than that the chip waited.
TEST_P(PausedHostReplies, BoundTheWaitByTheLeastLateReplyAfterIt) {
  constexpr std::int64_t kPauseFromNs = 2'500'000'000, kPauseToNs = 4'500'000'000;
  script.pieces = [](const std::vector<std::uint8_t>& stream) {
    std::vector<PieceTaken> taken;
    for (const auto& [offset, startNs] : PieceStarts(stream))
      taken.push_back({offset, startNs >= kPauseFromNs && startNs < kPauseToNs ? kPauseToNs : 0});
    return taken;
  };
  script.replyAtNs = [this](std::size_t reply, std::int64_t chipNs) {
    const bool readBack = reply == PlayOnChip(script.stream).reads.size();
    if (chipNs >= kPauseFromNs && chipNs < kPauseToNs) return kPauseToNs;
    return chipNs + (chipNs >= kPauseToNs ? GetParam().replyLagNs : 0) + (readBack ? 12'000'000 : 0);
  };
  EXPECT_EQ(Run(With({"--port", "usb", "--timing"})), GetParam().status) << err.str();
  EXPECT_NE(out.str().find(" perhaps after the chip reached it, the latest by up to "), std::string::npos) << out.str();
  if (GetParam().status == kExitDone) {
    EXPECT_EQ(err.str().find("The run's timing"), std::string::npos) << err.str();
  } else {
    EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PausedHostReplies,
    testing::Values(PausedHost{"RepliesInTimeAfterThePause", 0, kExitDone, ""},
                    PausedHost{"EveryReplyAfterThePauseLate", 12'000'000, kExitTimingDisturbed,
                               "The run's timing cannot be proven clean: the chip may have waited for the host's "
                               "data for up to 12.000 ms in the "}),
    [](const testing::TestParamInfo<PausedHost>& info) { return std::string(info.param.name); });

// A piece that starts with a write holds that write back: the chip waits
// in the phase before it, a rest before an active level, a level before
// the rest.
TEST_F(UsbSender, AStallBeforeAWriteStretchesThePhaseBeforeIt) {
  std::string expected;
  script.pieces = [&](const std::vector<std::uint8_t>& stream) {
    std::vector<PieceTaken> taken;
    for (const auto& [offset, startNs] : PieceStarts(stream)) {
      const bool startsWithAWrite = offset > 0 && expected.empty() && stream[offset] == 0x82;
      if (startsWithAWrite) expected = stream[offset + 1] == 0xFF ? "ms in the level of " : "ms in the rest after ";
      taken.push_back({offset, startsWithAWrite ? startNs + 100'000'000 : 0});
    }
    return taken;
  };
  script.readBackLateNs = 100'000'000;  // the chip's wait ends its stream that much later
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitTimingDisturbed);
  ASSERT_FALSE(expected.empty()) << "no piece starts with a write";
  EXPECT_NE(err.str().find("up to 100.000 " + expected), std::string::npos) << expected << "\n" << err.str();
}

TEST_F(UsbSender, AStallIsNamedByTheFieldWhereTheChipWaited) {
  script.pieces = [](const std::vector<std::uint8_t>& stream) {
    std::vector<PieceTaken> taken;
    for (const auto& [offset, startNs] : PieceStarts(stream))
      taken.push_back({offset, startNs > 2'500'000'000 && startNs < 4'000'000'000 ? startNs + 100'000'000 : 0});
    return taken;
  };
  script.readBackLateNs = 100'000'000;
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitTimingDisturbed);
  EXPECT_NE(err.str().find("hour's count pulse"), std::string::npos) << err.str();
}

// A chip slower than its clock (every piece late in proportion to how far
// into the stream it lies) is told from a host that fed it late (one piece
// far later than that).
struct Slowness {
  const char* name;
  std::int64_t hourPieceExtraNs;  // one piece in the hour's count pulses, later still
  const char* says;
};

class SlowChipOrLateHost : public UsbSender, public testing::WithParamInterface<Slowness> {};

TEST_P(SlowChipOrLateHost, IsToldApart) {
  script.elapsedPercent = 120;
  script.pieces = [](const std::vector<std::uint8_t>& stream) {
    std::vector<PieceTaken> taken;
    bool extra = false;
    for (const auto& [offset, startNs] : PieceStarts(stream)) {
      const bool inHour = !extra && startNs > 2'500'000'000 && startNs < 4'000'000'000;
      extra = extra || inHour;
      taken.push_back({offset, startNs * 12 / 10 + (inHour ? GetParam().hourPieceExtraNs : 0)});
    }
    return taken;
  };
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitTimingDisturbed);
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowChipOrLateHost,
    testing::Values(
        Slowness{"SlowChip", 0, "The chip ran slower than its clock should, though the host fed it in time"},
        Slowness{"LateHost", 3'000'000'000, "The adapter may have run short of commands or on another clock"}),
    [](const testing::TestParamInfo<Slowness>& info) { return std::string(info.param.name); });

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

// A line the wiring holds for part of the run, anywhere in it, is found at
// the end of the first phase it spoils, named with the line, status 1.
struct HeldLine {
  const char* name;
  std::size_t from, to;  // the phases it is held for, the last excluded
  std::uint8_t low;      // the lines held low
  const char* says;
};

class HeldMidRun : public UsbSender, public testing::WithParamInterface<HeldLine> {};

TEST_P(HeldMidRun, IsFoundAtThePhaseItSpoils) {
  script.pins = [](std::size_t phase, std::uint8_t driven) {
    return phase >= GetParam().from && phase < GetParam().to ? static_cast<std::uint8_t>(driven & ~GetParam().low)
                                                             : driven;
  };
  EXPECT_EQ(Run(With({"--port", "usb"})), kExitNotSent);
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("by what is wired to it. Check the wiring and program the device again."), std::string::npos)
      << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldMidRun,
    testing::Values(
        HeldLine{"AtTheStart", 0, 1, 0x01,
                 "usb:H1 read back 0xfa at the end of the level of lead-in's separator lead-in pulse where 0xfb was "
                 "driven: D0 held low"},
        HeldLine{"ForAWhileMidRun", 40, 45, 0x80,
                 "usb:H1 read back 0x7d at the end of the level of minute's count pulse 4 where 0xfd was driven: D7 "
                 "held low"},
        HeldLine{"AtTheEnd", 73, 74, 0x01,
                 "usb:H1 read back 0xfe at the end of the rest after minute's count pulse 20 where 0xff was driven: D0 "
                 "held low"}),
    [](const testing::TestParamInfo<HeldLine>& info) { return std::string(info.param.name); });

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
