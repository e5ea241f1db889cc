#include <optional>
#include <string>

#include "parallel_port/PortChoice.h"
#include "port/PortSelection.h"
#include "process/ExitStatus.h"
#include "process/StopSignal.h"
#include "sender/RunWatch.h"
#include "sender/Say.h"
#include "sender/SignalText.h"
#include "sender/WireRun.h"
#include "waveform/PacingReport.h"
#include "waveform/PulseTiming.h"
#include "wires/ParallelRun.h"

namespace {

class ParallelSend final : public WireRun, private ParallelRunHost {
 public:
  ParallelSend(const SendRequest& request, const std::vector<FramePulse>& frame, SendContext& context)
      : request_(request), frame_(frame), context_(context), clock_(context.clock ? *context.clock : systemClock_) {}

  std::optional<int> Open(Recording& recording) override;
  std::optional<int> Play(Recording& recording, const std::function<void()>& held) override;
  bool Disturbed(const Recording& recording) override;

 private:
  void TakePriority() override;
  PortWriter* OpenPort() override;
  void Held() override { held_(); }
  void GiveBack() override { context_.releasePort(); }
  int Stopped();

  const SendRequest& request_;
  const std::vector<FramePulse>& frame_;
  SendContext& context_;
  SystemClock systemClock_;
  MonotonicClock& clock_;
  const bool dry_ = request_.kind == RunKind::Dry;
  std::optional<PortChoice> choice_;
  std::function<void()> held_;
  // Clock pacing spends the waits as time, at real-time priority where the
  // user may have it; counted pacing never takes it (a spinning real-time
  // thread would starve the machine).
  std::optional<Scheduling> scheduling_;
  std::optional<ParallelEnd> end_;
};

std::optional<int> ParallelSend::Open(Recording& recording) {
  const ParallelPortName& name = *PortAs<ParallelPortName>(request_.port);
  // A dry run is a rehearsal, for a port this PC may lack: it looks nothing
  // up, as for an adapter; only a device file has no address but the
  // kernel's list.
  Result<PortChoice> choice = PortChoice{name.address, false, std::nullopt};
  if (!dry_ || name.kind != ParallelPortName::Kind::Address) {
    const ParportListing listed = dry_ && name.kind != ParallelPortName::Kind::DeviceFile
                                      ? ParportListing(std::vector<ParportDevice>{})
                                      : context_.kernelPorts();
    choice = listed.ok() ? ResolvePortChoice(name, listed.value()) : Result<PortChoice>::Failure(listed.error());
  }
  if (!choice.ok()) {
    Say(context_.err, "--port: ", choice.error(), ". ", kNothingSent);
    return kExitNotSent;
  }
  choice_ = choice.value();
  recording.portLabel = PortName(choice_->address);
  recording.stamps = dry_ ? Recording::Stamps::None : Recording::Stamps::HostTimes;
  return std::nullopt;
}

// Said before the port is claimed: a terminal that takes no output (Ctrl-S)
// must never hold a claimed port.
void ParallelSend::TakePriority() {
  scheduling_ = context_.takeRealTime();
  // Where the timing table follows, it says the priority: once is enough.
  const bool tableFollows = request_.kind == RunKind::Simulated || request_.timing;
  if (!request_.quiet && !tableFollows) SaySentence(context_.err, scheduling_->Describe());
}

PortWriter* ParallelSend::OpenPort() {
  if (request_.kind != RunKind::Real) return nullptr;
  IgnoreBrokenPipes();
  return &context_.openPort(*choice_);
}

std::optional<int> ParallelSend::Play(Recording& recording, const std::function<void()>& held) {
  held_ = held;
  const ParallelPlan plan{
      choice_->address,
      // Decided by the port named, never by what an earlier run in this process selected.
      choice_->selectFirst,
      !dry_ && request_.pace == Pace::Clock ? std::optional(request_.picosecondsPerIteration) : std::nullopt, !dry_,
      request_.tolerancePercent, "give --pace clock"};
  {
    // The progress line's thread starts before the run takes real-time
    // priority and locks its memory: no thread is made under locked memory,
    // whose limit a new thread's stack may pass.
    const bool showProgress = !dry_ && !request_.quiet && context_.errIsTerminal;
    RunWatch watch(frame_, request_.settings.DelayFactor, context_.ProgressOut(showProgress), context_.errInForeground);
    if (const std::string refusal = watch.Refusal(); !refusal.empty()) {
      Say(context_.err, refusal);
      return kExitNotSent;
    }
    end_ = RunOnParallelPort(frame_, request_.settings.DelayFactor, plan, *this, context_.wait, clock_,
                             watch.Progress(), &recording.trace);
  }
  // Said once the run has ended, for the same reason.
  if (!end_->caution.empty()) Say(context_.err, end_->caution, ".");
  if (end_->outcome.outcome == RunReport::Outcome::Stopped) return Stopped();
  if (!end_->outcome.Sent()) {
    Say(context_.err, end_->outcome.error);
    return kExitNotSent;
  }
  if (end_->selectStampNs) recording.stampsNs.push_back(*end_->selectStampNs);
  recording.stampsNs.insert(recording.stampsNs.end(), end_->stampsNs.begin(), end_->stampsNs.end());
  // Only writes so far: the select level, where one went out, comes first.
  recording.runStart = end_->outcome.selectLevelSent ? 1 : 0;
  return std::nullopt;
}

int ParallelSend::Stopped() {
  const int signal = StopOnSignals::Received();
  if (request_.kind == RunKind::Simulated) {
    Say(context_.err, "Stopped by ", SignalText(signal),
        ": the simulation was cut short; nothing was sent to any port.");
  } else {
    Say(context_.err, "Stopped by ", SignalText(signal), ": ", kIncompleteRun, ".");
  }
  return kExitSignalBase + signal;
}

// Prints a real or simulated run's timing table where asked, and says when
// the run was disturbed.
bool ParallelSend::Disturbed(const Recording&) {
  if (!end_->check) return false;                              // a dry run: nothing was timed
  const std::vector<std::int64_t>& stampsNs = end_->stampsNs;  // a select level before them is no phase
  if (request_.kind == RunKind::Simulated || request_.timing) {
    // Standard output may carry a waveform; the table then goes beside it.
    std::ostream& table = request_.OutputsToStandardOutput() ? context_.err : context_.out;
    table << FormatTimingTable(frame_, stampsNs);
    if (scheduling_)
      table << FormatPacing(MeasurePacing(stampsNs, end_->deadlinesNs, end_->targetsNs, ClockWaiter::kMarginNs))
            << scheduling_->Describe() << "\n";
  }
  if (request_.kind == RunKind::Real) {
    if (!end_->outcome.warning.empty()) Say(context_.err, end_->outcome.warning);
    return !end_->outcome.warning.empty();
  }
  if (!end_->paceVerdict.empty())
    Say(context_.err, "In the simulated run ", end_->paceVerdict,
        ". Nothing was sent to any port; a real run paced so could be misread by the device: give --pace clock.");
  else if (end_->check->Disturbed())
    Say(context_.err, "The simulated run's timing was disturbed: ",
        DisturbedPhaseText(frame_, *end_->check, request_.tolerancePercent),
        ". Nothing was sent to any port; a real run disturbed so could be misread by the device.");
  return !end_->paceVerdict.empty() || end_->check->Disturbed();
}

}  // namespace

std::unique_ptr<WireRun> ParallelPortRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                         SendContext& context) {
  if (!PortAs<ParallelPortName>(request.port)) return nullptr;  // read by another kind's rule: sends nothing
  return std::make_unique<ParallelSend>(request, frame, context);
}
