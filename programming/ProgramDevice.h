#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/PortWriter.h"
#include "programming/ProgrammingSettings.h"
#include "programming/Waiter.h"

// Levels on the data register, one bit per data line.
constexpr std::uint8_t kRestLevel = 0xFF;
constexpr std::uint8_t kSeparatorLevel = 0xFB;  // line 2 low
constexpr std::uint8_t kCountLevel = 0xFD;      // line 1 low: advance and count pulses
constexpr std::uint8_t kFinalLevel = 0xFE;      // line 0 low
constexpr std::uint8_t kClosingLevel = 0x00;

enum class PulseShape { SeparatorLeadIn, SeparatorField, SeparatorGroupEnd, Advance, Count, Final };

// A pulse is: write level, wait on-length, write rest, wait off-length.
// Lengths are loop iterations before scaling by the delay factor.
struct PulseForm {
  std::uint8_t level;
  std::int32_t on;
  std::int32_t off;
};

PulseForm FormOf(PulseShape shape);

struct FramePulse {
  PulseShape shape;
  const char* part;  // the value or mark the pulse belongs to, as "hour" or "date end"
};

// Every pulse of one run for these settings, in the order they are sent.
std::vector<FramePulse> BuildFrame(const TProgrammingSettings& settings);

// Writes a run of this frame makes: two a pulse and the closing level.
int WritesInRun(const std::vector<FramePulse>& frame);

// Looks in on a run between its actions.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Called before each write of the pulse at pulseIndex (the closing write
  // has the index one past the last pulse). Returning false stops the run.
  virtual bool Continue(std::size_t pulseIndex) = 0;
};

struct RunReport {
  enum class Outcome { Sent, Refused, WriteFailed, Stopped };
  Outcome outcome = Outcome::Sent;
  int writesDone = 0;   // writes that reached the port
  int writesTotal = 0;  // writes a whole run makes
  std::string message;  // empty when sent whole

  bool Sent() const { return outcome == Outcome::Sent; }
};

// Sends one whole programming run to the port at portBase. A port that is
// not accessible refuses the run before anything is written or waited; a
// write that fails stops the run and tries the closing level once. A run
// that the observer stops leaves the lines at rest, then at the closing level.
RunReport ProgramDevice(const TProgrammingSettings& settings, std::int32_t portBase, PortWriter& port, Waiter& wait,
                        RunObserver* observer = nullptr);
