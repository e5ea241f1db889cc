#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/MainThreadOwned.h"
#include "port/PortWriter.h"
#include "process/RealTime.h"
#include "programming/MonotonicClock.h"
#include "programming/ProgrammingSettings.h"
#include "programming/RunProgress.h"
#include "programming/Waiter.h"
#include "usb_adapter/MpsseLink.h"
#include "wires/PortEntries.h"
#include "wires/RunOutcome.h"

// What the window reaches besides LPT1, LPT2 and the counted loop, so tests
// can script it: the ports and adapters the Port menu lists, looked at each
// time it opens, the way to an adapter's MPSSE, and real-time priority for a
// run paced by the clock. Fails closed: none listed, none opened, none taken.
struct WindowReach {
  std::function<PortSurvey()> surveyPorts = [] { return PortSurvey{}; };
  std::function<std::vector<UsbAdapter>()> listUsbAdapters = [] { return std::vector<UsbAdapter>{}; };
  std::function<MpsseLinkOpening(const ChosenAdapter&)> openMpsse = [](const ChosenAdapter&) {
    return MpsseLinkOpening::Failure("this build of the window has no USB adapter support");
  };
  std::function<Scheduling()> takeRealTime = [] { return Scheduling{}; };
};

// The menu that lists every port, named where a message points to it.
inline constexpr char kPortMenuTitle[] = "Port";

// The window's work off its thread, one at a time: a run, or a port change,
// whose claim may wait for another program. Each goes on a worker that gets
// copies, and its end comes back on the window's thread. It alone keeps the
// select level a port change left owed: the next run on that port sends it
// first, and a port chosen otherwise owes none.
class WindowWork {
 public:
  using RunEnded = std::function<void(const RunOutcome& outcome, const std::string& priorityNote)>;

  WindowWork(QObject& window, PortWriter& port, Waiter& wait, MonotonicClock& clock, const WindowReach& reach)
      : window_(window), port_(port), wait_(wait), clock_(clock), reach_(reach) {}
  ~WindowWork() { Join(); }
  WindowWork(const WindowWork&) = delete;
  WindowWork& operator=(const WindowWork&) = delete;

  // Makes base the selected port, owing its select level until it is sent,
  // and forgets a port of the Port menu; ended gets why the level was not
  // sent (empty when it was).
  void ChangePort(std::int32_t base, std::function<void(const QString& failure)> ended);
  // A port of the Port menu becomes the next run's, as its kind's row says
  // (a parallel port gets the run alone, owing nothing).
  void ChoosePort(const PortEntry& entry);
  // The port of the Port menu the next run goes to; null: the selected LPT port.
  const PortEntry* MenuPort() const { return chosen_ ? &*chosen_ : nullptr; }

  // What a run is given: its settings, and the time per loop iteration the
  // clock (clock pacing, where asked) or an adapter's chip spends.
  struct RunPlan {
    TProgrammingSettings settings;
    bool paceByClock = false;
    std::int64_t picosecondsPerIteration = 0;
  };
  // A run on the port chosen, by its kind's row, off the window's thread.
  void Run(const RunPlan& plan, RunProgress& progress, RunEnded ended);

  // Waits for the worker, where there is one.
  void Join();

 private:
  void Start(std::function<void()> work);
  // The window's row for each way to the wire (wires/WireKinds.h).
  struct KindRow {
    WireKind kind;
    void (WindowWork::*run)(const RunPlan& plan, RunProgress& progress, RunEnded ended);
  };
  static const std::array<KindRow, 2> kKindRows;
  const KindRow* Row() const;
  void RunOnParallelPort(const RunPlan& plan, RunProgress& progress, RunEnded ended);
  void RunOnAdapter(const RunPlan& plan, RunProgress& progress, RunEnded ended);
  // A port this window has no run for: ended is told so, nothing is sent.
  void Refuse(const RunEnded& ended);

  QObject& window_;
  PortWriter& port_;
  Waiter& wait_;
  MonotonicClock& clock_;
  const WindowReach& reach_;
  std::thread worker_;
  MainThreadOwned<bool> selectLevelOwed_{false};
  std::optional<PortEntry> chosen_;  // a port of the Port menu; none: the selected LPT port
};
