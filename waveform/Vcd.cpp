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

VcdReading ReadVcd(std::istream& in, std::vector<std::string>* notes) {
  LineSource source(in);
  return ReadVcd(source, notes);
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

namespace {

// One "$var" of the header, with the scopes it was declared in.
struct Variable {
  std::string scope;  // "top.lpt"; empty at the top
  std::string id;
  std::string name;
  std::string size;
};

// The wires D0 to D7 the port is read from: those of the first scope that
// declares D0, D1 and D2 (a scope opened again is the same scope). Each
// identifier feeds every line declared with it, and a line may be declared
// under several identifiers. Wires of that name in other scopes are other
// signals.
struct PortWires {
  std::map<std::string, std::vector<int>> linesOf;  // identifier -> data lines
  std::string scope;
  std::set<std::string> otherScopes;  // that declare D0 to D2 under other identifiers
};

PortWires FindPortWires(const std::vector<Variable>& variables) {
  PortWires wires;
  std::vector<std::string> scopes;  // in the order they first declare a data line
  std::map<std::string, std::set<int>> linesIn;
  for (const Variable& v : variables) {
    if (v.size != "1" || !IsDataLine(v.name)) continue;
    if (!linesIn.contains(v.scope)) scopes.push_back(v.scope);
    linesIn[v.scope].insert(v.name[1] - '0');
  }
  const auto chosen = std::find_if(scopes.begin(), scopes.end(), [&](const std::string& scope) {
    return linesIn[scope].contains(0) && linesIn[scope].contains(1) && linesIn[scope].contains(2);
  });
  if (chosen == scopes.end()) return wires;
  wires.scope = *chosen;
  for (const Variable& v : variables)
    if (v.size == "1" && IsDataLine(v.name) && v.scope == wires.scope) wires.linesOf[v.id].push_back(v.name[1] - '0');
  for (const Variable& v : variables)
    if (v.size == "1" && IsDataLine(v.name) && v.scope != wires.scope && v.name[1] <= '2' &&
        !wires.linesOf.contains(v.id))
      wires.otherScopes.insert(v.scope);
  return wires;
}

std::string ScopeName(const std::string& scope) { return scope.empty() ? "the top" : Quoted(scope); }

}  // namespace

VcdReading ReadVcd(LineSource& source, std::vector<std::string>* notes) {
  Waveform waveform;
  Tokens tokens(source);
  std::vector<Variable> variables;
  std::vector<std::string> scopes;  // open, outermost first
  std::set<std::string> declared;   // every identifier, the port's or not
  bool timescaleSeen = false;
  std::string token;
  bool definitionsEnd = false;
  const auto say = [&](std::string note) {
    if (notes) notes->push_back(std::move(note));
  };
  while (!definitionsEnd && tokens.Next(token)) {
    if (token == "$enddefinitions") {
      tokens.SkipSection();
      definitionsEnd = true;
    } else if (token == "$var") {
      Variable v;
      std::string type;
      if (!(tokens.Next(type) && tokens.Next(v.size) && tokens.Next(v.id) && tokens.Next(v.name))) break;
      if (v.name != "$end") tokens.SkipSection();
      for (const std::string& scope : scopes) v.scope += (v.scope.empty() ? "" : ".") + scope;
      declared.insert(v.id);
      variables.push_back(std::move(v));
    } else if (token == "$scope") {
      std::string type, name;
      if (!(tokens.Next(type) && tokens.Next(name))) break;
      if (name != "$end") tokens.SkipSection();
      scopes.push_back(name == "$end" ? std::string() : name);
    } else if (token == "$upscope") {
      tokens.SkipSection();
      if (scopes.empty())
        return VcdReading::Failure("line " + std::to_string(source.LineNumber()) + ": $upscope with no scope open");
      scopes.pop_back();
    } else if (token == "$timescale") {
      const int line = source.LineNumber();
      waveform.unitFs = ReadTimescale(tokens);
      timescaleSeen = true;
      if (waveform.unitFs == 0)
        return VcdReading::Failure(std::string("line ") + std::to_string(line) + ": a timescale of no known unit");
    } else if (token[0] == '$' && token != "$end") {
      tokens.SkipSection();  // $comment, $date, $version and the like
    }
  }
  if (!source.Error().empty()) {
    return VcdReading::Failure(source.Error());
  }
  if (!definitionsEnd) {
    return VcdReading::Failure("no $enddefinitions: not a value change dump");
  }
  // The standard leaves a dump without a timescale to the reading tool.
  if (!timescaleSeen)
    say("the dump declares no $timescale: its times are taken as nanoseconds, as this program writes them");

  // The vector named data, else the wires D0 to D2 (the frame's lines, and
  // D3 to D7 where wired), else a lone 8-bit vector.
  std::string vectorId;
  std::vector<std::string> vectorIds;
  for (const Variable& v : variables)
    if (v.size == "8") {
      if (v.name == "data" && vectorId.empty()) vectorId = v.id;
      if (std::find(vectorIds.begin(), vectorIds.end(), v.id) == vectorIds.end()) vectorIds.push_back(v.id);
    }
  PortWires wires = FindPortWires(variables);
  const bool framesLinesWired = !wires.linesOf.empty();
  if (vectorId.empty() && !framesLinesWired && vectorIds.size() == 1) vectorId = vectorIds.front();
  if (vectorId.empty() && !framesLinesWired) {
    return VcdReading::Failure("the dump has neither an 8-bit vector named data nor wires D0 to D2");
  }
  if (!vectorId.empty()) wires.linesOf.clear();
  if (vectorId.empty() && !wires.otherScopes.empty()) {
    std::string others;
    for (const std::string& scope : wires.otherScopes) others += (others.empty() ? "" : ", ") + ScopeName(scope);
    say("wires D0 to D2 are declared in " + ScopeName(wires.scope) + " and again in " + others + ": those of " +
        ScopeName(wires.scope) + ", the first, are read");
  }

  // Current value of each line; -1 while unknown. A line declared under
  // several identifiers is known once one of them is, and they must agree.
  std::array<int, 8> lines;
  lines.fill(-1);
  std::map<std::string, int> wireValues;  // identifier -> 0, 1 or -1
  for (const auto& [id, bits] : wires.linesOf) wireValues[id] = -1;
  std::int64_t time = 0;
  bool timed = false;
  std::string fault;
  int changeLine = 0;  // where the last value change was read
  auto fail = [&](const std::string& what, int line = 0) {
    fault = std::string("line ") + std::to_string(line != 0 ? line : source.LineNumber()) + ": " + what;
    return false;
  };
  auto settle = [&] {
    if (!wires.linesOf.empty()) {
      std::array<std::string, 8> from;  // the identifier a line's value came from
      lines.fill(-1);
      for (const auto& [id, bits] : wires.linesOf)
        for (const int bit : bits) {
          const int value = wireValues[id];
          const auto line = static_cast<std::size_t>(bit);
          if (value >= 0 && lines[line] >= 0 && lines[line] != value)
            return fail("D" + std::to_string(bit) + " is declared as " + Quoted(from[line]) + " and as " + Quoted(id) +
                            ", and at #" + std::to_string(time) + " the two differ",
                        changeLine);
          if (value >= 0) {
            lines[line] = value;
            from[line] = id;
          }
        }
    }
    std::array<int, 8> known{};
    for (int bit = 0; bit < 8; ++bit) {
      // The frame's lines must be known; another not yet known reads low.
      if (lines[bit] < 0 && bit < 3) return true;
      known[static_cast<std::size_t>(bit)] = std::max(lines[bit], 0);
    }
    const std::uint8_t level = FrameReading(known);
    if (waveform.changes.empty() || waveform.changes.back().level != level) waveform.changes.push_back({time, level});
    return true;
  };
  // What a line cannot be read from loses a pulse: every such line is an
  // error naming it, never passed over.
  // While dumping is off ($dumpoff), every variable reads x: no change of a line.
  bool dumpingOff = false;
  int dumpOffLine = 0;
  std::int64_t dumpOffTime = 0;
  std::string section;  // the $dumpvars, $dumpall, $dumpon or $dumpoff being read
  // A value: 0 or 1, or unknown (x, z) only before it was ever known.
  auto take = [&](int& current, int bit, char value) {
    const int known = value == '1' ? 1 : value == '0' ? 0 : -1;
    if (known < 0 && std::string("xXzZ").find(value) == std::string::npos)
      return fail(std::string("D") + std::to_string(bit) + " takes " + Quoted(std::string(1, value)) +
                  ", which is no value");
    if (known < 0 && (section == "$dumpoff" || dumpingOff)) return true;
    if (known < 0 && current >= 0)
      return fail(std::string("D") + std::to_string(bit) + " becomes unknown (" + std::string(1, value) +
                  ") mid-capture");
    current = known;
    changeLine = source.LineNumber();
    return true;
  };
  auto setLine = [&](int bit, char value) { return take(lines[static_cast<std::size_t>(bit)], bit, value); };
  auto setWire = [&](const std::string& id, char value) {
    return take(wireValues[id], wires.linesOf.at(id).front(), value);
  };
  auto change = [&]() -> bool {
    if (token[0] == '$') {
      if (token == "$comment") {
        tokens.SkipSection();
      } else if (token == "$dumpvars" || token == "$dumpall" || token == "$dumpon" || token == "$dumpoff") {
        section = token;
        if (token == "$dumpoff" && !dumpingOff) {
          dumpingOff = true;
          dumpOffLine = source.LineNumber();
          dumpOffTime = time;
        } else if (token == "$dumpon" && dumpingOff) {
          dumpingOff = false;
          say("line " + std::to_string(dumpOffLine) + ": the dump was off ($dumpoff) from #" +
              std::to_string(dumpOffTime) + " to #" + std::to_string(time) + " (line " +
              std::to_string(source.LineNumber()) + "): the lines are read as holding their levels there");
        }
      } else if (token == "$end") {
        section.clear();
      } else {
        return fail("cannot be read: " + Quoted(token) + " among the value changes");
      }
      return true;
    }
    if (token[0] == '#') {
      if (!settle()) return false;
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
      if (const auto wire = wires.linesOf.find(id); wire != wires.linesOf.end()) {
        if (token[0] == 'r' || token[0] == 'R')
          return fail("D" + std::to_string(wire->second.front()) + " takes a real number " + Quoted(token));
        if (bits.empty()) return fail(Quoted(token) + " holds no bits");
        return setWire(id, bits.back());
      }
      if (id != vectorId) return true;
      if (token[0] == 'r' || token[0] == 'R') return fail("the data vector takes a real number " + Quoted(token));
      if (bits.empty()) return fail(Quoted(token) + " holds no bits");
      for (int bit = 0; bit < 8; ++bit) {
        // Shorter vectors are left-extended with zeros (x and z with
        // themselves), as the format says.
        const auto index = static_cast<std::ptrdiff_t>(bits.size()) - 1 - bit;
        const char first = std::string("xXzZ").find(bits.front()) != std::string::npos ? bits.front() : '0';
        if (!setLine(bit, index >= 0 ? bits[static_cast<std::size_t>(index)] : first)) return false;
      }
      return true;
    }
    if (std::string("01xXzZ").find(token[0]) == std::string::npos || token.size() == 1)
      return fail("cannot be read: " + Quoted(token));
    const std::string id = token.substr(1);
    if (!declared.contains(id)) return fail("unknown identifier " + Quoted(id));
    if (wires.linesOf.contains(id)) return setWire(id, token[0]);
    return true;
  };

  while (tokens.Next(token))
    if (!change()) return VcdReading::Failure(fault);
  if (!source.Error().empty()) {
    return VcdReading::Failure(source.Error());
  }
  if (!settle()) return VcdReading::Failure(fault);
  if (timed) waveform.endTime = time;
  if (waveform.changes.empty())
    for (int bit = 0; bit < 3; ++bit)
      if (lines[bit] < 0)
        return VcdReading::Failure("D" + std::to_string(bit) +
                                   " never takes a value (0 or 1): the frame's lines D0 to D2 are all needed");
  return waveform;
}
