#include "sender/UsbSend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "sender/ProgressLine.h"
#include "process/StopSignal.h"
#include "usb_adapter/UsbAdapters.h"
#include "usb_adapter/MpsseStream.h"
#include "programming/ProgramDevice.h"
#include "waveform/PulseTiming.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"

namespace {

// Port number a USB run's writes carry in its trace: it has no I/O address.
constexpr std::int32_t kUsbTracePort = 0;
// How long past the stream's own length a run may take before the adapter
// is given up on: the USB transfers' start and the reply's way back take
// milliseconds.
constexpr std::int64_t kGiveUpSlackNs = 10'000'000'000;

std::string Seconds(std::int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(ns) / 1e9);
  return text;
}

// The read-back's arrival against the stream's length on the chip: a run
// whose chip ran short of commands (the host fell behind) or ran on another
// clock takes longer or shorter than its stream says.
bool CheckTotal(const SendRequest& request, std::int64_t expectedNs, const MpssePlayed& played,
                const std::vector<FramePulse>& frame, const Recording& recording, SendContext& context) {
  const std::int64_t offNs = played.elapsedNs - expectedNs;
  const double offPercent = 100.0 * static_cast<double>(offNs) / static_cast<double>(expectedNs);
  const bool disturbed = std::abs(offPercent) > request.tolerancePercent;
  const std::string summary = "the chip's read-back came " + Seconds(played.elapsedNs) +
                              " after the stream was handed over; the stream lasts " + Seconds(expectedNs) +
                              " on the chip (" + (offNs >= 0 ? "+" : "") + Seconds(offNs) +
                              ": the transfers' start and the reply's way back)";
  if (request.timing) {
    std::ostream& table = request.OutputsToStandardOutput() ? context.err : context.out;
    table << "Each pulse as the adapter's chip times it:\n"
          << FormatTimingTable(frame, recording.stampsNs) << "Read-back: " << summary << ", " << played.transfers
          << " transfers.\n";
  }
  if (disturbed)
    context.err << "tarvolin-send: The run's timing was disturbed: " << summary << ", more than "
                << request.tolerancePercent
                << " % off. The adapter may have run short of commands or on another clock; program the device "
                   "again.\n";
  return disturbed;
}

}  // namespace

int RunUsbSend(const SendRequest& request, Outputs& outputs, SendContext& context) {
  const Result<UsbAdapterChoice> choice = ParseUsbPortName(request.portName);
  if (!choice.ok()) {
    context.err << "tarvolin-send: --port: " << choice.error() << ". Nothing was sent.\n";
    return kExitUsage;
  }

  // The run into a command stream, with the chip's times as its stamps.
  Recording recording;
  recording.portLabel = request.portName;
  recording.chipTimes = true;
  MpsseStream stream(request.picosecondsPerIteration);
  RecordingPort port(recording.trace, &stream);
  RecordingWaiter wait(recording.trace, &stream);
  const RunReport built = ProgramDevice(request.settings, kUsbTracePort, port, wait, stream);
  if (!built.Sent()) {
    context.err << "tarvolin-send: " << built.message << "\n";
    return kExitNotSent;
  }
  recording.stampsNs = built.writeStampsNs;
  if (request.kind == RunKind::Dry) return PutOutputs(outputs, request, recording, false, context);

  IgnoreBrokenPipes();
  const Result<ChosenAdapter> chosen = ChooseAdapter(choice.value(), context.listUsbAdapters());
  if (!chosen.ok()) {
    context.err << "tarvolin-send: --port: " << chosen.error() << ". Nothing was sent.\n";
    return kExitNotSent;
  }
  recording.portLabel = UsbPortName(chosen.value().adapter, chosen.value().channel);
  StopOnSignals stopOnSignals;
  MpsseLinkOpening link = context.openMpsse(chosen.value());
  if (!link.ok()) {
    context.err << "tarvolin-send: --port: " << link.error() << ". Nothing was sent.\n";
    return kExitNotSent;
  }
  if (!request.quiet)
    context.err << "tarvolin-send: " << stream.Bytes().size() << " bytes of commands to " << recording.portLabel
                << ", timed by its chip: " << Seconds(stream.NowNs()) << ".\n";

  const std::int64_t expectedNs = stream.NowNs();
  const std::vector<FramePulse> frame = BuildFrame(request.settings);
  // A stop asked for while the adapter was being set up sends none of the run.
  Result<MpssePlayed> played = MpssePlayed{true};
  if (StopOnSignals::Received() == 0) {
    // The chip's progress, from the time since the stream went out and the
    // writes' chip times, looked at whenever the link looks for a stop.
    std::optional<ProgressLine> progress;
    if (!request.quiet && context.errIsTerminal) progress.emplace(frame, request.settings.DelayFactor, context.err);
    SystemClock systemClock;
    MonotonicClock& clock = context.clock ? *context.clock : systemClock;
    const std::int64_t startNs = clock.NowNs();
    const std::vector<std::int64_t>& stamps = recording.stampsNs;
    played = link.value()->Play(
        stream.Bytes(),
        [&] {
          if (progress) {
            const auto written = std::upper_bound(stamps.begin(), stamps.end(), clock.NowNs() - startNs);
            progress->Reached(static_cast<std::size_t>(written - stamps.begin()) / 2);
          }
          return StopOnSignals::Received() != 0;
        },
        2 * expectedNs + kGiveUpSlackNs);
  }
  if (!played.ok()) {
    // As on a parallel port: the closing level, tried once, where the adapter still answers.
    (void)link.value()->Abandon(std::vector<std::uint8_t>{kClosingLevel});
    context.err << "tarvolin-send: " << played.error()
                << ". The device got an incomplete run and must be programmed again.\n";
    return kExitNotSent;
  }
  if (played.value().stopped) {
    const Result<void> rested = link.value()->Abandon(std::vector<std::uint8_t>{kRestLevel, kClosingLevel});
    context.err << "tarvolin-send: Stopped: the device got an incomplete run and should be programmed again.\n";
    if (!rested.ok()) context.err << "tarvolin-send: " << rested.error() << ".\n";
    return kExitSignalBase + StopOnSignals::Received();
  }
  if (played.value().readBack != kClosingLevel) {
    char level[8];
    std::snprintf(level, sizeof level, "0x%02x", played.value().readBack);
    context.err << "tarvolin-send: " << recording.portLabel << " read back " << level
                << " at the run's end where the closing level 0x00 should stand: a data line is held by what is "
                   "wired to it. Check the wiring and program the device again.\n";
    return kExitNotSent;
  }
  const bool disturbed = CheckTotal(request, expectedNs, played.value(), frame, recording, context);
  return PutOutputs(outputs, request, recording, disturbed, context);
}
