#include "wires/AdapterRun.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>

#include "base/Capitalized.h"
#include "base/HexText.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"
#include "waveform/TimingCheck.h"

namespace {

// How long past the stream's own length a run may take before the adapter
// is given up on: the USB transfers' start and the reply's way back take
// milliseconds.
constexpr std::int64_t kGiveUpSlackNs = 10'000'000'000;

// The most a piece's completion may trail the chip's taking it on a bus
// that works: a few microframes, and the host's turn to look.
constexpr double kReplyWayNs = 2'000'000;

// How much later than an even spread a slow chip may reach a piece.
constexpr double kUnevenCommands = 1.5;

}  // namespace

namespace {

// "D2 held low and D5 held high": the lines that read back otherwise than driven.
std::string LinesHeld(std::uint8_t driven, std::uint8_t read) {
  std::string text;
  for (int line = 0; line < 8; ++line) {
    const int bit = 1 << line;
    if ((driven & bit) == (read & bit)) continue;
    text += (text.empty() ? "" : " and ") + fmt::format("D{} held {}", line, read & bit ? "high" : "low");
  }
  return text;
}

}  // namespace

std::string Seconds(std::int64_t ns) { return fmt::format("{:.6f} s", static_cast<double>(ns) / 1e9); }

Result<void> BuildAdapterStream(const std::vector<FramePulse>& frame, std::int32_t delayFactor, AdapterStream& built,
                                Trace* record) {
  Trace unrecorded;
  RecordingPort port(record ? *record : unrecorded, &built.stream);
  RecordingWaiter wait(record ? *record : unrecorded, &built.stream);
  const RunReport report = ProgramDevice(frame, delayFactor, kUsbTracePort, port, wait, built.stream);
  if (!report.Sent()) return Result<void>::Failure(report.message);
  built.stampsNs = report.writeStampsNs;
  built.delayFactor = delayFactor;
  return Result<void>::Done();
}

StopCommands StopSequence(const AdapterStream& built) {
  MpsseStream stop(built.stream.PicosecondsPerIteration());
  (void)PlayStop(stop, kUsbTracePort, stop, built.delayFactor);  // a stream takes every write
  return {stop.Bytes(), stop.NowNs()};
}

Result<OpenedAdapter> OpenAdapter(const ChosenAdapter& chosen, const MpsseOpener& open) {
  MpsseLinkOpening link = open(chosen);
  if (!link.ok()) return Result<OpenedAdapter>::Failure(link.error());
  return OpenedAdapter{UsbPortName(chosen.adapter, chosen.channel), std::move(link).value()};
}

AdapterPlay PlayOnAdapter(const std::vector<FramePulse>& frame, MpsseLink& link, AdapterStream& built,
                          const std::string& portName, RunObserver& observer, MonotonicClock& clock) {
  AdapterPlay result;
  const std::int64_t expectedNs = built.LengthNs();
  // A stop asked for while the adapter was being set up sends none of the run.
  MpssePlayed stoppedFirst;
  stoppedFirst.stopped = true;
  Result<MpssePlayed> played = stoppedFirst;
  if (observer.Continue(0)) {
    const std::int64_t startNs = clock.NowNs();
    const std::vector<std::int64_t>& stamps = built.stampsNs;
    played = link.Play(
        built.stream.Bytes(),
        [&] {
          const auto written = std::upper_bound(stamps.begin(), stamps.end(), clock.NowNs() - startNs);
          return !observer.Continue(static_cast<std::size_t>(written - stamps.begin()) / 2);
        },
        2 * expectedNs + kGiveUpSlackNs);
  }
  if (!played.ok()) {
    // As on a parallel port: the closing level, tried once, where the adapter still answers.
    MpsseStream closing(built.stream.PicosecondsPerIteration());
    (void)closing.WriteByte(kUsbTracePort, kClosingLevel);
    const Result<std::uint8_t> closed = link.Abandon(closing.Bytes(), 0);
    result.outcome = RunReport::Outcome::WriteFailed;
    result.messages.push_back(Capitalized(played.error()) +
                              ". The device got an incomplete run and must be programmed again.");
    // Above all a transfer that would not cancel, which may still reach the chip.
    if (!closed.ok()) result.messages.push_back(Capitalized(closed.error()) + ".");
    return result;
  }
  if (played.value().stopped) {
    const StopCommands stop = StopSequence(built);
    const Result<std::uint8_t> rested = link.Abandon(stop.bytes, stop.lengthNs);
    result.outcome = RunReport::Outcome::Stopped;
    result.stopped = true;
    // A stop that cannot be seen to end at the closing level is no stop.
    if (!rested.ok()) {
      result.outcome = RunReport::Outcome::WriteFailed;
      result.messages.push_back(Capitalized(rested.error()) + ".");
    } else if (rested.value() != kClosingLevel) {
      result.outcome = RunReport::Outcome::WriteFailed;
      result.messages.push_back(portName + " read back " + HexLevel(rested.value()) +
                                " after the stop where the closing level " + HexLevel(kClosingLevel) +
                                " should stand: check the wiring.");
    }
    return result;
  }
  // Each phase's end read back against the level it drove: a line the
  // wiring held for part of the run shows where.
  const std::vector<std::uint8_t>& levels = built.stream.Levels();
  const std::vector<std::uint8_t>& samples = played.value().samples;
  if (samples.size() + 1 != levels.size()) {
    result.outcome = RunReport::Outcome::WriteFailed;
    result.messages.push_back(portName + " read back " + std::to_string(samples.size()) + " phases of the run's " +
                              std::to_string(levels.size() - 1) + ": program the device again.");
    return result;
  }
  for (std::size_t phase = 0; phase < samples.size(); ++phase) {
    if (samples[phase] == levels[phase]) continue;
    result.outcome = RunReport::Outcome::WriteFailed;
    result.messages.push_back(portName + " read back " + HexLevel(samples[phase]) + " at the end of " +
                              PhaseName(frame, phase) + " where " + HexLevel(levels[phase]) +
                              " was driven: " + LinesHeld(levels[phase], samples[phase]) +
                              " by what is wired to it. Check the wiring and program the device again.");
    return result;
  }
  if (played.value().readBack != kClosingLevel) {
    result.outcome = RunReport::Outcome::WriteFailed;
    result.messages.push_back(portName + " read back " + HexLevel(played.value().readBack) +
                              " at the run's end where the closing level " + HexLevel(kClosingLevel) +
                              " should stand: a data line is held by what is wired to it. Check the wiring and "
                              "program the device again.");
    return result;
  }
  result.played = played.value();
  return result;
}

namespace {

// Each of the chip's replies, the readings of the lines and the read-back
// last: how late the host held it against the chip time of its read, past
// the bus's round trip (counting the stream's own way there). The chip
// sends a reply once it has run every command before it, so the lateness
// holds every wait for data and every slowness of the chip's up to there,
// and whatever the host itself took to read it. A sample whose arrival the
// link did not stamp was in the host's hands by the read-back's.
struct ChipReply {
  std::int64_t reachNs;
  std::int64_t lateNs;
};
std::vector<ChipReply> RepliesOf(AdapterStream& built, const MpssePlayed& played) {
  const std::vector<std::size_t>& reads = built.stream.ReadStarts();
  std::vector<ChipReply> replies;
  auto add = [&](std::size_t offset, std::int64_t arrivedNs) {
    const std::int64_t reachNs = MpsseStream::CyclesToNs(built.stream.CyclesAt(offset));
    replies.push_back({reachNs, arrivedNs - reachNs - played.roundTripNs});
  };
  const bool stamped = played.samplesNs.size() == reads.size();
  for (std::size_t i = 0; i < reads.size(); ++i) add(reads[i], stamped ? played.samplesNs[i] : played.elapsedNs);
  add(built.stream.Bytes().size(), played.elapsedNs);
  return replies;
}

// No wait of the chip's for data before a reply can have been longer than
// the reply came late. A reply read late, by a busy or paused host, only
// loosens its own bound; so every wait before a reply is bounded by the
// least late of the replies from there on. Bound i holds for every wait
// before reply i (reading i ends phase i), and the last for every wait at all.
std::vector<std::int64_t> WaitBounds(const std::vector<ChipReply>& replies) {
  std::vector<std::int64_t> boundsNs(replies.size());
  std::int64_t least = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = replies.size(); i-- > 0;)
    boundsNs[i] = least = std::min(least, std::max<std::int64_t>(0, replies[i].lateNs));
  return boundsNs;
}

// How much slower than its clock the chip can have run, at most, in
// percent: a chip slow by some share sends every reply later by that share
// of its chip time, so the least share of the replies bounds it.
double SlowestPacePercent(const std::vector<ChipReply>& replies) {
  double least = std::numeric_limits<double>::infinity();
  for (const ChipReply& reply : replies)
    if (reply.reachNs > 0)
      least = std::min(least, 100.0 * static_cast<double>(reply.lateNs) / static_cast<double>(reply.reachNs));
  return least;
}

}  // namespace

// A run whose chip ran short of commands (the host fell behind) or ran on
// another clock takes longer or shorter than its stream says; a piece that
// reached the chip after the chip needed it shows where.
AdapterTiming CheckAdapterTiming(const std::vector<FramePulse>& frame, AdapterStream& built, const MpssePlayed& played,
                                 double tolerancePercent) {
  const std::int64_t expectedNs = built.LengthNs();
  const std::int64_t offNs = played.elapsedNs - expectedNs;
  const double offPercent = 100.0 * static_cast<double>(offNs) / static_cast<double>(expectedNs);
  AdapterTiming timing;
  // A read-back too soon proves a fast chip; one too late may be the
  // host's own lateness in reading it, so the replies before it say how
  // slow the chip can have been.
  timing.lengthOff = offPercent < -tolerancePercent;
  timing.summary = "the chip's read-back came " + Seconds(played.elapsedNs) +
                   " after the stream was handed over; the stream lasts " + Seconds(expectedNs) + " on the chip (" +
                   (offNs >= 0 ? "+" : "") + Seconds(offNs) + ": the transfers' start and the reply's way back)";
  const std::vector<ChipReply> replies = RepliesOf(built, played);
  const std::vector<std::int64_t> boundsNs = WaitBounds(replies);
  timing.lengthOff = timing.lengthOff || SlowestPacePercent(replies) > tolerancePercent;

  // Each piece against the chip time of its first command: a piece the chip
  // may have reached before it held it let the chip wait, in the phase then
  // in progress, for up to the difference, and never longer than the replies
  // after it allow. Waits in one phase add up, to at most the bound at the
  // last of them.
  const std::vector<std::int64_t>& stamps = built.stampsNs;
  const std::vector<std::size_t>& reads = built.stream.ReadStarts();
  std::optional<std::int64_t> worstLateNs;
  std::int64_t worstWaitNs = 0;  // the longest the chip may have waited past a phase's tolerance
  std::optional<std::size_t> phaseOfWaits;
  std::int64_t phaseWaitsNs = 0;
  for (const PieceTaken& piece : played.pieces) {
    if (piece.offset == 0) continue;  // the chip starts with it
    // The chip cannot reach the piece before this, counted from the stream's
    // handing over, however soon it started.
    const std::int64_t reachNs = MpsseStream::CyclesToNs(built.stream.CyclesAt(piece.offset));
    // Waiting there, the chip holds the level of the last write it set
    // before the piece: a wait before the first write, or past the closing
    // one, stretches nothing.
    const std::size_t sets = built.stream.SetsBefore(piece.offset);
    if (sets == 0 || sets >= stamps.size()) continue;
    const std::size_t phase = sets - 1;
    const std::int64_t lateNs = piece.doneNs - reachNs;
    if (lateNs > 0) ++timing.latePieces;
    if (!worstLateNs || lateNs > *worstLateNs) worstLateNs = lateNs;
    // The first reply the chip sent from at or after the piece's start.
    const auto replyAfter = std::lower_bound(reads.begin(), reads.end(), piece.offset);
    const std::int64_t boundNs = boundsNs[static_cast<std::size_t>(replyAfter - reads.begin())];
    const std::int64_t waitedNs = std::min(lateNs, boundNs);
    if (waitedNs <= 0) continue;
    timing.waitBoundNs = std::max(timing.waitBoundNs, waitedNs);
    if (phaseOfWaits != phase) phaseWaitsNs = 0;
    phaseOfWaits = phase;
    phaseWaitsNs = std::min(phaseWaitsNs + waitedNs, boundNs);
    // A wait within the phase's tolerance does not disturb it.
    const std::int64_t phaseNs = stamps[phase + 1] - stamps[phase];
    const double share = 100.0 * static_cast<double>(phaseWaitsNs) / static_cast<double>(phaseNs);
    if (share <= tolerancePercent || phaseWaitsNs <= worstWaitNs) continue;
    worstWaitNs = phaseWaitsNs;
    timing.stall = "the chip may have waited for the host's data for up to " +
                   fmt::format("{:.3f} ms", static_cast<double>(phaseWaitsNs) / 1e6) + " in " +
                   PhaseName(frame, phase) +
                   fmt::format(", {:.1f} % of its {:.3f} ms", share, static_cast<double>(phaseNs) / 1e6);
  }
  timing.worstLateNs = worstLateNs.value_or(0);
  // The chip, not the host, is to blame for a run too long in two cases.
  // Every wait for data shows in the pieces after it, later by as much: where
  // the latest piece accounts for less than half of the run's excess, the
  // chip spent the rest itself. And a chip slower than its clock says takes
  // every piece late in about the proportion of how far into the stream it
  // lies, having been fed all along (its commands are not spread evenly over
  // its time: half as much again is allowed).
  if (timing.lengthOff && offNs > 0) {
    const double slowness = static_cast<double>(offNs) / static_cast<double>(expectedNs);
    bool proportional = true;
    for (const PieceTaken& piece : played.pieces) {
      const std::int64_t reachNs = MpsseStream::CyclesToNs(built.stream.CyclesAt(piece.offset));
      const double allowedNs = static_cast<double>(reachNs) * slowness * kUnevenCommands + kReplyWayNs;
      if (static_cast<double>(piece.doneNs - reachNs) > allowedNs) proportional = false;
    }
    timing.chipSlow = proportional || 2 * std::min(timing.worstLateNs, offNs) < offNs;
  }
  if (timing.chipSlow) timing.stall.clear();
  return timing;
}

std::string AdapterDisturbedMessage(const AdapterTiming& timing, double tolerancePercent) {
  std::ostringstream text;
  // A stall is a bound, never a sighting: the host cannot tell a chip that
  // waited from its own lateness in seeing the pieces taken and the replies.
  if (!timing.lengthOff) {
    text << "The run's timing cannot be proven clean: " << timing.stall
         << ". A piece of the stream was seen on the chip only after the chip could have needed it, and no reply "
            "of the chip's came soon enough after it to rule the wait out: the host fed the adapter, or read its "
            "replies, too late; program the device again.";
    return text.str();
  }
  text << "The run's timing was disturbed: ";
  if (!timing.stall.empty()) text << timing.stall << "; ";
  text << timing.summary << ", more than " << tolerancePercent << " % off";
  if (timing.chipSlow)
    text << ". The chip ran slower than its clock should, though the host fed it in time: check the adapter";
  else
    text << ". The adapter may have run short of commands or on another clock";
  text << "; program the device again.";
  return text.str();
}

AdapterEnd RunOnAdapter(const std::vector<FramePulse>& frame, std::int32_t delayFactor, AdapterStream& built,
                        bool rehearsal, const UsbAdapterChoice& choice, const MpsseOpener& open, AdapterRunHost& host,
                        RunObserver& observer, MonotonicClock& clock, double tolerancePercent, Trace* record) {
  AdapterEnd end;
  if (const Result<void> made = BuildAdapterStream(frame, delayFactor, built, record); !made.ok()) {
    end.outcome.error = made.error();
    return end;
  }
  if (rehearsal) {
    end.outcome.outcome = RunReport::Outcome::Sent;
    return end;
  }
  const Result<ChosenAdapter> chosen = ChooseAdapter(choice, host.ListAdapters());
  if (!chosen.ok()) {
    end.portNotHad = true;
    end.outcome.error = chosen.error() + ". " + kNothingSent;
    return end;
  }
  end.portName = UsbPortName(chosen.value().adapter, chosen.value().channel);
  host.Chosen(built, end.portName);
  Result<OpenedAdapter> opened = OpenAdapter(chosen.value(), open);
  if (!opened.ok()) {
    end.portNotHad = true;
    end.outcome.error = opened.error() + ". " + kNothingSent;
    return end;
  }
  const AdapterPlay play = PlayOnAdapter(frame, *opened.value().link, built, end.portName, observer, clock);
  end.outcome.outcome = play.outcome;
  end.stopped = play.stopped;
  end.messages = play.messages;
  end.outcome.error = play.stopped ? kStoppedText : "";
  for (const std::string& message : play.messages)
    end.outcome.error += (end.outcome.error.empty() ? "" : " ") + message;
  if (play.outcome != RunReport::Outcome::Sent) return end;
  end.played = play.played;
  end.timing = CheckAdapterTiming(frame, built, play.played, tolerancePercent);
  if (end.timing->Disturbed()) end.outcome.warning = AdapterDisturbedMessage(*end.timing, tolerancePercent);
  return end;
}
