#include "waveform/FrameDecoder.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "port/PortSelection.h"
#include "programming/ProgramDevice.h"

namespace {

std::string LineOf(std::uint8_t level) {
  switch (level) {
    case kSeparatorLevel: return "a separator (line 2)";
    case kCountLevel: return "a pulse on line 1";
    case kFinalLevel: return "a final pulse (line 0)";
    case kClosingLevel: return "the closing level";
    default: return "level " + HexLevel(level);
  }
}

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Walks the levels pulse by pulse: a pulse is one active level and the rest
// level after it.
class PulseReader {
 public:
  explicit PulseReader(const std::vector<std::uint8_t>& levels) {
    for (std::uint8_t level : levels)
      if (levels_.empty() || levels_.back() != level) levels_.push_back(level);
    while (pos_ < levels_.size() && levels_[pos_] != kSeparatorLevel) {
      const std::uint8_t level = levels_[pos_];
      if (level != kRestLevel && level != kClosingLevel && level != 0xF8) Fail(level, "before the lead-in");
      ++pos_;
    }
  }

  bool AtEnd() const { return pos_ >= levels_.size(); }

  // The next pulse's level, without taking it; nothing at the end.
  std::optional<std::uint8_t> Peek(const std::string& where) {
    if (pos_ >= levels_.size()) return std::nullopt;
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
                        std::to_string(pos_ + 1) + ")");
    ++pos_;
    if (expected == kClosingLevel) return;
    if (pos_ >= levels_.size()) throw DecodeError("the run ends early, in the middle of a pulse " + where);
    if (levels_[pos_] != kRestLevel)
      throw DecodeError("a pulse " + where + " does not return to rest: " + LineOf(levels_[pos_]) +
                        " follows it (change " + std::to_string(pos_ + 1) + ")");
    ++pos_;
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
      throw DecodeError("found " + LineOf(*next) + " " + where + " (change " + std::to_string(pos_ + 1) +
                        "), where only " + what + "s on line 1 or the next separator belong");
    return count;
  }

 private:
  [[noreturn]] void Fail(std::uint8_t level, const std::string& where) {
    throw DecodeError("level " + HexLevel(level) + " " + where + " (change " + std::to_string(pos_ + 1) +
                      ") is never sent by the program");
  }

  std::vector<std::uint8_t> levels_;
  std::size_t pos_ = 0;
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

DecodedRun DecodeLevels(const std::vector<std::uint8_t>& levels) {
  DecodedFrame run;
  try {
    PulseReader reader(levels);
    reader.Take(kSeparatorLevel, "the lead-in separator", "at the start");
    for (std::int32_t i = 0; i < kLeadInAdvances; ++i)
      reader.Take(kCountLevel, "the advance pulse", "after the lead-in");

    for (const FrameGroup& group : kFrameGroups) {
      for (const FrameField& field : group.fields) {
        const std::string where = std::string("in the ") + field.name + " field";
        reader.Take(kSeparatorLevel, "the separator", std::string("before the ") + field.name + " field");
        run.settings.*field.setting = field.offset + reader.CountWhile(kCountLevel, "a count pulse", where);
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
    run.closingSeen = !reader.AtEnd();
    if (run.closingSeen) reader.Take(kClosingLevel, "the closing level", "after the final pulse");
    RefuseWhatIsNeverSent(run.settings);
  } catch (const DecodeError& error) {
    return DecodedRun::Failure(error.what());
  }
  return run;
}

namespace {

// Between runs the lines rest, close or select a port.
bool Quiet(std::uint8_t level) { return level == kRestLevel || level == kClosingLevel || level == kSelectLevel; }

}  // namespace

std::vector<RunSpan> SplitRuns(const Waveform& waveform) {
  const auto& changes = waveform.changes;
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
    RunSpan span{begin, leadIn, changes.size()};
    std::size_t quietSince = leadIn + 1;
    for (std::size_t i = leadIn + 1; i < changes.size(); ++i) {
      if (changes[i].level == kClosingLevel) {
        span.end = i + 1;
        break;
      }
      if (!Quiet(changes[i].level) && changes[i].level != kSeparatorLevel) quietSince = i + 1;
      if (changes[i].level != kSeparatorLevel) continue;
      if (leadInRest &&
          quietSince<i&& static_cast<double>(changes[i].time - changes[quietSince].time)> kNewRunRestFactor *
              static_cast<double>(*leadInRest)) {
        span.end = quietSince + 1;  // the cut run ends resting, or where it was left
        span.cut = true;
        break;
      }
      quietSince = i + 1;
    }
    runs.push_back(span);
    begin = span.end;
  }
  return runs;
}

bool LooksInverted(std::uint8_t level) {
  constexpr std::uint8_t kDriven = 0x07;  // D0 to D2
  for (const std::uint8_t written : {kSeparatorLevel, kCountLevel, kFinalLevel})
    if ((level & kDriven) == (~written & kDriven)) return true;
  return false;
}

std::string FormatDecoded(const TProgrammingSettings& s) {
  std::string text;
  for (const FrameGroup& group : kFrameGroups)
    for (const FrameField& field : group.fields)
      text += std::string(field.name) + ": " + std::to_string(s.*field.setting) + "\n";
  return text;
}
