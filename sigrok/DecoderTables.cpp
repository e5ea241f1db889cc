// Prints the frame's table, the level filter's widths and the timing check's
// rule as the Python module the sigrok decoder reads, so the decoder walks
// the very frame the sender sends and decode reads, folds what decode folds,
// and judges pulse lengths as a run judges its own. The module is committed
// as sigrok/decoders/tarvolin/tables.py; the build holds it to this output.
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "programming/Frame.h"
#include "programming/ProgrammingSettings.h"
#include "waveform/DecodedTiming.h"
#include "waveform/FrameDecoder.h"
#include "waveform/LevelFilter.h"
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

static_assert([] {
  for (std::size_t i = 0; i < std::size(kShapeNames); ++i)
    if (kShapeNames[i].first != kPulseForms[i].shape || static_cast<std::size_t>(kShapeNames[i].first) != i)
      return false;
  return true;
}());

// A Python float literal that reads back as this very double: the decoder's
// tolerance is a float option, so sigrok-cli takes 12.5 as well as 12.
std::string PythonFloat(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  std::string literal(text, error == std::errc() ? end : text);
  if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
  return literal;
}

void Print() {
  std::printf(
      "# The sender's tables for the decoder, made from programming/Frame.h,\n"
      "# waveform/LevelFilter.h, waveform/TimingCheck.h and\n"
      "# waveform/DecodedTiming.h by\n"
      "# tarvolin-decoder-tables: change those, then refresh this file with\n"
      "# build/sigrok/tarvolin-decoder-tables > sigrok/decoders/tarvolin/tables.py\n"
      "# (the build fails while the two differ).\n\n");
  std::printf("# Levels on the data register.\n");
  std::printf("REST_LEVEL = 0x%02x\n", kRestLevel);
  std::printf("SEPARATOR_LEVEL = 0x%02x\n", kSeparatorLevel);
  std::printf("COUNT_LEVEL = 0x%02x\n", kCountLevel);
  std::printf("FINAL_LEVEL = 0x%02x\n", kFinalLevel);
  std::printf("CLOSING_LEVEL = 0x%02x\n\n", kClosingLevel);

  std::printf(
      "# Pulse shapes, each an index into PULSE_FORMS: (name, level, on, off),\n"
      "# on and off the phases' lengths in loop iterations before the delay\n"
      "# factor scales them.\n");
  for (std::size_t i = 0; i < std::size(kShapeNames); ++i) std::printf("%s = %zu\n", kShapeNames[i].second, i);
  std::printf("PULSE_FORMS = (\n");
  for (const PulseForm& form : kPulseForms)
    std::printf("    ('%s', 0x%02x, %d, %d),\n", form.name, form.level, static_cast<int>(form.on),
                static_cast<int>(form.off));
  std::printf(")\n\n");

  std::printf("LEAD_IN_ADVANCES = %d\n\n", static_cast<int>(kLeadInAdvances));
  std::printf(
      "# The groups in the order they are sent: (name, its fields as (name,\n"
      "# offset, min, max, an option's code names from min), what its closing\n"
      "# pulses belong to, its advance pulses, where none means the final pulse\n"
      "# closes it). Only values from min to max are ever sent.\n");
  std::printf("FRAME_GROUPS = (\n");
  for (const FrameGroup& group : kFrameGroups) {
    std::printf("    ('%s', (", group.name);
    for (const FrameField& field : group.fields) {
      std::printf("('%s', %d, %d, %d, (", field.name, static_cast<int>(field.offset), static_cast<int>(field.min),
                  static_cast<int>(field.max));
      for (const char* code : field.codes) std::printf("'%s', ", code);
      std::printf(")), ");
    }
    std::printf("), '%s', %d),\n", group.end, static_cast<int>(group.advances));
  }
  std::printf(")\n\n");

  std::printf("# The one pair of option codes the program never sends together.\n");
  std::printf("RESET_MANUAL = %d\n", static_cast<int>(kResetManual));
  std::printf("RELAY_BISTABLE = %d\n\n", static_cast<int>(kRelayBistable));

  std::printf(
      "# The level filter: a level lasting at most the minimum width is line\n"
      "# skew, a spike or bounce, no write of the program's.\n");
  std::printf("DEFAULT_MIN_LEVEL_NS = %lld\n", static_cast<long long>(kDefaultMinLevelNs));
  std::printf("MAX_MIN_LEVEL_NS = %lld\n\n", static_cast<long long>(kMaxMinLevelNs));
  std::printf(
      "# A rest before a separator begins a new run when longer than this times\n"
      "# the run's lead-in rest.\n");
  std::printf("NEW_RUN_REST_FACTOR = %g\n\n", kNewRunRestFactor);

  std::printf(
      "# The timing check: a phase may be off its length by the tolerance; one\n"
      "# under SHORT_PHASE_NS may be stretched by SHORT_PHASE_SLACK_NS, and\n"
      "# none shortened past the tolerance.\n");
  std::printf("DEFAULT_TOLERANCE_PERCENT = %s\n", PythonFloat(kDefaultTolerancePercent).c_str());
  std::printf("MIN_TOLERANCE_PERCENT = %s\n", PythonFloat(kMinTolerancePercent).c_str());
  std::printf("MAX_TOLERANCE_PERCENT = %s\n", PythonFloat(kMaxTolerancePercent).c_str());
  std::printf("SHORT_PHASE_NS = %lld\n", static_cast<long long>(kShortPhaseNs));
  std::printf("SHORT_PHASE_SLACK_NS = %lld\n", static_cast<long long>(kShortPhaseSlackNs));
  std::printf(
      "# A run's kinds of long phase, three or more of each, take times per\n"
      "# iteration within this factor of each other at their medians; a\n"
      "# capture whose do not has no lengths to judge.\n");
  std::printf("RATE_SPREAD = %s\n", PythonFloat(kRateSpread).c_str());
}

}  // namespace

int main() {
  Print();
  // A table cut short must fail the build, not load as a smaller frame.
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
