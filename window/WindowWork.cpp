#include "window/WindowWork.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "base/HexText.h"
#include "chosen_port/AdapterRun.h"
#include "chosen_port/ParallelRun.h"
#include "port/PortSelection.h"
#include "waveform/TimingCheck.h"

namespace {

std::string SelectFailed(std::int32_t base, const std::string& reason) {
  return "The select level " + HexLevel(kSelectLevel) + " to " + PortName(base) + " failed: " + reason + ".";
}

// A port change's write, with the port claimed: which port and why where it
// did not get through.
Result<void> SendSelectLevel(PortWriter& writer, std::int32_t base) {
  const PortClaim claim(writer, base);
  const std::string nextRun = " Program sends it first, before the run.";
  if (!writer.Access(base).accessible)
    return Result<void>::Failure(PortName(base) + " is not accessible: " + writer.Access(base).reason +
                                 ". The select level " + HexLevel(kSelectLevel) + " was not sent;" + nextRun);
  const WriteStatus written = writer.WriteByte(base, kSelectLevel);
  if (!written.ok()) return Result<void>::Failure(SelectFailed(base, written.error()) + nextRun);
  return Result<void>::Done();
}

// Before a run on base, claimed: the select level it still owes, where owed.
// Done(true) when it went out, Done(false) when nothing was sent (none owed,
// or a port that cannot be reached, which keeps owing it and which the run
// then refuses); a failed write says so, and nothing else must be sent.
Result<bool> SendOwedSelectLevel(PortWriter& writer, std::int32_t base, bool owed) {
  if (!owed || !writer.Access(base).accessible) return false;
  const WriteStatus written = writer.WriteByte(base, kSelectLevel);
  if (!written.ok()) return Result<bool>::Failure(SelectFailed(base, written.error()) + " Nothing else was sent.");
  return true;
}

// Said once a session where clock pacing runs without real-time priority:
// what it means for the run, and what would grant it.
constexpr char kNormalPriorityNote[] =
    "The run was paced by the clock at normal priority, as this user may not take real-time priority. Under load a "
    "write may then come a few milliseconds late; the run's own check says so when it does. Real-time priority "
    "comes with root, the CAP_SYS_NICE capability, a real-time limit for this user (RLIMIT_RTPRIO) or rtkit.";

RunOutcome FromReport(const RunReport& report) {
  RunOutcome outcome;
  outcome.outcome = report.outcome;
  outcome.error = report.message;
  return outcome;
}

}  // namespace

void WindowWork::Start(std::function<void()> work) {
  Join();
  worker_ = std::thread(std::move(work));
}

void WindowWork::Join() {
  if (worker_.joinable()) worker_.join();
}

const std::array<WindowWork::KindRow, 2> WindowWork::kKindRows{{
    {WireKind::ParallelPort, &WindowWork::RunOnParallelPort},
    {WireKind::UsbAdapter, &WindowWork::RunOnAdapter},
}};

const WindowWork::KindRow* WindowWork::Row() const {
  const WireKind kind = chosen_ ? chosen_->kind : WireKind::ParallelPort;
  const auto row =
      std::find_if(kKindRows.begin(), kKindRows.end(), [kind](const KindRow& r) { return r.kind == kind; });
  return row == kKindRows.end() ? nullptr : &*row;
}

void WindowWork::ChangePort(std::int32_t base, std::function<void(const QString& failure)> ended) {
  chosen_.reset();
  PortBase = base;
  selectLevelOwed_ = true;
  Start([this, base, ended = std::move(ended)] {
    const Result<void> sent = SendSelectLevel(port_, base);
    const QString failure = sent.ok() ? QString() : QString::fromStdString(sent.error());
    QMetaObject::invokeMethod(
        &window_,
        [this, failure, ended] {
          selectLevelOwed_ = !failure.isEmpty();
          ended(failure);
        },
        Qt::QueuedConnection);
  });
}

void WindowWork::ChoosePort(const PortEntry& entry) {
  chosen_ = entry;
  // A parallel port gets the run alone, without the select level, as in the sender.
  if (const auto* base = std::get_if<std::int32_t>(&entry.port)) {
    PortBase = *base;
    selectLevelOwed_ = false;
  }
}

void WindowWork::Run(const RunPlan& plan, RunProgress& progress, RunEnded ended) {
  if (const KindRow* row = Row()) {
    (this->*row->run)(plan, progress, std::move(ended));
    return;
  }
  RunOutcome refused;
  refused.error = "The window cannot reach this kind of port. Nothing was sent.";
  QMetaObject::invokeMethod(
      &window_, [refused, ended] { ended(refused, {}); }, Qt::QueuedConnection);
}

void WindowWork::RunOnParallelPort(const RunPlan& plan, RunProgress& progress, RunEnded ended) {
  const std::optional<std::int64_t> clockPs =
      plan.paceByClock ? std::optional(plan.picosecondsPerIteration) : std::nullopt;
  Start([this, settings = plan.settings, clockPs, base = std::int32_t{PortBase}, owed = bool{selectLevelOwed_},
         &progress, ended = std::move(ended)] {
    const std::vector<FramePulse> frame = BuildFrame(settings);
    ParallelRun run(frame, settings.DelayFactor, clockPs, clock_, wait_, [&progress] { return progress.StopAsked(); });
    // Clock pacing at real-time priority where the user may have it, taken
    // by this thread, which runs the run.
    std::string priorityNote;
    if (clockPs)
      if (const Scheduling scheduling = reach_.takeRealTime(); scheduling.kind == Scheduling::Kind::Normal)
        priorityNote = kNormalPriorityNote;
    RunOutcome outcome;
    {
      // Claimed for the whole of it, off the window's thread: a claim may wait for another program.
      const PortClaim claim(port_, base);
      const Result<bool> owedSent = SendOwedSelectLevel(port_, base, owed);
      if (!owedSent.ok()) {
        outcome.outcome = RunReport::Outcome::WriteFailed;
        outcome.error = owedSent.error();
      } else {
        const RunReport report = run.Play(base, port_, run.Waits(), &progress);
        outcome = FromReport(report);
        outcome.selectLevelSent = owedSent.value();
        if (report.Sent())
          outcome.warning = run.Warning(run.Check(report.writeStampsNs, kDefaultTolerancePercent),
                                        kDefaultTolerancePercent, "choose it in Pacing > Clock");
      }
    }
    // A port that cannot be used names the adapters a run could go to
    // instead, listed here: a USB listing may take its time.
    if (outcome.outcome == RunReport::Outcome::Refused)
      outcome.error += AdapterHint(reach_.listUsbAdapters(), kPortMenuTitle);
    QMetaObject::invokeMethod(
        &window_,
        [this, outcome, priorityNote, ended] {
          if (outcome.selectLevelSent) selectLevelOwed_ = false;
          ended(outcome, priorityNote);
        },
        Qt::QueuedConnection);
  });
}

void WindowWork::RunOnAdapter(const RunPlan& plan, RunProgress& progress, RunEnded ended) {
  Start([this, choice = std::get<UsbAdapterChoice>(chosen_->port), settings = plan.settings,
         ps = plan.picosecondsPerIteration, &progress, ended = std::move(ended)] {
    const std::vector<FramePulse> frame = BuildFrame(settings);
    const RunOutcome outcome = ::RunOnAdapter(frame, settings.DelayFactor, ps, choice, reach_.listUsbAdapters(),
                                              reach_.openMpsse, progress, clock_, kDefaultTolerancePercent);
    QMetaObject::invokeMethod(
        &window_, [outcome, ended] { ended(outcome, {}); }, Qt::QueuedConnection);
  });
}
