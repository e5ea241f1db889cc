#include "chosen_port/AdapterRun.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <iterator>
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

// A run whose chip ran short of commands (the host fell behind) or ran on
// another clock takes longer or shorter than its stream says; a piece that
// reached the chip after the chip needed it shows where.
AdapterTiming CheckAdapterTiming(const std::vector<FramePulse>& frame, AdapterStream& built, const MpssePlayed& played,
                                 double tolerancePercent) {
  const std::int64_t expectedNs = built.LengthNs();
  const std::int64_t offNs = played.elapsedNs - expectedNs;
  const double offPercent = 100.0 * static_cast<double>(offNs) / static_cast<double>(expectedNs);
  AdapterTiming timing;
  timing.lengthOff = std::abs(offPercent) > tolerancePercent;
  timing.summary = "the chip's read-back came " + Seconds(played.elapsedNs) +
                   " after the stream was handed over; the stream lasts " + Seconds(expectedNs) + " on the chip (" +
                   (offNs >= 0 ? "+" : "") + Seconds(offNs) + ": the transfers' start and the reply's way back)";
  // A chip that waits for data ends its stream that much later, and the
  // read-back comes after the stream's end and the bus's way there and
  // back: no wait was longer than the read-back was late past that round
  // trip. A piece seen late while the read-back was not (the program paused
  // while the chip played on) let the chip wait no longer.
  timing.waitBoundNs = std::max<std::int64_t>(0, offNs - played.roundTripNs);

  // Each piece against the chip time of its first command: a piece the chip
  // may have reached before it held it let the chip wait, in the phase then
  // in progress, for up to the difference, and never longer than the bound.
  const std::vector<std::int64_t>& stamps = built.stampsNs;
  std::optional<std::int64_t> worstLateNs;
  std::int64_t worstWaitNs = 0;  // the longest the chip may have waited past a phase's tolerance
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
    const std::int64_t waitedNs = std::min(lateNs, timing.waitBoundNs);
    if (waitedNs <= 0) continue;
    // A wait within the phase's tolerance does not disturb it.
    const std::int64_t phaseNs = stamps[phase + 1] - stamps[phase];
    const double share = 100.0 * static_cast<double>(waitedNs) / static_cast<double>(phaseNs);
    if (share <= tolerancePercent || waitedNs <= worstWaitNs) continue;
    worstWaitNs = waitedNs;
    timing.stall = "the chip may have waited for the host's data for up to " +
                   fmt::format("{:.3f} ms", static_cast<double>(waitedNs) / 1e6) + " in " + PhaseName(frame, phase) +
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
  text << "The run's timing was disturbed: ";
  if (!timing.stall.empty()) text << timing.stall << (timing.lengthOff ? "; " : "");
  if (timing.lengthOff) text << timing.summary << ", more than " << tolerancePercent << " % off";
  if (!timing.lengthOff)
    text << ". The host fed the adapter too late";
  else if (timing.chipSlow)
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
