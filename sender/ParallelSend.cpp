#include <optional>
#include <string>

#include "base/HexText.h"
#include "chosen_port/ParallelRun.h"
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
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"
#include "waveform/TimingCheck.h"

namespace {

class ParallelSend final : public WireRun {
 public:
  ParallelSend(const SendRequest& request, const std::vector<FramePulse>& frame, SendContext& context)
      : request_(request), frame_(frame), context_(context), clock_(context.clock ? *context.clock : systemClock_) {}

  std::optional<int> Open(Recording& recording) override;
  std::optional<int> Play(Recording& recording) override;
  bool Disturbed(const Recording& recording) override;

 private:
  int Stopped();

  const SendRequest& request_;
  const std::vector<FramePulse>& frame_;
  SendContext& context_;
  SystemClock systemClock_;
  MonotonicClock& clock_;
  const bool dry_ = request_.kind == RunKind::Dry;
  std::int32_t address_ = 0;
  std::optional<RecordingPort> port_;
  std::optional<RecordingWaiter> wait_;
  // Clock pacing spends the same waits as time, at real-time priority where
  // the user may have it; counted pacing never takes it (a spinning
  // real-time thread would starve the machine).
  std::optional<ParallelRun> run_;
  std::optional<Scheduling> scheduling_;
  std::vector<std::int64_t> runStampsNs_;  // when each of the run's own writes was made
  std::string caution_;                    // how the port was reached, where it cannot be checked
};

std::optional<int> ParallelSend::Open(Recording& recording) {
  const ParallelPortName& name = std::get<ParallelPortName>(request_.port.port);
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
  address_ = choice.value().address;

  recording.portLabel = PortName(address_);
  recording.stamps = dry_ ? Recording::Stamps::None : Recording::Stamps::HostTimes;
  // Said before the port is claimed: a terminal that takes no output
  // (Ctrl-S) must never hold a claimed port.
  const bool clockPaced = !dry_ && request_.pace == Pace::Clock;
  if (clockPaced) {
    scheduling_ = context_.takeRealTime();
    // Where the timing table follows, it says the priority: once is enough.
    const bool tableFollows = request_.kind == RunKind::Simulated || request_.timing;
    if (!request_.quiet && !tableFollows) SaySentence(context_.err, scheduling_->Describe());
  }
  run_.emplace(frame_, request_.settings.DelayFactor,
               clockPaced ? std::optional(request_.picosecondsPerIteration) : std::nullopt, clock_, context_.wait,
               [] { return StopOnSignals::Received() != 0; });
  PortWriter* target = nullptr;
  if (request_.kind == RunKind::Real) {
    IgnoreBrokenPipes();
    target = &context_.openPort(choice.value());
    // Said once the run has ended, for the same reason.
    if (const PortAccess access = target->Access(address_); access.accessible && !access.caution.empty())
      caution_ = PortName(address_) + ": " + access.caution;
  }
  port_.emplace(recording.trace, target);
  wait_.emplace(recording.trace, dry_ ? nullptr : &run_->Waits());

  // Decided by the port named, never by what an earlier run in this process selected.
  if (choice.value().selectFirst) {
    if (const WriteStatus selected = SelectPort(*port_, address_); !selected.ok()) {
      Say(context_.err, "The select level ", HexLevel(kSelectLevel), " to ", PortName(address_),
          " failed: ", selected.error(), ". Nothing else was sent.");
      return kExitNotSent;
    }
    recording.stampsNs.push_back(clock_.NowNs());
  }
  recording.runStart = recording.trace.size();  // only writes so far
  return std::nullopt;
}

std::optional<int> ParallelSend::Play(Recording& recording) {
  RunReport report;
  {
    const bool showProgress = !dry_ && !request_.quiet && context_.errIsTerminal;
    std::optional<RunWatch> watch;
    if (!dry_) watch.emplace(frame_, request_.settings.DelayFactor, showProgress ? &context_.err : nullptr);
    report = run_->Play(address_, *port_, *wait_, watch ? &*watch : nullptr);
  }
  if (!caution_.empty()) Say(context_.err, caution_, ".");
  if (report.outcome == RunReport::Outcome::Stopped) return Stopped();
  if (!report.Sent()) {
    Say(context_.err, report.message);
    return kExitNotSent;
  }
  recording.stampsNs.insert(recording.stampsNs.end(), report.writeStampsNs.begin(), report.writeStampsNs.end());
  runStampsNs_ = std::move(report.writeStampsNs);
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

// Holds a real or simulated run's phases against their targets, prints the
// timing table where asked, and says when the run was disturbed.
bool ParallelSend::Disturbed(const Recording&) {
  if (dry_) return false;
  const std::vector<std::int64_t>& stampsNs = runStampsNs_;  // a select level before them is no phase
  const TimingCheck check = run_->Check(stampsNs, request_.tolerancePercent);
  if (request_.kind == RunKind::Simulated || request_.timing) {
    // Standard output may carry a waveform; the table then goes beside it.
    std::ostream& table = request_.OutputsToStandardOutput() ? context_.err : context_.out;
    table << FormatTimingTable(frame_, stampsNs);
    if (const ClockWaiter* clock = run_->Clock())
      table << FormatPacing(MeasurePacing(stampsNs, clock->Deadlines(), clock->Targets(), ClockWaiter::kMarginNs))
            << scheduling_->Describe() << "\n";
  }
  if (check.Disturbed())
    Say(context_.err, request_.kind == RunKind::Real
                          ? run_->Warning(check, request_.tolerancePercent, "give --pace clock")
                          : "The simulated run's timing was disturbed: " +
                                DisturbedPhaseText(frame_, check, request_.tolerancePercent) +
                                ". Nothing was sent to any port; a real run disturbed so could be misread by the "
                                "device.");
  return check.Disturbed();
}

}  // namespace

std::unique_ptr<WireRun> ParallelPortRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                         SendContext& context) {
  return std::make_unique<ParallelSend>(request, frame, context);
}
