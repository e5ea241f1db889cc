#include "waveform/Vcd.h"

#include "base/Quoted.h"
#include "port/PortSelection.h"
#include "programming/Frame.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

// Identifiers of D0..D7.
constexpr std::array<const char*, 8> kBitIds{"a", "b", "c", "d", "e", "f", "g", "h"};

// How long the dump goes on after its last change: 1 ms of real time, and
// in a dry run's loop iterations (shown as 1 ns each) a hundred times the
// shortest pulse, so any downsampling that keeps the pulses keeps it too.
constexpr std::int64_t kClosingHold = 1'000'000;

// Whitespace-separated words of a dump, pulled line by line from the source.
class Tokens {
 public:
  explicit Tokens(LineSource& source) : source_(source) {}

  bool Next(std::string& token) {
    constexpr const char* kBlank = " \t\v\f";
    std::size_t start = line_.find_first_not_of(kBlank, pos_);
    while (start == std::string::npos) {
      if (!source_.Next(line_)) return false;
      start = line_.find_first_not_of(kBlank);
    }
    const std::size_t end = line_.find_first_of(kBlank, start);
    token = line_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    pos_ = end == std::string::npos ? line_.size() : end;
    return true;
  }

  // Passes over the rest of a "$keyword ... $end" section.
  void SkipSection() {
    for (std::string token; Next(token) && token != "$end";) {
    }
  }

 private:
  LineSource& source_;
  std::string line_;
  std::size_t pos_ = 0;
};

// A level as the frame reads it: lines D0 to D2 make it, the others only
// tell the select level 0xf8 (all high) from the closing level 0x00 where
// D0 to D2 are all low. A spike on D5, or D3 to D7 not wired or held low,
// changes nothing the frame carries.
std::uint8_t FrameReading(const std::array<int, 8>& lines) {
  const int frameLines = lines[0] | lines[1] << 1 | lines[2] << 2;
  if (frameLines != 0) return static_cast<std::uint8_t>(0xF8 | frameLines);
  const bool othersHigh = std::all_of(lines.begin() + 3, lines.end(), [](int line) { return line == 1; });
  return othersHigh ? kSelectLevel : kClosingLevel;
}

bool IsDataLine(const std::string& name) {
  return name.size() == 2 && (name[0] == 'D' || name[0] == 'd') && name[1] >= '0' && name[1] <= '7';
}

}  // namespace

void WriteVcd(std::ostream& out, const Waveform& waveform) {
  // Eight wires and no vector: Debian 12's sigrok refuses a dump with one.
  out << "$comment Tarvolin programmer: the parallel port's data lines. ";
  out << (waveform.inNanoseconds ? "Times are real, in nanoseconds."
                                 : "Times count busy-loop iterations: one iteration is shown as 1 ns.");
  out << " $end\n$timescale 1ns $end\n$scope module lpt $end\n";
  for (int bit = 0; bit < 8; ++bit) out << "$var wire 1 " << kBitIds[bit] << " D" << bit << " $end\n";
  out << "$upscope $end\n$enddefinitions $end\n";
  out << "$dumpvars\n";
  for (const char* id : kBitIds) out << "x" << id << "\n";
  out << "$end\n";

  std::optional<std::uint8_t> previous;
  for (const auto& change : waveform.changes) {
    out << "#" << change.time << "\n";
    for (int bit = 0; bit < 8; ++bit) {
      const int now = (change.level >> bit) & 1;
      if (!previous || (((*previous >> bit) & 1) != now)) out << now << kBitIds[bit] << "\n";
    }
    previous = change.level;
  }
  // Readers that turn a dump into samples show the last level only for as
  // long as the dump goes on after it, and a reader that downsamples drops
  // it when that is shorter than one sample.
  if (!waveform.changes.empty()) out << "#" << waveform.changes.back().time + kClosingHold << "\n";
}

VcdReading ReadVcd(std::istream& in) {
  LineSource source(in);
  return ReadVcd(source);
}

// "$timescale 10 us $end": one unit in femtoseconds; 0 when unreadable.
std::int64_t ReadTimescale(Tokens& tokens) {
  std::string text, word;
  while (tokens.Next(word) && word != "$end") text += word;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + digits, count);
  if (error != std::errc{} || digits == 0 || count <= 0) return 0;
  const std::string unit = text.substr(digits);
  static constexpr std::pair<const char*, std::int64_t> kUnits[] = {{"s", 1'000'000'000'000'000},
                                                                    {"ms", 1'000'000'000'000},
                                                                    {"us", 1'000'000'000},
                                                                    {"ns", 1'000'000},
                                                                    {"ps", 1'000},
                                                                    {"fs", 1}};
  for (const auto& [name, fs] : kUnits) {
    std::int64_t unitFs = 0;
    if (unit == name && !__builtin_mul_overflow(count, fs, &unitFs)) return unitFs;
  }
  return 0;
}

VcdReading ReadVcd(LineSource& source) {
  Waveform waveform;
  Tokens tokens(source);
  std::string dataId;                  // an 8-bit vector named data
  std::vector<std::string> vectorIds;  // every 8-bit vector
  std::map<std::string, int> bitOf;    // wire identifier -> data line
  std::set<std::string> declared;      // every identifier, the port's or not
  std::string token;
  bool definitionsEnd = false;
  while (!definitionsEnd && tokens.Next(token)) {
    if (token == "$enddefinitions") {
      tokens.SkipSection();
      definitionsEnd = true;
    } else if (token == "$var") {
      std::string type, size, id, name;
      if (!(tokens.Next(type) && tokens.Next(size) && tokens.Next(id) && tokens.Next(name))) break;
      if (name != "$end") tokens.SkipSection();
      declared.insert(id);
      if (size == "8") vectorIds.push_back(id);
      if (size == "8" && name == "data") dataId = id;
      if (size == "1" && IsDataLine(name)) bitOf[id] = name[1] - '0';
    } else if (token == "$timescale") {
      const int line = source.LineNumber();
      waveform.unitFs = ReadTimescale(tokens);
      if (waveform.unitFs == 0)
        return VcdReading::Failure(std::string("line ") + std::to_string(line) + ": a timescale of no known unit");
    } else if (token[0] == '$' && token != "$end") {
      tokens.SkipSection();  // $comment, $date, $scope and the like
    }
  }
  if (!source.Error().empty()) {
    return VcdReading::Failure(source.Error());
  }
  if (!definitionsEnd) {
    return VcdReading::Failure("no $enddefinitions: not a value change dump");
  }
  std::set<int> wiredLines;
  for (const auto& [id, bit] : bitOf) wiredLines.insert(bit);
  // The vector named data, else the wires D0 to D2 (the frame's lines, and
  // D3 to D7 where wired), else a lone 8-bit vector.
  const bool framesLinesWired = wiredLines.contains(0) && wiredLines.contains(1) && wiredLines.contains(2);
  std::string vectorId = dataId;
  if (vectorId.empty() && !framesLinesWired && vectorIds.size() == 1) vectorId = vectorIds.front();
  if (vectorId.empty() && !framesLinesWired) {
    return VcdReading::Failure("the dump has neither an 8-bit vector named data nor wires D0 to D2");
  }

  // Current value of each line; -1 while unknown.
  std::array<int, 8> lines;
  lines.fill(-1);
  std::int64_t time = 0;
  bool timed = false;
  auto settle = [&] {
    std::array<int, 8> known{};
    for (int bit = 0; bit < 8; ++bit) {
      // The frame's lines must be known; another not yet known reads low.
      if (lines[bit] < 0 && bit < 3) return;
      known[static_cast<std::size_t>(bit)] = std::max(lines[bit], 0);
    }
    const std::uint8_t level = FrameReading(known);
    if (waveform.changes.empty() || waveform.changes.back().level != level) waveform.changes.push_back({time, level});
  };
  // What a line cannot be read from loses a pulse: every such line is an
  // error naming it, never passed over.
  std::string fault;
  auto fail = [&](const std::string& what) {
    fault = std::string("line ") + std::to_string(source.LineNumber()) + ": " + what;
    return false;
  };
  // A line's new value: 0 or 1, or unknown (x, z) only before it was ever known.
  auto setLine = [&](int bit, char value) {
    const int known = value == '1' ? 1 : value == '0' ? 0 : -1;
    if (known < 0 && std::string("xXzZ").find(value) == std::string::npos)
      return fail(std::string("D") + std::to_string(bit) + " takes " + Quoted(std::string(1, value)) +
                  ", which is no value");
    if (known < 0 && lines[bit] >= 0)
      return fail(std::string("D") + std::to_string(bit) + " becomes unknown (" + std::string(1, value) +
                  ") mid-capture");
    lines[bit] = known;
    return true;
  };
  auto change = [&]() -> bool {
    if (token[0] == '$') {
      if (token == "$comment") tokens.SkipSection();
      return true;  // $dumpvars, $end and the like
    }
    if (token[0] == '#') {
      settle();
      std::int64_t next = 0;
      const auto [end, error] = std::from_chars(token.data() + 1, token.data() + token.size(), next);
      if (error != std::errc{} || end != token.data() + token.size() || token.size() == 1)
        return fail("bad time " + Quoted(token));
      if (timed && next < time) return fail("time " + Quoted(token) + " goes back from #" + std::to_string(time));
      time = next;
      timed = true;
      return true;
    }
    if (token[0] == 'b' || token[0] == 'B' || token[0] == 'r' || token[0] == 'R') {
      std::string id;
      if (!tokens.Next(id)) return fail(Quoted(token) + " names no identifier");
      if (!declared.contains(id)) return fail("unknown identifier " + Quoted(id));
      const std::string_view bits = std::string_view(token).substr(1);
      // A wire's change may be written as a vector of one bit ("b1 !"), as
      // the standard allows for any variable: its last bit is the wire's.
      if (const auto wire = bitOf.find(id); vectorId.empty() && wire != bitOf.end()) {
        if (token[0] == 'r' || token[0] == 'R')
          return fail("D" + std::to_string(wire->second) + " takes a real number " + Quoted(token));
        if (bits.empty()) return fail(Quoted(token) + " holds no bits");
        return setLine(wire->second, bits.back());
      }
      if (id != vectorId) return true;
      if (token[0] == 'r' || token[0] == 'R') return fail("the data vector takes a real number " + Quoted(token));
      if (bits.empty()) return fail(Quoted(token) + " holds no bits");
      for (int bit = 0; bit < 8; ++bit) {
        // Shorter vectors are left-extended with zeros, as the format says.
        const auto index = static_cast<std::ptrdiff_t>(bits.size()) - 1 - bit;
        if (!setLine(bit, index >= 0 ? bits[static_cast<std::size_t>(index)] : '0')) return false;
      }
      return true;
    }
    if (std::string("01xXzZ").find(token[0]) == std::string::npos || token.size() == 1)
      return fail("cannot be read: " + Quoted(token));
    const std::string id = token.substr(1);
    if (!declared.contains(id)) return fail("unknown identifier " + Quoted(id));
    const auto wire = bitOf.find(id);
    if (vectorId.empty() && wire != bitOf.end()) return setLine(wire->second, token[0]);
    return true;
  };

  while (tokens.Next(token))
    if (!change()) return VcdReading::Failure(fault);
  if (!source.Error().empty()) {
    return VcdReading::Failure(source.Error());
  }
  settle();
  if (waveform.changes.empty())
    for (int bit = 0; bit < 3; ++bit)
      if (lines[bit] < 0)
        return VcdReading::Failure("D" + std::to_string(bit) +
                                   " never takes a value (0 or 1): the frame's lines D0 to D2 are all needed");
  return waveform;
}
