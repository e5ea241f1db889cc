#include <optional>

#include "chosen_port/AdapterRun.h"
#include "process/ExitStatus.h"
#include "process/StopSignal.h"
#include "sender/RunWatch.h"
#include "sender/Say.h"
#include "sender/SignalText.h"
#include "sender/WireRun.h"
#include "waveform/PulseTiming.h"

namespace {

// The run as one MPSSE command stream, timed by the chip, its outputs
// showing the chip's times.
class UsbRun final : public WireRun {
 public:
  UsbRun(const SendRequest& request, const std::vector<FramePulse>& frame, SendContext& context)
      : request_(request), frame_(frame), context_(context), built_(request.picosecondsPerIteration) {}

  std::optional<int> Open(Recording& recording) override;
  std::optional<int> Play(Recording& recording, const std::function<void()>& held) override;
  bool Disturbed(const Recording& recording) override;

 private:
  const SendRequest& request_;
  const std::vector<FramePulse>& frame_;
  SendContext& context_;
  AdapterStream built_;
  std::optional<StopOnSignals> stopOnSignals_;
  std::optional<OpenedAdapter> adapter_;
  std::optional<MpssePlayed> played_;
};

std::optional<int> UsbRun::Open(Recording& recording) {
  // The run into a command stream, with the chip's times as its stamps.
  recording.portLabel = request_.port.text;
  recording.stamps = Recording::Stamps::ChipTimes;
  if (const Result<void> built = BuildAdapterStream(frame_, request_.settings.DelayFactor, built_, &recording.trace);
      !built.ok()) {
    SaySentence(context_.err, built.error());
    return kExitNotSent;
  }
  recording.stampsNs = built_.stampsNs;
  if (request_.kind == RunKind::Dry) return std::nullopt;

  IgnoreBrokenPipes();
  const Result<ChosenAdapter> chosen =
      ChooseAdapter(std::get<UsbAdapterChoice>(request_.port.port), context_.listUsbAdapters());
  if (!chosen.ok()) {
    Say(context_.err, "--port: ", chosen.error(), ". ", kNothingSent);
    return kExitNotSent;
  }
  recording.portLabel = UsbPortName(chosen.value().adapter, chosen.value().channel);
  // Said before the adapter is opened: a terminal that takes no output
  // (Ctrl-S) must never hold an adapter driving the lines.
  if (!request_.quiet)
    Say(context_.err, built_.stream.Bytes().size(), " bytes of commands to ", recording.portLabel,
        ", timed by its chip: ", Seconds(built_.LengthNs()), ".");
  stopOnSignals_.emplace();
  Result<OpenedAdapter> opened = OpenAdapter(chosen.value(), context_.openMpsse);
  if (!opened.ok()) {
    Say(context_.err, "--port: ", opened.error(), ". ", kNothingSent);
    return kExitNotSent;
  }
  adapter_.emplace(std::move(opened).value());
  return std::nullopt;
}

std::optional<int> UsbRun::Play(Recording& recording, const std::function<void()>& held) {
  if (request_.kind == RunKind::Dry) return std::nullopt;
  held();
  // The chip's progress on a terminal, from the time since the stream went
  // out and the writes' chip times, looked at whenever the link looks for a stop.
  const bool showProgress = !request_.quiet && context_.errIsTerminal;
  RunWatch watch(frame_, request_.settings.DelayFactor, showProgress ? &context_.err : nullptr);
  SystemClock systemClock;
  const AdapterPlay play = PlayOnAdapter(frame_, *adapter_->link, built_, recording.portLabel, watch.Progress(),
                                         context_.clock ? *context_.clock : systemClock);
  // A stop is said with the signal that made it.
  if (play.stopped) Say(context_.err, "Stopped by ", SignalText(StopOnSignals::Received()), ": ", kIncompleteRun, ".");
  for (const std::string& message : play.messages) Say(context_.err, message);
  switch (play.outcome) {
    case RunReport::Outcome::Sent: played_ = play.played; return std::nullopt;
    case RunReport::Outcome::Stopped: return kExitSignalBase + StopOnSignals::Received();
    case RunReport::Outcome::Refused:
    case RunReport::Outcome::WriteFailed: break;
  }
  return kExitNotSent;
}

// The read-back's arrival against the stream's length on the chip.
bool UsbRun::Disturbed(const Recording& recording) {
  if (!played_) return false;  // a dry run: nothing played
  const AdapterTiming timing = CheckAdapterTiming(frame_, built_, *played_, request_.tolerancePercent);
  if (request_.timing) {
    std::ostream& table = request_.OutputsToStandardOutput() ? context_.err : context_.out;
    table << "Each pulse as the adapter's chip times it:\n"
          << FormatTimingTable(frame_, recording.stampsNs) << "Read-back: " << timing.summary << ", "
          << played_->transfers << " transfers.\n"
          << "Transfers: " << played_->pieces.size() << " pieces, "
          << (timing.latePieces == 0
                  ? "each on the chip at least " + Seconds(-timing.worstLateNs) + " before the chip could reach it"
                  : std::to_string(timing.latePieces) + " perhaps after the chip reached it, the latest by up to " +
                        Seconds(timing.worstLateNs) + "; the read-back bounds any wait of the chip to " +
                        Seconds(timing.waitBoundNs) + " (its lateness less the bus's round trip, " +
                        Seconds(played_->roundTripNs) + ")")
          << ".\n";
  }
  if (timing.Disturbed()) Say(context_.err, AdapterDisturbedMessage(timing, request_.tolerancePercent));
  return timing.Disturbed();
}

}  // namespace

std::unique_ptr<WireRun> UsbAdapterRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                       SendContext& context) {
  return std::make_unique<UsbRun>(request, frame, context);
}
