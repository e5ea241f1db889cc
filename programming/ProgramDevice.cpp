#include "programming/ProgramDevice.h"

#include <utility>

#include "base/Capitalized.h"
#include "base/HexText.h"
#include "port/PortSelection.h"

namespace {

// Counts the run's writes so a failure can say which one it was.
class RunWrites final : public PortWriter {
 public:
  RunWrites(PortWriter& port, std::int32_t portBase, int total, MonotonicClock& clock)
      : port_(port), base_(portBase), total_(total), clock_(clock) {
    stampsNs_.reserve(static_cast<std::size_t>(total));
    startsNs_.reserve(static_cast<std::size_t>(total));
  }

  PortAccess Access(std::int32_t port) const override { return port_.Access(port); }
  WriteStatus WriteByte(std::int32_t port, std::uint8_t level) override {
    const std::int64_t startNs = clock_.NowNs();
    WriteStatus status = port_.WriteByte(port, level);
    if (status.ok()) {
      stampsNs_.push_back(clock_.NowNs());
      startsNs_.push_back(startNs);
    } else {
      failure_ = status.error();
    }
    return status;
  }
  bool Put(std::uint8_t level) { return WriteByte(base_, level).ok(); }

  RunReport Sent() { return {RunReport::Outcome::Sent, {}, std::move(stampsNs_), std::move(startsNs_)}; }

  // A stop that cannot leave the lines as a stop does says so: the lines
  // may stand where the run left them.
  RunReport Stopped(Waiter& wait, std::int32_t delayFactor) {
    if (const WriteStatus stopped = PlayStop(*this, base_, wait, delayFactor); !stopped.ok())
      return {RunReport::Outcome::WriteFailed,
              "Stopped, but " + stopped.error() + ", so the lines may stand where the run left them; " +
                  kIncompleteRun + ".",
              std::move(stampsNs_), std::move(startsNs_)};
    return {RunReport::Outcome::Stopped, kStoppedText, std::move(stampsNs_), std::move(startsNs_)};
  }

  // Leaves the lines at rest, then at the closing level, as a stop does,
  // each tried once. What did not get through is said.
  RunReport Failed() {
    std::string text = WriteFailedText();
    // The stop's levels, without its hold: the port that failed may fail again.
    for (const StopStep& step : kStopSteps)
      if (const WriteStatus status = port_.WriteByte(base_, step.level); !status.ok())
        text += std::string("The ") + step.name + " " + HexLevel(step.level) +
                " did not get through either: " + status.error() + ". ";
    return {RunReport::Outcome::WriteFailed,
            text + "The run was stopped: the device got an incomplete run and must be programmed again.",
            std::move(stampsNs_), std::move(startsNs_)};
  }

  // Every pulse went out and the lines rest after the last: only the
  // closing level is missing, which is not tried again.
  RunReport ClosingFailed() {
    return {RunReport::Outcome::WriteFailed,
            WriteFailedText() + "Every pulse of the run was sent, so the device got the whole run; the lines stay at " +
                "the rest level " + HexLevel(kRestLevel) + " where the closing level " + HexLevel(kClosingLevel) +
                " should stand; it need not be programmed again.",
            std::move(stampsNs_), std::move(startsNs_)};
  }

 private:
  std::string WriteFailedText() const {
    return "Write " + std::to_string(stampsNs_.size() + 1) + " of " + std::to_string(total_) + " to " +
           PortName(base_) + " failed: " + failure_ + ". ";
  }

  PortWriter& port_;
  std::int32_t base_;
  int total_;
  MonotonicClock& clock_;
  std::string failure_;
  std::vector<std::int64_t> stampsNs_;
  std::vector<std::int64_t> startsNs_;
};

}  // namespace

WriteStatus PlayStop(PortWriter& port, std::int32_t portBase, Waiter& wait, std::int32_t delayFactor) {
  for (const StopStep& step : kStopSteps) {
    if (const WriteStatus written = port.WriteByte(portBase, step.level); !written.ok())
      return WriteStatus::Failure(std::string("the ") + step.name + " " + HexLevel(step.level) + " to " +
                                  PortName(portBase) + " did not get through (" + written.error() + ")");
    if (step.hold > 0) wait.Hold(delayFactor * step.hold);
  }
  return WriteStatus::Done();
}

RunReport ProgramDevice(const TProgrammingSettings& settings, std::int32_t portBase, PortWriter& port, Waiter& wait,
                        MonotonicClock& clock, RunObserver* observer) {
  // Refused before a frame is built: a value far out of range would make
  // one as long as its count.
  if (const std::string fault = OutOfRange(settings); !fault.empty())
    return {RunReport::Outcome::Refused, Capitalized(fault) + ". " + kNothingSent, {}, {}};
  return ProgramDevice(BuildFrame(settings), settings.DelayFactor, portBase, port, wait, clock, observer);
}

RunReport ProgramDevice(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::int32_t portBase,
                        PortWriter& port, Waiter& wait, MonotonicClock& clock, RunObserver* observer) {
  const int total = WritesInRun(frame);

  // The factor is a public field: one outside the slider's range is refused,
  // never sent (far enough past it, the 32-bit waits would overflow).
  if (delayFactor < kMinDelayFactor || delayFactor > kMaxDelayFactor) {
    return {RunReport::Outcome::Refused,
            "The delay factor " + std::to_string(delayFactor) + " is outside " + std::to_string(kMinDelayFactor) +
                " to " + std::to_string(kMaxDelayFactor) + ". " + kNothingSent,
            {},
            {}};
  }

  // Whoever built the frame, no value outside its field's range reaches the wire.
  if (const std::string fault = FrameOutOfRange(frame); !fault.empty())
    return {RunReport::Outcome::Refused, Capitalized(fault) + ". " + kNothingSent, {}, {}};

  const PortAccess access = port.Access(portBase);
  if (!access.accessible) {
    return {RunReport::Outcome::Refused,
            Capitalized(PortName(portBase) + " is not accessible: " + access.reason) + ". " + kNothingSent,
            {},
            {}};
  }

  RunWrites writes(port, portBase, total, clock);
  wait.Prepare(2 * frame.size());
  auto goOn = [observer](std::size_t index) { return !observer || observer->Continue(index); };
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const PulseForm form = FormOf(frame[i].shape);
    if (!goOn(i)) return writes.Stopped(wait, delayFactor);
    if (!writes.Put(form.level)) return writes.Failed();
    wait.Wait(delayFactor * form.on);
    if (!goOn(i)) return writes.Stopped(wait, delayFactor);
    if (!writes.Put(kRestLevel)) return writes.Failed();
    wait.Wait(delayFactor * form.off);
  }
  // Every pulse is sent and the lines rest: a stop asked for now leaves the
  // run whole, its closing level the stop's, after the stop's rest in full
  // (a clock-paced wait the stop cut short held less).
  if (!goOn(frame.size())) wait.Hold(delayFactor * ShortestRest());
  if (!writes.Put(kClosingLevel)) return writes.ClosingFailed();
  return writes.Sent();
}
