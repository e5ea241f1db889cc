#include "window/WindowWork.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "base/Capitalized.h"
#include "base/HexText.h"
#include "port/PortSelection.h"
#include "process/StopSignal.h"
#include "waveform/TimingCheck.h"
#include "wires/AdapterRun.h"
#include "wires/ParallelRun.h"
#include "wires/WireKinds.h"

namespace {

// A port change's write, with the port claimed: which port and why where it
// did not get through.
Result<void> SendPortChange(PortWriter& writer, std::int32_t base) {
  const PortClaim claim(writer, base);
  const std::string nextRun = " Program sends it first, before the run.";
  const Result<bool> sent = SendSelectLevel(writer, base);
  if (!sent.ok()) return Result<void>::Failure(sent.error() + nextRun);
  if (!sent.value())
    return Result<void>::Failure(Capitalized(PortName(base) + " is not accessible: " + writer.Access(base).reason) +
                                 ". The select level " + HexLevel(kSelectLevel) + " was not sent;" + nextRun);
  return Result<void>::Done();
}

// Said once a session where clock pacing runs without real-time priority:
// what it means for the run, and what would grant it.
constexpr char kNormalPriorityNote[] =
    "The run was paced by the clock at normal priority, as this user may not take real-time priority. Under load a "
    "write may then come a few milliseconds late; the run's own check says so when it does. Real-time priority "
    "comes with root, the CAP_SYS_NICE capability, a real-time limit for this user (RLIMIT_RTPRIO) or rtkit.";

}  // namespace

void WindowWork::Start(std::function<void()> work) {
  Join();
  worker_ = std::thread([work = std::move(work)] {
    const FaultStack stack;  // this thread writes the port
    work();
  });
}

void WindowWork::Join() {
  if (worker_.joinable()) worker_.join();
}

const std::array<WindowWork::KindRow, 2> WindowWork::kKindRows{{
    {&kParallelPortWire, &WindowWork::RunOnParallelPort},
    {&kUsbAdapterWire, &WindowWork::RunOnAdapter},
}};

const WindowWork::KindRow* WindowWork::Row() const {
  const WireKind kind = chosen_ ? chosen_->kind : &kParallelPortWire;
  const auto row =
      std::find_if(kKindRows.begin(), kKindRows.end(), [kind](const KindRow& r) { return r.kind == kind; });
  return row == kKindRows.end() ? nullptr : &*row;
}

void WindowWork::ChangePort(std::int32_t base, std::function<void(const QString& failure)> ended) {
  chosen_.reset();
  PortBase = base;
  selectLevelOwed_ = true;
  Start([this, base, ended = std::move(ended)] {
    const Result<void> sent = SendPortChange(port_, base);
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
  if (const auto* base = std::any_cast<std::int32_t>(&entry.port)) {
    PortBase = *base;
    selectLevelOwed_ = false;
  }
}

void WindowWork::Run(const RunPlan& plan, RunProgress& progress, RunEnded ended) {
  if (const KindRow* row = Row()) {
    (this->*row->run)(plan, progress, std::move(ended));
    return;
  }
  Refuse(ended);
}

void WindowWork::Refuse(const RunEnded& ended) {
  RunOutcome refused;
  refused.error = "The window cannot reach this kind of port. Nothing was sent.";
  QMetaObject::invokeMethod(
      &window_, [refused, ended] { ended(refused, {}); }, Qt::QueuedConnection);
}

void WindowWork::RunOnParallelPort(const RunPlan& plan, RunProgress& progress, RunEnded ended) {
  const ParallelPlan parallel{
      PortBase, selectLevelOwed_,         plan.paceByClock ? std::optional(plan.picosecondsPerIteration) : std::nullopt,
      true,     kDefaultTolerancePercent, "choose it in Pacing > Clock"};
  Start([this, settings = plan.settings, parallel, &progress, ended = std::move(ended)] {
    const std::vector<FramePulse> frame = BuildFrame(settings);
    // The window's port, claimed for the whole run off the window's thread
    // (a claim may wait for another program), and clock pacing at real-time
    // priority where the user may have it, taken by this thread, which runs
    // the run.
    struct Host final : ParallelRunHost {
      Host(PortWriter& port, const WindowReach& reach) : port_(port), reach_(reach) {}
      void TakePriority() override {
        if (reach_.takeRealTime().kind == Scheduling::Kind::Normal) priorityNote = kNormalPriorityNote;
      }
      PortWriter* OpenPort() override { return &port_; }
      PortWriter& port_;
      const WindowReach& reach_;
      std::string priorityNote;
    } host(port_, reach_);
    RunOutcome outcome =
        ::RunOnParallelPort(frame, settings.DelayFactor, parallel, host, wait_, clock_, progress).outcome;
    // A port that cannot be used names the adapters a run could go to
    // instead, listed here: a USB listing may take its time.
    if (outcome.outcome == RunReport::Outcome::Refused)
      outcome.error += AdapterHint(reach_.listUsbAdapters(), kPortMenuTitle);
    QMetaObject::invokeMethod(
        &window_,
        [this, outcome, priorityNote = host.priorityNote, ended] {
          if (outcome.selectLevelSent) selectLevelOwed_ = false;
          ended(outcome, priorityNote);
        },
        Qt::QueuedConnection);
  });
}

void WindowWork::RunOnAdapter(const RunPlan& plan, RunProgress& progress, RunEnded ended) {
  const auto* chosen = std::any_cast<UsbAdapterChoice>(&chosen_->port);
  if (!chosen) return Refuse(ended);
  Start([this, choice = *chosen, settings = plan.settings, ps = plan.picosecondsPerIteration, &progress,
         ended = std::move(ended)] {
    const std::vector<FramePulse> frame = BuildFrame(settings);
    struct Host final : AdapterRunHost {
      explicit Host(const WindowReach& reach) : reach_(reach) {}
      std::vector<UsbAdapter> ListAdapters() override { return reach_.listUsbAdapters(); }
      const WindowReach& reach_;
    } host(reach_);
    AdapterStream built(ps);
    const RunOutcome outcome = ::RunOnAdapter(frame, settings.DelayFactor, built, false, choice, reach_.openMpsse, host,
                                              progress, clock_, kDefaultTolerancePercent)
                                   .outcome;
    QMetaObject::invokeMethod(
        &window_, [outcome, ended] { ended(outcome, {}); }, Qt::QueuedConnection);
  });
}
