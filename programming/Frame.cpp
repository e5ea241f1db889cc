#include "programming/Frame.h"

#include <string_view>

static_assert(std::size(kPulseForms) == static_cast<std::size_t>(PulseShape::Final) + 1);

std::vector<FramePulse> BuildFrame(const TProgrammingSettings& settings) {
  std::vector<FramePulse> pulses;
  auto add = [&pulses](PulseShape shape, const char* part, std::int32_t times) {
    for (std::int32_t i = 0; i < times; ++i) pulses.push_back({shape, part});
  };

  add(PulseShape::SeparatorLeadIn, "lead-in", 1);
  add(PulseShape::Advance, "lead-in", kLeadInAdvances);
  for (const FrameGroup& group : kFrameGroups) {
    // A value goes out in unary; zero or less sends no count pulse.
    for (const FrameField& field : group.fields) {
      add(PulseShape::SeparatorField, field.name, 1);
      add(PulseShape::Count, field.name, settings.*field.setting - field.offset);
    }
    add(PulseShape::SeparatorGroupEnd, group.end, 1);
    if (group.advances == 0) add(PulseShape::Final, group.end, 1);
    add(PulseShape::Advance, group.end, group.advances);
  }
  return pulses;
}

namespace {

std::string Outside(const char* name, std::int64_t value, std::int32_t min, std::int32_t max) {
  return "the " + std::string(name) + " " + std::to_string(value) + " is outside " + std::to_string(min) + " to " +
         std::to_string(max);
}

}  // namespace

std::string OutOfRange(const TProgrammingSettings& settings) {
  for (const FrameGroup& group : kFrameGroups)
    for (const FrameField& field : group.fields)
      if (const std::int32_t value = settings.*field.setting; value < field.min || value > field.max)
        return Outside(field.name, value, field.min, field.max);
  if (settings.DelayFactor < kMinDelayFactor || settings.DelayFactor > kMaxDelayFactor)
    return Outside("delay factor", settings.DelayFactor, kMinDelayFactor, kMaxDelayFactor);
  return {};
}

std::string FrameOutOfRange(const std::vector<FramePulse>& frame) {
  for (const FrameGroup& group : kFrameGroups)
    for (const FrameField& field : group.fields) {
      const std::int64_t value =
          field.offset + std::count_if(frame.begin(), frame.end(), [&field](const FramePulse& pulse) {
            return pulse.shape == PulseShape::Count && std::string_view(pulse.part) == field.name;
          });
      if (value < field.min || value > field.max) return Outside(field.name, value, field.min, field.max);
    }
  return {};
}

int WritesInRun(const std::vector<FramePulse>& frame) { return 2 * static_cast<int>(frame.size()) + 1; }

std::vector<std::int64_t> IterationsBefore(const std::vector<FramePulse>& frame, std::int32_t delayFactor) {
  std::vector<std::int64_t> before;
  std::int64_t sum = 0;
  for (const FramePulse& pulse : frame) {
    before.push_back(sum);
    const PulseForm form = FormOf(pulse.shape);
    sum += static_cast<std::int64_t>(delayFactor) * (form.on + form.off);
  }
  before.push_back(sum);
  return before;
}
