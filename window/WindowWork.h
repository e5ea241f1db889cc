#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/MainThreadOwned.h"
#include "chosen_port/PortEntries.h"
#include "chosen_port/RunOutcome.h"
#include "port/PortWriter.h"
#include "process/RealTime.h"
#include "programming/MonotonicClock.h"
#include "programming/ProgrammingSettings.h"
#include "programming/Waiter.h"
#include "usb_adapter/MpsseLink.h"
#include "window/RunProgress.h"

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

  // Makes base the selected port, owing its select level until it is sent;
  // ended gets why it was not (empty when it was).
  void ChangePort(std::int32_t base, std::function<void(const QString& failure)> ended);
  // A port of the Port menu: the run goes to it alone, owing nothing.
  void ChoosePortAlone(std::int32_t base);

  // A run on the selected port, paced by counted loops or by the clock at
  // clockPs an iteration; claimed there, off the window's thread.
  void RunOnParallelPort(const TProgrammingSettings& settings, std::optional<std::int64_t> clockPs,
                         RunProgress& progress, RunEnded ended);
  // The same stream, set-up, checks and stop as the sender's on an adapter.
  void RunOnAdapter(const UsbAdapterChoice& choice, const TProgrammingSettings& settings, std::int64_t ps,
                    RunProgress& progress, RunEnded ended);

  // Waits for the worker, where there is one.
  void Join();

 private:
  void Start(std::function<void()> work);

  QObject& window_;
  PortWriter& port_;
  Waiter& wait_;
  MonotonicClock& clock_;
  const WindowReach& reach_;
  std::thread worker_;
  MainThreadOwned<bool> selectLevelOwed_{false};
};
