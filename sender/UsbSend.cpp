#include <optional>

#include "process/ExitStatus.h"
#include "process/StopSignal.h"
#include "sender/RunWatch.h"
#include "sender/Say.h"
#include "sender/SignalText.h"
#include "sender/WireRun.h"
#include "waveform/PulseTiming.h"
#include "wires/AdapterRun.h"

namespace {

// The run as one MPSSE command stream, timed by the chip, its outputs
// showing the chip's times.
class UsbRun final : public WireRun, private AdapterRunHost {
 public:
  UsbRun(const SendRequest& request, const std::vector<FramePulse>& frame, SendContext& context)
      : request_(request), frame_(frame), context_(context), built_(request.picosecondsPerIteration) {}

  std::optional<int> Open(Recording& recording) override;
  std::optional<int> Play(Recording& recording, const std::function<void()>& held) override;
  bool Disturbed(const Recording& recording) override;

 private:
  std::vector<UsbAdapter> ListAdapters() override;
  void Chosen(const AdapterStream& built, const std::string& portName) override;

  const SendRequest& request_;
  const std::vector<FramePulse>& frame_;
  SendContext& context_;
  AdapterStream built_;
  std::function<void()> held_;
  std::optional<AdapterEnd> end_;
};

std::optional<int> UsbRun::Open(Recording& recording) {
  recording.portLabel = request_.port.text;
  recording.stamps = Recording::Stamps::ChipTimes;
  return std::nullopt;
}

std::vector<UsbAdapter> UsbRun::ListAdapters() {
  IgnoreBrokenPipes();
  return context_.listUsbAdapters();
}

// Said before the adapter is opened: a terminal that takes no output
// (Ctrl-S) must never hold an adapter driving the lines.
void UsbRun::Chosen(const AdapterStream& built, const std::string& portName) {
  if (!request_.quiet)
    Say(context_.err, built.stream.Bytes().size(), " bytes of commands to ", portName,
        ", timed by its chip: ", Seconds(built_.LengthNs()), ".");
  held_();
}

std::optional<int> UsbRun::Play(Recording& recording, const std::function<void()>& held) {
  held_ = held;
  SystemClock systemClock;
  {
    // The chip's progress on a terminal, from the time since the stream went
    // out and the writes' chip times, looked at whenever the link looks for
    // a stop.
    const bool showProgress = request_.kind != RunKind::Dry && !request_.quiet && context_.errIsTerminal;
    RunWatch watch(frame_, request_.settings.DelayFactor, context_.ProgressOut(showProgress), context_.errInForeground);
    if (const std::string refusal = watch.Refusal(); !refusal.empty()) {
      Say(context_.err, refusal);
      return kExitNotSent;
    }
    end_ = RunOnAdapter(frame_, request_.settings.DelayFactor, built_, request_.kind == RunKind::Dry,
                        *PortAs<UsbAdapterChoice>(request_.port), context_.openMpsse, *this, watch.Progress(),
                        context_.clock ? *context_.clock : systemClock, request_.tolerancePercent, &recording.trace);
  }
  // The run into a command stream, with the chip's times as its stamps.
  recording.stampsNs = built_.stampsNs;
  if (!end_->portName.empty()) recording.portLabel = end_->portName;
  if (end_->portNotHad) {
    Say(context_.err, "--port: ", end_->outcome.error);
    return kExitNotSent;
  }
  // A stop is said with the signal that made it.
  if (end_->stopped) Say(context_.err, "Stopped by ", SignalText(StopOnSignals::Received()), ": ", kIncompleteRun, ".");
  for (const std::string& message : end_->messages) Say(context_.err, message);
  switch (end_->outcome.outcome) {
    case RunReport::Outcome::Sent: return std::nullopt;
    case RunReport::Outcome::Stopped: return kExitSignalBase + StopOnSignals::Received();
    case RunReport::Outcome::Refused:
      if (end_->messages.empty() && !end_->stopped) SaySentence(context_.err, end_->outcome.error);
      break;
    case RunReport::Outcome::WriteFailed: break;
  }
  return kExitNotSent;
}

// The read-back's arrival against the stream's length on the chip, and the
// replies' against each piece seen late.
bool UsbRun::Disturbed(const Recording& recording) {
  if (!end_->timing) return false;  // a dry run: nothing played
  const AdapterTiming& timing = *end_->timing;
  const MpssePlayed& played = end_->played;
  if (request_.timing) {
    std::ostream& table = request_.OutputsToStandardOutput() ? context_.err : context_.out;
    table << "Each pulse as the adapter's chip times it:\n"
          << FormatTimingTable(frame_, recording.stampsNs) << "Read-back: " << timing.summary << ", "
          << played.transfers << " transfers.\n"
          << "Transfers: " << played.pieces.size() << " pieces, "
          << (timing.latePieces == 0
                  ? "each on the chip at least " + Seconds(-timing.worstLateNs) + " before the chip could reach it"
                  : std::to_string(timing.latePieces) + " perhaps after the chip reached it, the latest by up to " +
                        Seconds(timing.worstLateNs) + "; the chip's replies bound any wait of the chip to " +
                        Seconds(timing.waitBoundNs) + " (their lateness less the bus's round trip, " +
                        Seconds(played.roundTripNs) + ")")
          << ".\n";
  }
  if (timing.Disturbed()) Say(context_.err, end_->outcome.warning);
  return timing.Disturbed();
}

}  // namespace

std::unique_ptr<WireRun> UsbAdapterRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                       SendContext& context) {
  if (!PortAs<UsbAdapterChoice>(request.port)) return nullptr;  // read by another kind's rule: sends nothing
  return std::make_unique<UsbRun>(request, frame, context);
}
