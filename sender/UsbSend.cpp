#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "port/PortSelection.h"
#include "process/ExitStatus.h"
#include "process/StopSignal.h"
#include "programming/ProgramDevice.h"
#include "sender/ProgressLine.h"
#include "sender/Say.h"
#include "sender/WireRun.h"
#include "usb_adapter/MpsseStream.h"
#include "usb_adapter/UsbAdapters.h"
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

// The run as one MPSSE command stream, timed by the chip, its outputs
// showing the chip's times.
class UsbRun final : public WireRun {
 public:
  UsbRun(const SendRequest& request, const std::vector<FramePulse>& frame, SendContext& context)
      : request_(request), frame_(frame), context_(context), stream_(request.picosecondsPerIteration) {}

  std::optional<int> Open(Recording& recording) override;
  std::optional<int> Play(Recording& recording) override;
  bool Disturbed(const Recording& recording) override;

 private:
  const SendRequest& request_;
  const std::vector<FramePulse>& frame_;
  SendContext& context_;
  MpsseStream stream_;
  std::optional<StopOnSignals> stopOnSignals_;
  MpsseLinkOpening link_ = MpsseLinkOpening::Failure("the adapter was never opened");
  std::int64_t expectedNs_ = 0;  // the stream's length on the chip
  std::optional<MpssePlayed> played_;
};

std::optional<int> UsbRun::Open(Recording& recording) {
  // The run into a command stream, with the chip's times as its stamps.
  recording.portLabel = request_.port.text;
  recording.chipTimes = true;
  RecordingPort port(recording.trace, &stream_);
  RecordingWaiter wait(recording.trace, &stream_);
  const RunReport built = ProgramDevice(frame_, request_.settings.DelayFactor, kUsbTracePort, port, wait, stream_);
  if (!built.Sent()) {
    Say(context_.err, built.message);
    return kExitNotSent;
  }
  recording.stampsNs = built.writeStampsNs;
  expectedNs_ = stream_.NowNs();
  if (request_.kind == RunKind::Dry) return std::nullopt;

  IgnoreBrokenPipes();
  const Result<ChosenAdapter> chosen =
      ChooseAdapter(std::get<UsbAdapterChoice>(request_.port.port), context_.listUsbAdapters());
  if (!chosen.ok()) {
    Say(context_.err, "--port: ", chosen.error(), ". ", kNothingSent);
    return kExitNotSent;
  }
  recording.portLabel = UsbPortName(chosen.value().adapter, chosen.value().channel);
  stopOnSignals_.emplace();
  link_ = context_.openMpsse(chosen.value());
  if (!link_.ok()) {
    Say(context_.err, "--port: ", link_.error(), ". ", kNothingSent);
    return kExitNotSent;
  }
  if (!request_.quiet)
    Say(context_.err, stream_.Bytes().size(), " bytes of commands to ", recording.portLabel,
        ", timed by its chip: ", Seconds(expectedNs_), ".");
  return std::nullopt;
}

std::optional<int> UsbRun::Play(Recording& recording) {
  if (request_.kind == RunKind::Dry) return std::nullopt;
  // A stop asked for while the adapter was being set up sends none of the run.
  Result<MpssePlayed> played = MpssePlayed{true};
  if (StopOnSignals::Received() == 0) {
    // The chip's progress, from the time since the stream went out and the
    // writes' chip times, looked at whenever the link looks for a stop.
    std::optional<ProgressLine> progress;
    if (!request_.quiet && context_.errIsTerminal)
      progress.emplace(frame_, request_.settings.DelayFactor, context_.err);
    SystemClock systemClock;
    MonotonicClock& clock = context_.clock ? *context_.clock : systemClock;
    const std::int64_t startNs = clock.NowNs();
    const std::vector<std::int64_t>& stamps = recording.stampsNs;
    played = link_.value()->Play(
        stream_.Bytes(),
        [&] {
          if (progress) {
            const auto written = std::upper_bound(stamps.begin(), stamps.end(), clock.NowNs() - startNs);
            progress->Reached(static_cast<std::size_t>(written - stamps.begin()) / 2);
          }
          return StopOnSignals::Received() != 0;
        },
        2 * expectedNs_ + kGiveUpSlackNs);
  }
  if (!played.ok()) {
    // As on a parallel port: the closing level, tried once, where the adapter still answers.
    (void)link_.value()->Abandon(std::vector<std::uint8_t>{kClosingLevel});
    Say(context_.err, played.error(), ". The device got an incomplete run and must be programmed again.");
    return kExitNotSent;
  }
  if (played.value().stopped) {
    const Result<void> rested = link_.value()->Abandon(std::vector<std::uint8_t>{kRestLevel, kClosingLevel});
    Say(context_.err, "Stopped: the device got an incomplete run and should be programmed again.");
    if (!rested.ok()) Say(context_.err, rested.error(), ".");
    return kExitSignalBase + StopOnSignals::Received();
  }
  if (played.value().readBack != kClosingLevel) {
    const std::string level = HexLevel(played.value().readBack);
    Say(context_.err, recording.portLabel, " read back ", level, " at the run's end where the closing level ",
        HexLevel(kClosingLevel),
        " should stand: a data line is held by what is wired to it. Check the wiring and program the device again.");
    return kExitNotSent;
  }
  played_ = played.value();
  return std::nullopt;
}

// The read-back's arrival against the stream's length on the chip: a run
// whose chip ran short of commands (the host fell behind) or ran on another
// clock takes longer or shorter than its stream says.
bool UsbRun::Disturbed(const Recording& recording) {
  if (!played_) return false;  // a dry run: nothing played
  const std::int64_t offNs = played_->elapsedNs - expectedNs_;
  const double offPercent = 100.0 * static_cast<double>(offNs) / static_cast<double>(expectedNs_);
  const bool disturbed = std::abs(offPercent) > request_.tolerancePercent;
  const std::string summary = "the chip's read-back came " + Seconds(played_->elapsedNs) +
                              " after the stream was handed over; the stream lasts " + Seconds(expectedNs_) +
                              " on the chip (" + (offNs >= 0 ? "+" : "") + Seconds(offNs) +
                              ": the transfers' start and the reply's way back)";
  if (request_.timing) {
    std::ostream& table = request_.OutputsToStandardOutput() ? context_.err : context_.out;
    table << "Each pulse as the adapter's chip times it:\n"
          << FormatTimingTable(frame_, recording.stampsNs) << "Read-back: " << summary << ", " << played_->transfers
          << " transfers.\n";
  }
  if (disturbed)
    Say(context_.err, "The run's timing was disturbed: ", summary, ", more than ", request_.tolerancePercent,
        " % off. The adapter may have run short of commands or on another clock; program the device again.");
  return disturbed;
}

}  // namespace

std::unique_ptr<WireRun> UsbAdapterRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                       SendContext& context) {
  return std::make_unique<UsbRun>(request, frame, context);
}
