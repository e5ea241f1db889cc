#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "programming/ProgrammingSettings.h"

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
  PulseShape shape;
  const char* name;
  std::uint8_t level;
  std::int32_t on;
  std::int32_t off;
};

// Every pulse shape, in the order of PulseShape.
inline constexpr PulseForm kPulseForms[] = {
    {PulseShape::SeparatorLeadIn, "separator lead-in", kSeparatorLevel, 1000, 27000000},
    {PulseShape::SeparatorField, "separator field", kSeparatorLevel, 1000, 19000000},
    {PulseShape::SeparatorGroupEnd, "separator group end", kSeparatorLevel, 1000, 16000000},
    {PulseShape::Advance, "advance", kCountLevel, 1000, 16000000},
    {PulseShape::Count, "count", kCountLevel, 1500000, 1500000},
    {PulseShape::Final, "final", kFinalLevel, 1000, 16000000},
};

constexpr const PulseForm& FormOf(PulseShape shape) { return kPulseForms[static_cast<std::size_t>(shape)]; }

// The longest phase of any pulse, in loop iterations before scaling.
constexpr std::int32_t LongestPhase() {
  std::int32_t longest = 0;
  for (const PulseForm& form : kPulseForms) longest = std::max({longest, form.on, form.off});
  return longest;
}

// The shortest phase of any pulse, the strobes' level, in loop iterations
// before scaling.
constexpr std::int32_t ShortestPhase() {
  std::int32_t shortest = LongestPhase();
  for (const PulseForm& form : kPulseForms) shortest = std::min({shortest, form.on, form.off});
  return shortest;
}

// The shortest rest between two pulses, in loop iterations before scaling.
constexpr std::int32_t ShortestRest() {
  std::int32_t shortest = LongestPhase();
  for (const PulseForm& form : kPulseForms) shortest = std::min(shortest, form.off);
  return shortest;
}

// What a stop leaves on the lines, on every way to the wire: the rest level
// held for the shortest rest the frame has, so the device sees the pulse it
// was in end as every pulse ends, then the closing level.
struct StopStep {
  std::uint8_t level;
  std::int32_t hold;  // loop iterations before scaling; none after the last
  const char* name;   // as a message names it
};
inline constexpr StopStep kStopSteps[] = {{kRestLevel, ShortestRest(), "rest level"},
                                          {kClosingLevel, 0, "closing level"}};

// Waits are the factor times a length, formed in 32 bits: they fit for every
// factor up to INT32_MAX / the longest phase (79). The factor's range, 10 to
// 30, is the slider's and lies well inside that bound.
static_assert(kMaxDelayFactor <= std::numeric_limits<std::int32_t>::max() / LongestPhase());

// One value of the frame: sent as (setting - offset) count pulses after the
// separator that opens its field. Only values from min to max are ever sent.
struct FrameField {
  const char* name;
  const char* meaning;  // what the value is, as both programs' help says it
  std::int32_t TProgrammingSettings::*setting;
  std::int32_t offset;  // the device adds it back
  std::int32_t min;
  std::int32_t max;
  // For an option, each code's name from 0, as the sender's options and
  // decode's readers say it; empty for a plain number.
  std::span<const char* const> codes = {};
};

// A group of fields, closed by a group-end separator and then its advance
// pulses, or by the final pulse where it has none.
struct FrameGroup {
  const char* name;
  std::span<const FrameField> fields;
  const char* end;  // what the closing pulses belong to, as a run names them
  std::int32_t advances;
};

// The device's calendar ends with this year.
inline constexpr std::int32_t kLastYear = 2020;

inline constexpr FrameField kTimeFields[] = {
    {"hour", "hour", &TProgrammingSettings::Hour, 0, 0, 23},
    {"minute", "minute", &TProgrammingSettings::Minute, 0, 0, 59},
};
// The weekday comes last, although the window shows it first.
inline constexpr FrameField kDateFields[] = {
    {"day", "day of the month", &TProgrammingSettings::DayOfMonth, 0, 1, 31},
    {"month", "month", &TProgrammingSettings::Month, 0, 1, 12},
    {"year", "year", &TProgrammingSettings::Year, 2000, 2000, kLastYear},
    {"weekday", "day of the week, Monday to Sunday", &TProgrammingSettings::Weekday, 0, 1, 7},
};
inline constexpr const char* kKeyModeNames[] = {
    "none", "Key1/Key2", "Key1/(Key2+Day)", "Key1/(Key2+Giorno)", "Key1/(Key2+Mese)", "Key1/(Key2+Ore)"};
inline constexpr const char* kRelayNames[] = {"none", "mono", "bi"};
inline constexpr const char* kResetNames[] = {"none", "manual", "auto"};
inline constexpr FrameField kOptionFields[] = {
    {"key-mode", "key formula", &TProgrammingSettings::KeyMode, 0, kKeyNone, kKey1Over2PlusOre, kKeyModeNames},
    {"relay", "relay", &TProgrammingSettings::RelayMode, 0, kRelayNone, kRelayBistable, kRelayNames},
    {"reset", "reset", &TProgrammingSettings::ResetMode, 0, kResetNone, kResetAuto, kResetNames},
};
static_assert([] {
  for (const FrameField& field : kOptionFields)
    if (std::ssize(field.codes) != std::int64_t{field.max} - field.min + 1) return false;
  return true;
}());
inline constexpr FrameField kKeyFields[] = {
    {"key1", "first key digit", &TProgrammingSettings::Key1, 0, 0, 9},
    {"key2", "second key digit", &TProgrammingSettings::Key2, 0, 0, 9},
};

// The frame of every run: the lead-in (a lead-in separator and one advance
// pulse), these groups in this order (time before date), and the closing
// level.
inline constexpr std::int32_t kLeadInAdvances = 1;
inline constexpr FrameGroup kFrameGroups[] = {
    {"time", kTimeFields, "time end", 2},
    {"date", kDateFields, "date end", 3},
    {"option", kOptionFields, "options end", 5},
    {"key", kKeyFields, "final", 0},
};

struct FramePulse {
  PulseShape shape;
  const char* part;  // the value or mark the pulse belongs to, as "hour" or "date end"
};

// The field that carries this setting.
constexpr const FrameField& FieldOf(std::int32_t TProgrammingSettings::*setting) {
  for (const FrameGroup& group : kFrameGroups)
    for (const FrameField& field : group.fields)
      if (field.setting == setting) return field;
  throw "no field carries this setting";  // at compile time: not a constant expression
}

// Every pulse of one run for these settings, in the order they are sent.
// Any value is taken (a capture's decoded values among them); a run checks
// its settings with OutOfRange first.
std::vector<FramePulse> BuildFrame(const TProgrammingSettings& settings);

// Why a run of these settings must not be sent: the first value outside its
// field's range, as "the minute 20000000 is outside 0 to 59", the delay
// factor's too; empty when every value is in range.
std::string OutOfRange(const TProgrammingSettings& settings);
// The same of a frame, whoever built it: the first field whose count
// pulses stand for a value outside its range; empty when none does.
std::string FrameOutOfRange(const std::vector<FramePulse>& frame);

// The loop iterations a run of this frame has waited before each pulse,
// then its whole length: how far a run has come, for a progress display.
std::vector<std::int64_t> IterationsBefore(const std::vector<FramePulse>& frame, std::int32_t delayFactor);

// Writes a run of this frame makes: two a pulse and the closing level.
int WritesInRun(const std::vector<FramePulse>& frame);
