#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/PortWriter.h"
#include "programming/Frame.h"
#include "programming/MonotonicClock.h"
#include "programming/ProgrammingSettings.h"
#include "programming/Waiter.h"

// Looks in on a run between its actions.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Called before each write of the pulse at pulseIndex (the closing write
  // has the index one past the last pulse). Returning false stops the run;
  // before the closing write, every pulse sent, the run ends whole all the
  // same, the lines held at rest as a stop holds them first.
  virtual bool Continue(std::size_t pulseIndex) = 0;
};

// How a message ends where a command sent nothing to the device.
inline constexpr char kNothingSent[] = "Nothing was sent.";
// What a run stopped or failed midway leaves: no "should", the device
// cannot hold a frame it got part of.
inline constexpr char kIncompleteRun[] = "the device got an incomplete run and must be programmed again";
// A stop, where no signal is named.
inline const std::string kStoppedText = std::string("Stopped: ") + kIncompleteRun + ".";

struct RunReport {
  enum class Outcome { Sent, Refused, WriteFailed, Stopped };
  Outcome outcome = Outcome::Sent;
  std::string message;  // empty when sent whole
  // When each write that reached the port was made, on the monotonic clock:
  // the moment its call returned, and the moment it was made. The byte
  // reached the lines somewhere between the two, so each phase's length is
  // bounded by them: what the run's timing is checked by.
  std::vector<std::int64_t> writeStampsNs;
  std::vector<std::int64_t> writeStartsNs;

  bool Sent() const { return outcome == Outcome::Sent; }
};

// A stop on any way to the wire: each of kStopSteps written to the port at
// portBase and held for its length at delayFactor, a wait no stop cuts
// short. Ends at the first write that fails, and says which level did not
// get through and why ("the rest level 0xff to LPT1 (0x378) did not get
// through (...)").
WriteStatus PlayStop(PortWriter& port, std::int32_t portBase, Waiter& wait, std::int32_t delayFactor);

// Sends one whole programming run to the port at portBase. A value outside
// its field's range, a delay factor outside the slider's, or a port that is
// not accessible refuses the run before anything is written or waited. A
// write that fails stops the run, leaving the lines at rest, then at the
// closing level, each tried once; a failed closing write, every pulse
// sent, says the device got the whole run. A run that the observer stops
// ends as PlayStop leaves it.
// Each write is stamped by the clock before and after its call, two looks a
// write.
RunReport ProgramDevice(const TProgrammingSettings& settings, std::int32_t portBase, PortWriter& port, Waiter& wait,
                        MonotonicClock& clock, RunObserver* observer = nullptr);

// The same run from its frame, built once from the settings by a caller that
// needs the frame too (for its progress, its timing and its outputs).
RunReport ProgramDevice(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::int32_t portBase,
                        PortWriter& port, Waiter& wait, MonotonicClock& clock, RunObserver* observer = nullptr);
