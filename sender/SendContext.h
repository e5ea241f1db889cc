#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <ostream>
#include <vector>

#include "parallel_port/ParportLocator.h"
#include "parallel_port/PortChoice.h"
#include "parallel_port/PortSurvey.h"
#include "parallel_port/PpdevChannel.h"
#include "port/PortWriter.h"
#include "process/RealTime.h"
#include "programming/MonotonicClock.h"
#include "programming/Waiter.h"
#include "usb_adapter/MpsseLink.h"

// What a run of tarvolin-send reaches outside itself, so that tests can
// play it into a recording port without waiting.
struct SendContext {
  // Makes the machine's port ready, as resolved from its name; only a real
  // run calls it.
  std::function<PortWriter&(const PortChoice& port)> openPort;
  Waiter& wait;
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;
  std::function<std::tm()> localNow = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
  // Whether out can be written at all (not closed, not open read-only),
  // asked before a run that writes there.
  std::function<bool()> outWritable = [] { return true; };
  // The system's reason why out failed, where known; 0 otherwise.
  std::function<int()> outError = [] { return 0; };
  // The ports the kernel lists, for --port by device file or address.
  std::function<ParportListing()> kernelPorts = [] { return ListParports("/proc/sys/dev/parport", "/dev"); };
  // The clock every run is stamped by and a run paced by the clock keeps
  // to; the system's when null.
  MonotonicClock* clock = nullptr;
  // Real-time priority for a run paced by the clock, where the user may have it.
  std::function<Scheduling()> takeRealTime = [] {
    return TakeRealTimePriority(SystemSchedulingWays([] { return Result<int>::Failure("rtkit is not asked"); }));
  };
  // The FTDI adapters plugged in, and the way to open one's MPSSE; a build
  // without them finds none and opens none.
  std::function<std::vector<UsbAdapter>()> listUsbAdapters = [] { return std::vector<UsbAdapter>{}; };
  std::function<MpsseLinkOpening(const ChosenAdapter&)> openMpsse = [](const ChosenAdapter&) {
    return MpsseLinkOpening::Failure("this build of tarvolin-send has no USB adapter support");
  };
  // Every listed port tried as a run would, for "ports".
  std::function<PortSurvey()> surveyPorts = [] {
    return SurveyPorts({}, [](const std::filesystem::path& device) {
      return PpdevChannel::Open(device, PpdevChannel::kClaimWait, true);
    });
  };
  // Gives the port opened back once the run's last write is made; where it
  // was never opened, nothing.
  std::function<void()> releasePort = [] {};
  // Standard error for the progress line's own thread, beside err (which
  // the run's thread writes meanwhile); err where null.
  std::ostream* progressErr = nullptr;
  // Where a run's progress line goes when it is shown: its own stream onto
  // standard error where there is one; nowhere when not shown.
  std::ostream* ProgressOut(bool shown) { return !shown ? nullptr : progressErr ? progressErr : &err; }
  // Whether this process may write to the terminal now: its job is in the
  // foreground. A background job's progress line stays undrawn.
  std::function<bool()> errInForeground = [] { return true; };
};
