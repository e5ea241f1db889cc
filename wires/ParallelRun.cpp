#include "wires/ParallelRun.h"

#include "base/Capitalized.h"
#include "port/PortSelection.h"
#include "programming/ClockWaiter.h"
#include "programming/ProgramDevice.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"

ParallelEnd RunOnParallelPort(const std::vector<FramePulse>& frame, std::int32_t delayFactor, const ParallelPlan& plan,
                              ParallelRunHost& host, Waiter& counted, MonotonicClock& clock, RunProgress& progress,
                              Trace* record) {
  ParallelEnd end;
  std::optional<ClockWaiter> paced;
  if (plan.clockPs) {
    paced.emplace(clock, *plan.clockPs, [&progress] { return progress.StopAsked(); });
    host.TakePriority();
  }
  PortWriter* const target = host.OpenPort();
  Waiter* const spent = !plan.spendWaits ? nullptr : paced ? static_cast<Waiter*>(&*paced) : &counted;
  // Recorded on the way, where asked; a run with neither a port nor a
  // record to take its writes, or with no waits to spend or record, has
  // nowhere to go and is refused.
  std::optional<RecordingPort> recordedPort;
  std::optional<RecordingWaiter> recordedWait;
  if (record) {
    recordedPort.emplace(*record, target);
    recordedWait.emplace(*record, spent);
  }
  PortWriter* const writer = record ? &*recordedPort : target;
  Waiter* const waiter = record ? &*recordedWait : spent;
  if (!writer || !waiter) {
    end.outcome.error = std::string("This run has no port to go to. ") + kNothingSent;
    host.GiveBack();
    return end;
  }
  PortWriter& port = *writer;
  RunReport report;
  bool selectFailed = false;
  {
    const PortClaim claim(port, plan.address);
    // The claim's outcome, which may have waited for another program.
    if (const PortAccess access = port.Access(plan.address); access.accessible && !access.caution.empty())
      end.caution = PortName(plan.address) + ": " + access.caution;
    host.Held();
    if (plan.selectFirst) {
      const Result<bool> selected = SendSelectLevel(port, plan.address);
      selectFailed = !selected.ok();
      if (selectFailed) {
        end.outcome.outcome = RunReport::Outcome::WriteFailed;
        end.outcome.error = selected.error() + " Nothing else was sent.";
      } else {
        end.outcome.selectLevelSent = selected.value();
        if (selected.value()) end.selectStampNs = clock.NowNs();
      }
    }
    if (!selectFailed) report = ProgramDevice(frame, delayFactor, plan.address, port, *waiter, clock, &progress);
  }
  host.GiveBack();
  if (selectFailed) return end;
  end.outcome.outcome = report.outcome;
  end.outcome.error = report.message;
  end.stampsNs = std::move(report.writeStampsNs);
  end.startsNs = std::move(report.writeStartsNs);
  if (paced) {
    end.deadlinesNs = paced->Deadlines();
    end.targetsNs = paced->Targets();
  }
  if (!report.Sent() || !plan.spendWaits) return end;
  end.check = CheckRunTiming(frame, delayFactor, end.stampsNs, plan.clockPs, plan.tolerancePercent, end.startsNs);
  // Counted loops held to the run's own pace find nothing wrong with a PC
  // many times as fast as the device's: said as it is, first.
  if (!plan.clockPs) end.paceVerdict = PaceVerdict(end.check->nsPerIteration);
  const std::string useClock =
      plan.clockPs || plan.chooseClock.empty()
          ? ""
          : " Clock pacing does not depend on this PC's speed and load: " + plan.chooseClock + ".";
  if (!end.paceVerdict.empty())
    end.outcome.warning = Capitalized(end.paceVerdict) +
                          ". The device may have misread the run and should be programmed again." + useClock;
  else if (end.check->Disturbed())
    end.outcome.warning = DisturbedRunMessage(frame, *end.check, plan.tolerancePercent) + useClock;
  return end;
}
