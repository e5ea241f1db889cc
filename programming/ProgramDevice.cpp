#include "programming/ProgramDevice.h"

#include "port/PortSelection.h"

PulseForm FormOf(PulseShape shape) {
  switch (shape) {
    case PulseShape::SeparatorLeadIn: return {kSeparatorLevel, 1000, 27000000};
    case PulseShape::SeparatorField: return {kSeparatorLevel, 1000, 19000000};
    case PulseShape::SeparatorGroupEnd: return {kSeparatorLevel, 1000, 16000000};
    case PulseShape::Advance: return {kCountLevel, 1000, 16000000};
    case PulseShape::Count: return {kCountLevel, 1500000, 1500000};
    case PulseShape::Final: return {kFinalLevel, 1000, 16000000};
  }
  return {kRestLevel, 0, 0};
}

namespace {

class FrameBuilder {
 public:
  void Add(PulseShape shape, const char* part, std::int32_t times = 1) {
    for (std::int32_t i = 0; i < times; ++i) pulses_.push_back({shape, part});
  }
  // A value goes out in unary, after the separator that opens its field;
  // zero or less sends no count pulse.
  void Field(const char* name, std::int32_t value) {
    Add(PulseShape::SeparatorField, name);
    Add(PulseShape::Count, name, value);
  }
  void GroupEnd(const char* name, std::int32_t advances) {
    Add(PulseShape::SeparatorGroupEnd, name);
    Add(PulseShape::Advance, name, advances);
  }
  std::vector<FramePulse> Take() { return std::move(pulses_); }

 private:
  std::vector<FramePulse> pulses_;
};

}  // namespace

std::vector<FramePulse> BuildFrame(const TProgrammingSettings& s) {
  FrameBuilder frame;

  frame.Add(PulseShape::SeparatorLeadIn, "lead-in");
  frame.Add(PulseShape::Advance, "lead-in");

  // Time before date, and the weekday last within the date.
  frame.Field("hour", s.Hour);
  frame.Field("minute", s.Minute);
  frame.GroupEnd("time end", 2);

  frame.Field("day", s.DayOfMonth);
  frame.Field("month", s.Month);
  frame.Field("year", s.Year - 2000);
  frame.Field("weekday", s.Weekday);
  frame.GroupEnd("date end", 3);

  frame.Field("key-mode", s.KeyMode);
  frame.Field("relay", s.RelayMode);
  frame.Field("reset", s.ResetMode);
  frame.GroupEnd("options end", 5);

  frame.Field("key1", s.Key1);
  frame.Field("key2", s.Key2);
  frame.Add(PulseShape::SeparatorGroupEnd, "final");
  frame.Add(PulseShape::Final, "final");

  return frame.Take();
}

int WritesInRun(const std::vector<FramePulse>& frame) { return 2 * static_cast<int>(frame.size()) + 1; }

namespace {

// Counts the run's writes so a failure can say which one it was.
class RunWrites {
 public:
  RunWrites(PortWriter& port, std::int32_t portBase, int total) : port_(port), base_(portBase), total_(total) {}

  bool Put(std::uint8_t level) {
    WriteStatus status = port_.WriteByte(base_, level);
    if (status.ok) {
      ++done_;
      return true;
    }
    failure_ = std::move(status.reason);
    return false;
  }

  RunReport Sent() const { return {RunReport::Outcome::Sent, done_, total_, {}}; }

  RunReport Stopped() {
    if (Put(kRestLevel)) (void)Put(kClosingLevel);
    return {RunReport::Outcome::Stopped, done_, total_,
            "Stopped: the device got an incomplete run and should be programmed again."};
  }

  // Leaves the lines at the closing level if the port still takes it.
  RunReport Failed(bool closingFailed) {
    const std::string failedAt = "Write " + std::to_string(done_ + 1) + " of " + std::to_string(total_) + " to " +
                                 PortName(base_) + " failed: " + failure_ + ". ";
    if (!closingFailed) (void)port_.WriteByte(base_, kClosingLevel);
    return {RunReport::Outcome::WriteFailed, done_, total_,
            failedAt + "The run was stopped: the device got an incomplete run and must be programmed again."};
  }

 private:
  PortWriter& port_;
  std::int32_t base_;
  int total_;
  int done_ = 0;
  std::string failure_;
};

}  // namespace

RunReport ProgramDevice(const TProgrammingSettings& settings, std::int32_t portBase, PortWriter& port, Waiter& wait,
                        RunObserver* observer) {
  const std::vector<FramePulse> frame = BuildFrame(settings);
  const int total = WritesInRun(frame);

  const PortAccess access = port.Access(portBase);
  if (!access.accessible) {
    return {RunReport::Outcome::Refused, 0, total,
            PortName(portBase) + " is not accessible: " + access.reason + ". Nothing was sent."};
  }

  RunWrites writes(port, portBase, total);
  auto goOn = [observer](std::size_t index) { return !observer || observer->Continue(index); };
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const PulseForm form = FormOf(frame[i].shape);
    if (!goOn(i)) return writes.Stopped();
    if (!writes.Put(form.level)) return writes.Failed(false);
    wait.Wait(settings.DelayFactor * form.on);
    if (!goOn(i)) return writes.Stopped();
    if (!writes.Put(kRestLevel)) return writes.Failed(false);
    wait.Wait(settings.DelayFactor * form.off);
  }
  if (!goOn(frame.size())) return writes.Stopped();
  if (!writes.Put(kClosingLevel)) return writes.Failed(true);
  return writes.Sent();
}
