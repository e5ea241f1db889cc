#include "programming/Vcd.h"

#include <array>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace {

constexpr const char* kVectorId = "!";
// Identifiers of D0..D7.
constexpr std::array<const char*, 8> kBitIds{"a", "b", "c", "d", "e", "f", "g", "h"};

std::string Bits(std::uint8_t level) {
  std::string bits;
  for (int bit = 7; bit >= 0; --bit) bits += ((level >> bit) & 1) ? '1' : '0';
  return bits;
}

}  // namespace

void WriteVcd(std::ostream& out, const Waveform& waveform) {
  out << "$comment Tarvolin programmer: the parallel port's data register. ";
  out << (waveform.inNanoseconds ? "Times are real, in nanoseconds."
                                 : "Times count busy-loop iterations: one iteration is shown as 1 ns.");
  out << " $end\n$timescale 1ns $end\n$scope module lpt $end\n";
  out << "$var wire 8 " << kVectorId << " data [7:0] $end\n";
  for (int bit = 0; bit < 8; ++bit) out << "$var wire 1 " << kBitIds[bit] << " D" << bit << " $end\n";
  out << "$upscope $end\n$enddefinitions $end\n";
  out << "$dumpvars\nbxxxxxxxx " << kVectorId << "\n";
  for (const char* id : kBitIds) out << "x" << id << "\n";
  out << "$end\n";

  std::optional<std::uint8_t> previous;
  for (const auto& change : waveform.changes) {
    out << "#" << change.time << "\n";
    out << "b" << Bits(change.level) << " " << kVectorId << "\n";
    for (int bit = 0; bit < 8; ++bit) {
      const int now = (change.level >> bit) & 1;
      if (!previous || (((*previous >> bit) & 1) != now)) out << now << kBitIds[bit] << "\n";
    }
    previous = change.level;
  }
}

bool LooksLikeVcd(const std::string& text) {
  return text.find("$enddefinitions") != std::string::npos || text.find("$var") != std::string::npos;
}

VcdReading ReadVcd(std::istream& in) {
  VcdReading reading;
  std::string vectorId;
  std::map<std::string, int> bitOf;  // wire identifier -> data line
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);

  std::size_t i = 0;
  for (; i < tokens.size() && tokens[i] != "$enddefinitions"; ++i) {
    if (tokens[i] != "$var") continue;
    if (i + 4 >= tokens.size()) break;
    const std::string& size = tokens[i + 2];
    const std::string& id = tokens[i + 3];
    const std::string& name = tokens[i + 4];
    if (size == "8" && vectorId.empty()) vectorId = id;
    if (size == "1" && name.size() == 2 && (name[0] == 'D' || name[0] == 'd') && name[1] >= '0' && name[1] <= '7')
      bitOf[id] = name[1] - '0';
  }
  if (i >= tokens.size()) {
    reading.error = "no $enddefinitions: not a value change dump";
    return reading;
  }
  if (vectorId.empty() && bitOf.size() < 8) {
    reading.error = "the dump has neither an 8-bit data vector nor wires D0 to D7";
    return reading;
  }

  // Current value of each line; -1 while unknown.
  std::array<int, 8> lines;
  lines.fill(-1);
  std::int64_t time = 0;
  auto settle = [&] {
    std::uint8_t level = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (lines[bit] < 0) return;
      level = static_cast<std::uint8_t>(level | (lines[bit] << bit));
    }
    if (reading.waveform.changes.empty() || reading.waveform.changes.back().level != level)
      reading.waveform.changes.push_back({time, level});
  };

  for (++i; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token.empty() || token[0] == '$') continue;  // $dumpvars, $end and the like
    if (token[0] == '#') {
      settle();
      try {
        time = std::stoll(token.substr(1));
      } catch (const std::exception&) {
        reading.error = "bad time " + token;
        return reading;
      }
      continue;
    }
    if (token[0] == 'b' || token[0] == 'B') {
      if (i + 1 >= tokens.size()) break;
      const std::string bits = token.substr(1);
      if (tokens[++i] != vectorId || vectorId.empty()) continue;
      for (int bit = 0; bit < 8; ++bit) {
        // Shorter vectors are left-extended with zeros, as the format says.
        const int index = static_cast<int>(bits.size()) - 1 - bit;
        const char c = index >= 0 ? bits[static_cast<std::size_t>(index)] : '0';
        lines[bit] = c == '1' ? 1 : c == '0' ? 0 : -1;
      }
      continue;
    }
    const char value = token[0];
    const auto wire = bitOf.find(token.substr(1));
    if (vectorId.empty() && wire != bitOf.end()) lines[wire->second] = value == '1' ? 1 : value == '0' ? 0 : -1;
  }
  settle();
  reading.ok = true;
  return reading;
}
