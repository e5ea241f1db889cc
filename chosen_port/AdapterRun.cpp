#include "chosen_port/AdapterRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "port/PortSelection.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"

namespace {

// How long past the stream's own length a run may take before the adapter
// is given up on: the USB transfers' start and the reply's way back take
// milliseconds.
constexpr std::int64_t kGiveUpSlackNs = 10'000'000'000;

}  // namespace

std::string Seconds(std::int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(ns) / 1e9);
  return text;
}

Result<void> BuildAdapterStream(const std::vector<FramePulse>& frame, std::int32_t delayFactor, AdapterStream& built,
                                Trace* record) {
  Trace unrecorded;
  RecordingPort port(record ? *record : unrecorded, &built.stream);
  RecordingWaiter wait(record ? *record : unrecorded, &built.stream);
  const RunReport report = ProgramDevice(frame, delayFactor, kUsbTracePort, port, wait, built.stream);
  if (!report.Sent()) return Result<void>::Failure(report.message);
  built.stampsNs = report.writeStampsNs;
  return Result<void>::Done();
}

Result<OpenedAdapter> OpenAdapter(const ChosenAdapter& chosen, const MpsseOpener& open) {
  MpsseLinkOpening link = open(chosen);
  if (!link.ok()) return Result<OpenedAdapter>::Failure(link.error());
  return OpenedAdapter{UsbPortName(chosen.adapter, chosen.channel), std::move(link).value()};
}

AdapterPlay PlayOnAdapter(MpsseLink& link, AdapterStream& built, const std::string& portName, RunObserver& observer,
                          MonotonicClock& clock) {
  AdapterPlay result;
  const std::int64_t expectedNs = built.LengthNs();
  // A stop asked for while the adapter was being set up sends none of the run.
  Result<MpssePlayed> played = MpssePlayed{true};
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
    (void)link.Abandon(std::vector<std::uint8_t>{kClosingLevel});
    result.outcome = RunReport::Outcome::WriteFailed;
    result.messages.push_back(played.error() + ". The device got an incomplete run and must be programmed again.");
    return result;
  }
  if (played.value().stopped) {
    const Result<void> rested = link.Abandon(std::vector<std::uint8_t>{kRestLevel, kClosingLevel});
    result.outcome = RunReport::Outcome::Stopped;
    result.messages.emplace_back("Stopped: the device got an incomplete run and should be programmed again.");
    if (!rested.ok()) result.messages.push_back(rested.error() + ".");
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
// another clock takes longer or shorter than its stream says.
AdapterTiming CheckAdapterTiming(std::int64_t expectedNs, const MpssePlayed& played, double tolerancePercent) {
  const std::int64_t offNs = played.elapsedNs - expectedNs;
  const double offPercent = 100.0 * static_cast<double>(offNs) / static_cast<double>(expectedNs);
  return {std::abs(offPercent) > tolerancePercent,
          "the chip's read-back came " + Seconds(played.elapsedNs) +
              " after the stream was handed over; the stream lasts " + Seconds(expectedNs) + " on the chip (" +
              (offNs >= 0 ? "+" : "") + Seconds(offNs) + ": the transfers' start and the reply's way back)"};
}

std::string AdapterDisturbedMessage(const AdapterTiming& timing, double tolerancePercent) {
  std::ostringstream text;
  text << "The run's timing was disturbed: " << timing.summary << ", more than " << tolerancePercent
       << " % off. The adapter may have run short of commands or on another clock; program the device again.";
  return text.str();
}

AdapterRunOutcome RunOnAdapter(const std::vector<FramePulse>& frame, std::int32_t delayFactor,
                               std::int64_t picosecondsPerIteration, const UsbAdapterChoice& choice,
                               const std::vector<UsbAdapter>& adapters, const MpsseOpener& open, RunObserver& observer,
                               MonotonicClock& clock, double tolerancePercent) {
  AdapterRunOutcome outcome;
  AdapterStream built(picosecondsPerIteration);
  if (const Result<void> made = BuildAdapterStream(frame, delayFactor, built); !made.ok()) {
    outcome.error = made.error();
    return outcome;
  }
  const Result<ChosenAdapter> chosen = ChooseAdapter(choice, adapters);
  if (!chosen.ok()) {
    outcome.error = chosen.error() + ". " + kNothingSent;
    return outcome;
  }
  Result<OpenedAdapter> opened = OpenAdapter(chosen.value(), open);
  if (!opened.ok()) {
    outcome.error = opened.error() + ". " + kNothingSent;
    return outcome;
  }
  const AdapterPlay play = PlayOnAdapter(*opened.value().link, built, opened.value().portName, observer, clock);
  outcome.outcome = play.outcome;
  for (const std::string& message : play.messages) outcome.error += (outcome.error.empty() ? "" : " ") + message;
  if (play.outcome != RunReport::Outcome::Sent) return outcome;
  const AdapterTiming timing = CheckAdapterTiming(built.LengthNs(), play.played, tolerancePercent);
  if (timing.disturbed) outcome.warning = AdapterDisturbedMessage(timing, tolerancePercent);
  return outcome;
}
