#include "programming/Frame.h"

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
