#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "programming/Frame.h"
#include "programming/MonotonicClock.h"
#include "programming/ProgramDevice.h"
#include "usb_adapter/MpsseLink.h"
#include "usb_adapter/MpsseStream.h"
#include "usb_adapter/UsbAdapters.h"
#include "waveform/TraceEvent.h"
#include "wires/RunOutcome.h"

// A run on a USB adapter, step by step, for both programs: each step says
// in words what went wrong, and the program says it its own way (a line on
// standard error, a box).

// Port number a USB run's writes carry in its trace: it has no I/O address.
inline constexpr std::int32_t kUsbTracePort = 0;

// The run as the chip will play it: one MPSSE command stream, and the chip
// time of every write.
struct AdapterStream {
  explicit AdapterStream(std::int64_t picosecondsPerIteration)
      : stream(picosecondsPerIteration, MpsseStream::Samples::AtEachPhaseEnd) {}
  MpsseStream stream;
  std::int32_t delayFactor = 0;
  std::vector<std::int64_t> stampsNs;
  std::int64_t LengthNs() { return stream.NowNs(); }
};

// What a stop plays after the purge, as on every way to the wire
// (PlayStop), and its length on the chip.
struct StopCommands {
  std::vector<std::uint8_t> bytes;
  std::int64_t lengthNs = 0;
};
StopCommands StopSequence(const AdapterStream& built);

// Builds it from the frame; record, where given, gets the run's writes and
// waits as they went into the stream.
Result<void> BuildAdapterStream(const std::vector<FramePulse>& frame, std::int32_t delayFactor, AdapterStream& built,
                                Trace* record = nullptr);

// The adapter's link, opened, with the name runs and messages give it.
struct OpenedAdapter {
  std::string portName;  // "usb:FAKE0001:B"
  std::unique_ptr<MpsseLink> link;
};
using MpsseOpener = std::function<MpsseLinkOpening(const ChosenAdapter&)>;
Result<OpenedAdapter> OpenAdapter(const ChosenAdapter& chosen, const MpsseOpener& open);

// What playing the stream came to.
struct AdapterPlay {
  RunReport::Outcome outcome = RunReport::Outcome::Sent;
  bool stopped = false;               // a stop was asked for; each program says it its own way
  std::vector<std::string> messages;  // what else to say, one a line, where not sent whole
  MpssePlayed played;
};

// Plays the stream, asking observer between looks at the link (the pulse
// the chip has reached, from the clock since the stream went out) whether
// to go on. A stop, before the stream went out too, cancels and purges what
// is queued, then plays the stop sequence and reads the closing level back;
// a transfer that would not cancel fails the stop loudly. A failure tries
// the closing level once. A phase's end read back otherwise than it drove
// (the phase named from frame), or a read-back other than the closing
// level, is a line held by the wiring.
AdapterPlay PlayOnAdapter(const std::vector<FramePulse>& frame, MpsseLink& link, AdapterStream& built,
                          const std::string& portName, RunObserver& observer, MonotonicClock& clock);

// The run's timing on the chip, proven two ways: each piece of the stream
// was on the chip before the chip could reach it (a piece late for its start
// may have let the chip wait, at most as long as the least late of the
// chip's replies from there on, the readings of the lines and the read-back,
// came late past the bus's round trip: a stall past the tolerance of the phase
// then in progress is named with its upper bound), and the read-back's
// arrival against the stream's length.
struct AdapterTiming {
  bool lengthOff = false;  // the whole run off its length past the tolerance
  bool chipSlow = false;   // longer, with every piece late only as a slow chip makes it
  std::string summary;     // when the read-back came against the stream's length
  std::string stall;       // where the chip may have waited for data past the phase's tolerance
  std::size_t latePieces = 0;
  std::int64_t worstLateNs = 0;  // the latest piece against its start; negative: all early
  std::int64_t waitBoundNs = 0;  // no wait of the chip for a piece seen late was longer, by the replies after it
  bool Disturbed() const { return lengthOff || !stall.empty(); }
};
AdapterTiming CheckAdapterTiming(const std::vector<FramePulse>& frame, AdapterStream& built, const MpssePlayed& played,
                                 double tolerancePercent);
// What to say of a disturbed run, or of one whose timing cannot be proven
// clean.
std::string AdapterDisturbedMessage(const AdapterTiming& timing, double tolerancePercent);

// What a run on an adapter asks of the program that runs it, on the run's
// thread.
class AdapterRunHost {
 public:
  virtual ~AdapterRunHost() = default;
  // The adapters plugged in, to choose from.
  virtual std::vector<UsbAdapter> ListAdapters() = 0;
  // The stream is built and the adapter chosen, not yet opened: what the
  // run will hand to which chip. From here a stop asks the run to stop
  // rather than ending the program.
  virtual void Chosen(const AdapterStream& built, const std::string& portName) {
    (void)built;
    (void)portName;
  }
};

// What the run came to, for the program to say.
struct AdapterEnd {
  RunOutcome outcome;
  std::string portName;                 // the channel chosen, as runs name it; empty before
  bool portNotHad = false;              // the adapter named could not be chosen or opened
  bool stopped = false;                 // a stop was asked for; each program says it its own way
  std::vector<std::string> messages;    // what else to say, one a line, where not sent whole
  std::optional<AdapterTiming> timing;  // a run played whole
  MpssePlayed played;
};

// A whole run on the adapter of choice, for both programs: every step above
// in turn. built gets the stream, record (where given) its writes and
// waits; a rehearsal ends once the stream is built.
AdapterEnd RunOnAdapter(const std::vector<FramePulse>& frame, std::int32_t delayFactor, AdapterStream& built,
                        bool rehearsal, const UsbAdapterChoice& choice, const MpsseOpener& open, AdapterRunHost& host,
                        RunObserver& observer, MonotonicClock& clock, double tolerancePercent, Trace* record = nullptr);

// "1.234567 s".
std::string Seconds(std::int64_t ns);
