// Prints the frame's table and the timing check's rule as the Python module
// the sigrok decoder reads, so the decoder walks the very frame the sender
// sends and decode reads, and judges pulse lengths as a run judges its own.
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <utility>

#include "programming/Frame.h"
#include "waveform/TimingCheck.h"

namespace {

// The decoder's names of the pulse shapes, in the order of PulseShape.
constexpr std::pair<PulseShape, const char*> kShapeNames[] = {
    {PulseShape::SeparatorLeadIn, "SEPARATOR_LEAD_IN"},
    {PulseShape::SeparatorField, "SEPARATOR_FIELD"},
    {PulseShape::SeparatorGroupEnd, "SEPARATOR_GROUP_END"},
    {PulseShape::Advance, "ADVANCE"},
    {PulseShape::Count, "COUNT"},
    {PulseShape::Final, "FINAL"},
};
static_assert(std::size(kShapeNames) == std::size(kPulseForms));

// The decoder's tolerance option takes whole percentages.
static_assert(kDefaultTolerancePercent == static_cast<int>(kDefaultTolerancePercent) &&
              kMinTolerancePercent == static_cast<int>(kMinTolerancePercent) &&
              kMaxTolerancePercent == static_cast<int>(kMaxTolerancePercent));

static_assert([] {
  for (std::size_t i = 0; i < std::size(kShapeNames); ++i)
    if (kShapeNames[i].first != kPulseForms[i].shape || static_cast<std::size_t>(kShapeNames[i].first) != i)
      return false;
  return true;
}());

void Print() {
  std::printf(
      "# The sender's tables for the decoder, made at build time from\n"
      "# programming/Frame.h and waveform/TimingCheck.h by tarvolin-decoder-tables:\n"
      "# change those, not this.\n\n");
  std::printf("# Levels on the data register.\n");
  std::printf("REST_LEVEL = 0x%02x\n", kRestLevel);
  std::printf("SEPARATOR_LEVEL = 0x%02x\n", kSeparatorLevel);
  std::printf("COUNT_LEVEL = 0x%02x\n", kCountLevel);
  std::printf("FINAL_LEVEL = 0x%02x\n", kFinalLevel);
  std::printf("CLOSING_LEVEL = 0x%02x\n\n", kClosingLevel);

  std::printf("# Pulse shapes, each an index into PULSE_FORMS: (name, level).\n");
  for (std::size_t i = 0; i < std::size(kShapeNames); ++i) std::printf("%s = %zu\n", kShapeNames[i].second, i);
  std::printf("PULSE_FORMS = (\n");
  for (const PulseForm& form : kPulseForms) std::printf("    ('%s', 0x%02x),\n", form.name, form.level);
  std::printf(")\n\n");

  std::printf("LEAD_IN_ADVANCES = %d\n\n", static_cast<int>(kLeadInAdvances));
  std::printf(
      "# The groups in the order they are sent: (name, its fields as (name,\n"
      "# offset), what its closing pulses belong to, its advance pulses, where\n"
      "# none means the final pulse closes it).\n");
  std::printf("FRAME_GROUPS = (\n");
  for (const FrameGroup& group : kFrameGroups) {
    std::printf("    ('%s', (", group.name);
    for (const FrameField& field : group.fields)
      std::printf("('%s', %d), ", field.name, static_cast<int>(field.offset));
    std::printf("), '%s', %d),\n", group.end, static_cast<int>(group.advances));
  }
  std::printf(")\n\n");

  std::printf(
      "# The timing check: a phase may be off its length by the tolerance, one\n"
      "# under SHORT_PHASE_NS only stretched by SHORT_PHASE_SLACK_NS.\n");
  std::printf("DEFAULT_TOLERANCE_PERCENT = %d\n", static_cast<int>(kDefaultTolerancePercent));
  std::printf("MIN_TOLERANCE_PERCENT = %d\n", static_cast<int>(kMinTolerancePercent));
  std::printf("MAX_TOLERANCE_PERCENT = %d\n", static_cast<int>(kMaxTolerancePercent));
  std::printf("SHORT_PHASE_NS = %lld\n", static_cast<long long>(kShortPhaseNs));
  std::printf("SHORT_PHASE_SLACK_NS = %lld\n", static_cast<long long>(kShortPhaseSlackNs));
}

}  // namespace

int main() {
  Print();
  // A table cut short must fail the build, not load as a smaller frame.
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
