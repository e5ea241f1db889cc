#include "waveform/FrameDecoder.h"

#include <fmt/format.h>
#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>

#include "base/HexText.h"
#include "port/PortSelection.h"
#include "programming/ProgramDevice.h"

namespace {

std::string LineOf(std::uint8_t level) {
  switch (level) {
    case kSeparatorLevel: return "a separator (line 2)";
    case kCountLevel: return "a pulse on line 1";
    case kFinalLevel: return "a final pulse (line 0)";
    case kClosingLevel: return "the closing level";
    default:
      // A capture's level by the frame's lines alone, as the sigrok decoder
      // sees it; a trace's, which may be any byte, whole.
      if ((level & 0xF8) == 0xF8) return fmt::format("level 0b{:03b} on lines D2 to D0", level & 0x07);
      return "level " + HexLevel(level);
  }
}

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Walks the levels pulse by pulse: a pulse is one active level and the rest
// level after it. Repeats of one level count once.
class PulseReader {
 public:
  explicit PulseReader(std::span<const std::uint8_t> levels) : levels_(levels) {
    while (pos_ < levels_.size() && levels_[pos_] != kSeparatorLevel) {
      const std::uint8_t level = levels_[pos_];
      // A pulse's level is sent, only not here.
      if (level == kCountLevel || level == kFinalLevel)
        throw DecodeError("found " + LineOf(level) + " before the lead-in (change " + std::to_string(change_ + 1) +
                          ")");
      if (level != kRestLevel && level != kClosingLevel && level != kSelectLevel) Fail(level, "before the lead-in");
      Next();
    }
  }

  bool AtEnd() const { return pos_ >= levels_.size(); }
  // Where in the frame the levels first ran out; empty while they have not.
  const std::string& EndedAt() const { return endedAt_; }
  std::size_t Position() const { return pos_; }

  // The next pulse's level, without taking it; nothing at the end.
  std::optional<std::uint8_t> Peek(const std::string& where) {
    if (pos_ >= levels_.size()) {
      if (endedAt_.empty()) endedAt_ = where;
      return std::nullopt;
    }
    const std::uint8_t level = levels_[pos_];
    if (level != kSeparatorLevel && level != kCountLevel && level != kFinalLevel && level != kClosingLevel)
      Fail(level, where);
    return level;
  }

  void Take(std::uint8_t expected, const std::string& what, const std::string& where) {
    const auto level = Peek(where);
    if (!level) throw DecodeError("the run ends early: " + what + " " + where + " is missing");
    if (*level != expected)
      throw DecodeError("expected " + what + " " + where + ", found " + LineOf(*level) + " (change " +
                        std::to_string(change_ + 1) + ")");
    Next();
    if (expected == kClosingLevel) return;
    if (pos_ >= levels_.size()) {
      if (endedAt_.empty()) endedAt_ = where;
      throw DecodeError("the run ends early, in the middle of a pulse " + where);
    }
    if (levels_[pos_] != kRestLevel)
      throw DecodeError("a pulse " + where + " does not return to rest: " + LineOf(levels_[pos_]) +
                        " follows it (change " + std::to_string(change_ + 1) + ")");
    Next();
  }

  // Takes pulses of level for as long as they come; the one after them must
  // be a separator, or the frame has a pulse on a wrong line here.
  int CountWhile(std::uint8_t level, const std::string& what, const std::string& where) {
    int count = 0;
    while (Peek(where) == level) {
      Take(level, what, where);
      ++count;
    }
    const auto next = Peek(where);
    if (next && *next != kSeparatorLevel)
      throw DecodeError("found " + LineOf(*next) + " " + where + " (change " + std::to_string(change_ + 1) +
                        "), where only " + what.substr(what.find(' ') + 1) +
                        "s on line 1 or the next separator belong");
    return count;
  }

 private:
  // On to the next level that differs from the one at hand.
  void Next() {
    const std::uint8_t level = levels_[pos_];
    while (pos_ < levels_.size() && levels_[pos_] == level) ++pos_;
    ++change_;
  }

  [[noreturn]] void Fail(std::uint8_t level, const std::string& where) {
    throw DecodeError(LineOf(level) + " " + where + " (change " + std::to_string(change_ + 1) +
                      ") is never sent by the program");
  }

  std::span<const std::uint8_t> levels_;
  std::size_t pos_ = 0;     // in levels_
  std::size_t change_ = 0;  // the same place, repeats counted once
  std::string endedAt_;
};

// A frame whose pulses are whole can still carry what the program never
// sends (an extra count pulse makes hour 24): a broken frame, not settings.
void RefuseWhatIsNeverSent(const TProgrammingSettings& settings) {
  for (const FrameGroup& group : kFrameGroups)
    for (const FrameField& field : group.fields)
      if (const std::int32_t value = settings.*field.setting; value < field.min || value > field.max)
        throw DecodeError(std::string("the ") + field.name + " field carries " + std::to_string(value) +
                          ", which the program never sends (" + std::to_string(field.min) + " to " +
                          std::to_string(field.max) + ")");
  if (settings.ResetMode == kResetManual && settings.RelayMode == kRelayBistable)
    throw DecodeError(
        "the reset field carries manual (1) with a bistable relay (2), which the program never sends: a manual reset "
        "needs the monostable relay");
}

}  // namespace

namespace {

// The frame from its lead-in to its final pulse's rest, with values the
// program sends.
TProgrammingSettings ReadFrame(PulseReader& reader) {
  TProgrammingSettings settings;
  reader.Take(kSeparatorLevel, "the lead-in separator", "at the start");
  for (std::int32_t i = 0; i < kLeadInAdvances; ++i) reader.Take(kCountLevel, "the advance pulse", "after the lead-in");

  for (const FrameGroup& group : kFrameGroups) {
    for (const FrameField& field : group.fields) {
      const std::string where = std::string("in the ") + field.name + " field";
      reader.Take(kSeparatorLevel, "the separator", std::string("before the ") + field.name + " field");
      settings.*field.setting = field.offset + reader.CountWhile(kCountLevel, "a count pulse", where);
    }
    const std::string after = std::string("after the ") + group.name + " group";
    reader.Take(kSeparatorLevel, "the group-end separator", std::string("ending the ") + group.name + " group");
    if (group.advances == 0) {
      reader.Take(kFinalLevel, "the final pulse", after);
      continue;
    }
    const int advances = reader.CountWhile(kCountLevel, "an advance pulse", after);
    if (advances != group.advances)
      throw DecodeError("expected " + std::to_string(group.advances) + " advance pulses " + after + ", found " +
                        std::to_string(advances));
  }
  RefuseWhatIsNeverSent(settings);
  return settings;
}

}  // namespace

DecodedRun DecodeLevels(std::span<const std::uint8_t> levels) {
  DecodedFrame run;
  try {
    PulseReader reader(levels);
    run.settings = ReadFrame(reader);
    run.closingSeen = !reader.AtEnd();
    if (run.closingSeen) reader.Take(kClosingLevel, "the closing level", "after the final pulse");
  } catch (const DecodeError& error) {
    return DecodedRun::Failure(error.what());
  }
  return run;
}

std::size_t FrameBreakIndex(std::span<const std::uint8_t> levels) {
  std::size_t at = 0;
  try {
    PulseReader reader(levels);
    try {
      ReadFrame(reader);
      if (!reader.AtEnd()) reader.Take(kClosingLevel, "the closing level", "after the final pulse");
    } catch (const DecodeError&) {
      at = reader.Position();
    }
    if (at == 0) at = levels.size();
  } catch (const DecodeError&) {
    // A level before the lead-in that no run writes.
  }
  return at;
}

namespace {

// The settings of a whole frame from a lead-in separator, if one follows.
std::optional<TProgrammingSettings> FrameAt(std::span<const std::uint8_t> levels) {
  try {
    PulseReader reader(levels);
    return ReadFrame(reader);
  } catch (const DecodeError&) {
    return std::nullopt;
  }
}

// Whether the rest after the lead-in at changes[at] is as long as the
// timing of the frame that follows makes a lead-in's rest, against its
// long phases' median time per iteration: a field's separator, read as a
// lead-in by a frame shifted on to a spike, rests 19 or 16 million
// iterations, not 27.
bool LeadInRestFits(const std::vector<Waveform::Change>& changes, std::size_t at,
                    const TProgrammingSettings& settings) {
  const std::vector<FramePulse> frame = BuildFrame(settings);
  std::vector<std::int64_t> stamps;
  for (std::size_t i = at; i < changes.size() && stamps.size() <= 2 * frame.size(); ++i)
    if (i == at || changes[i].level != changes[i - 1].level) stamps.push_back(changes[i].time);
  std::vector<double> rates;
  for (std::size_t phase = 0; phase + 1 < stamps.size(); ++phase)
    if (const std::int64_t iterations = PhaseIterations(frame, 1, phase); iterations > ShortestPhase())
      rates.push_back(static_cast<double>(stamps[phase + 1] - stamps[phase]) / static_cast<double>(iterations));
  if (stamps.size() < 3 || rates.empty()) return false;
  const auto middle = rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2);
  std::nth_element(rates.begin(), middle, rates.end());
  return static_cast<double>(stamps[2] - stamps[1]) >=
         static_cast<double>(PhaseIterations(frame, 1, 1)) * *middle * (1 - kDefaultTolerancePercent / 100);
}

}  // namespace

bool FrameFollows(std::span<const std::uint8_t> levels) { return FrameAt(levels).has_value(); }

std::string FrameEndsWhere(std::span<const std::uint8_t> levels) {
  try {
    PulseReader reader(levels);
    try {
      ReadFrame(reader);
    } catch (const DecodeError&) {
      // Reading on past the end is what broke it, or a level before that.
    }
    return reader.EndedAt();
  } catch (const DecodeError&) {
    return {};  // a level before the lead-in that no run writes
  }
}

namespace {

// Between runs the lines rest, close or select a port.
bool Quiet(std::uint8_t level) { return level == kRestLevel || level == kClosingLevel || level == kSelectLevel; }

// A level that starts a pulse, as a run writes them.
bool Active(std::uint8_t level) { return level == kSeparatorLevel || level == kCountLevel || level == kFinalLevel; }

}  // namespace

std::vector<RunSpan> SplitRuns(const Waveform& waveform) {
  const auto& changes = waveform.changes;
  const std::vector<std::uint8_t> levels = Levels(waveform);
  std::vector<RunSpan> runs;
  std::size_t begin = 0;
  while (begin < changes.size()) {
    std::size_t leadIn = begin;
    while (leadIn < changes.size() && changes[leadIn].level != kSeparatorLevel) ++leadIn;
    if (leadIn == changes.size()) break;
    // The rest after the lead-in separator, where the capture holds it whole.
    std::optional<std::int64_t> leadInRest;
    if (leadIn + 2 < changes.size() && changes[leadIn + 1].level == kRestLevel)
      leadInRest = changes[leadIn + 2].time - changes[leadIn + 1].time;
    RunSpan span{begin, leadIn, changes.size(), false, false, {}};
    std::size_t quietSince = leadIn + 1;
    std::size_t pulses = 1;  // begun so far, the lead-in separator the first
    bool finalSeen = false;
    for (std::size_t i = leadIn + 1; i < changes.size(); ++i) {
      const std::uint8_t level = changes[i].level;
      if (level == kClosingLevel) {
        span.end = i + 1;
        break;
      }
      const bool begins = Active(level) && level != changes[i - 1].level;
      if (level != kSeparatorLevel) {
        if (!Quiet(level)) quietSince = i + 1;
        finalSeen = finalSeen || level == kFinalLevel;
        pulses += begins ? 1 : 0;
        continue;
      }
      const std::int64_t quiet = changes[i].time - changes[quietSince].time;
      if (leadInRest &&
          quietSince<i&& static_cast<double>(quiet)> kNewRunRestFactor * static_cast<double>(*leadInRest)) {
        // A new run begins here only where this one's frame is over or a
        // whole one follows: a run the host stalled goes on with its frame.
        if (finalSeen || FrameFollows(std::span(levels).subspan(i))) {
          span.end = quietSince + 1;  // the cut run ends resting, or where it was left
          span.cut = true;
          break;
        }
        span.stretched.push_back({pulses - 1, static_cast<double>(quiet) / static_cast<double>(*leadInRest)});
      }
      pulses += begins ? 1 : 0;
      quietSince = i + 1;
    }
    // A run that breaks may hide the next whole one: a killed program
    // leaves a level held, or the lines at rest for less than the cut
    // above, and the next run's lead-in follows, read as this run's next
    // pulses until the frame breaks further on. The first separator after
    // the lead-in that a whole frame follows begins it: from where the frame
    // broke, any; before, one whose rest fits a lead-in's. A run that reads
    // whole is never cut.
    const std::span<const std::uint8_t> run = std::span(levels).subspan(leadIn, span.end - leadIn);
    if (const std::size_t broke = leadIn + FrameBreakIndex(run); !span.cut && broke < span.end) {
      for (std::size_t j = leadIn + 1; j < span.end; ++j) {
        if (levels[j] != kSeparatorLevel || levels[j - 1] == kSeparatorLevel) continue;
        const std::optional<TProgrammingSettings> next = FrameAt(std::span(levels).subspan(j));
        if (!next || (j < broke && !LeadInRestFits(changes, j, *next))) continue;
        span.end = j;
        span.resynced = true;
        break;
      }
    }
    runs.push_back(span);
    begin = span.end;
  }
  return runs;
}

std::string StretchedRestText(const TProgrammingSettings& decoded, const StretchedRest& rest) {
  return PhaseName(BuildFrame(decoded), 2 * rest.pulse + 1) + " lasted " + fmt::format("{:.1f}", rest.timesLeadInRest) +
         " times the rest after the lead-in, longer than any rest of a frame: the run was stretched there (the "
         "host stalled it), not cut";
}

namespace {

// The level the program writes whose lines D0 to D2 are this one's
// complement: rest for all low, the closing level for all high.
std::uint8_t Complement(std::uint8_t level) {
  constexpr std::uint8_t kDriven = 0x07;  // D0 to D2
  const auto lines = static_cast<std::uint8_t>(~level & kDriven);
  if (lines == kDriven) return kRestLevel;
  return lines == 0 ? kClosingLevel : static_cast<std::uint8_t>(0xF8 | lines);
}

}  // namespace

std::optional<std::size_t> InvertedFrameAt(std::span<const std::uint8_t> levels, std::span<const RunSpan> runs) {
  std::vector<std::uint8_t> complement(levels.size());
  std::transform(levels.begin(), levels.end(), complement.begin(), Complement);
  std::size_t from = 0;
  auto search = [&](std::size_t to) -> std::optional<std::size_t> {
    for (std::size_t i = from; i < to; ++i)
      if (complement[i] == kSeparatorLevel && (i == 0 || complement[i - 1] != kSeparatorLevel) &&
          FrameFollows(std::span(complement).subspan(i)))
        return i;
    return std::nullopt;
  };
  for (const RunSpan& span : runs) {
    if (const auto at = search(span.leadIn)) return at;
    from = span.end;
  }
  return search(levels.size());
}

std::string InvertedText(std::uint8_t level) {
  return "the capture looks inverted: read with every line D0 to D2 the other way, a whole frame begins at " +
         LineOf(level) + " (an active-low probe, or lines swapped high for low); nothing more is decoded";
}

std::optional<std::size_t> StrayBeforeLeadIn(std::span<const std::uint8_t> levels, const RunSpan& span) {
  for (std::size_t i = span.begin; i < span.leadIn; ++i)
    if (!Quiet(levels[i])) return i;
  return std::nullopt;
}

std::string StrayText(std::span<const std::uint8_t> levels, const RunSpan& span, std::size_t at) {
  // The frame reader says it, as it says any level before a lead-in.
  const DecodedRun read = DecodeLevels(levels.subspan(span.begin, at + 1 - span.begin));
  return read.ok() ? std::string() : read.error();
}

std::string FormatDecoded(const TProgrammingSettings& s, std::span<const std::string> doubtful) {
  std::string text;
  for (const FrameGroup& group : kFrameGroups)
    for (const FrameField& field : group.fields) {
      const std::int32_t value = s.*field.setting;
      text += std::string(field.name) + ": ";
      // Codes in range only: a value out of it never decodes.
      if (!field.codes.empty() && value >= field.min && value <= field.max)
        text +=
            std::string(field.codes[static_cast<std::size_t>(value - field.min)]) + " (" + std::to_string(value) + ")";
      else
        text += std::to_string(value);
      if (std::find(doubtful.begin(), doubtful.end(), field.name) != doubtful.end()) text += " (doubtful)";
      text += "\n";
    }
  return text;
}
