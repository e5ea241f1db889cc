#pragma once

#include <cstdint>
#include <sstream>
#include <utility>
#include <vector>

#include "TestFailure.h"

// The chip's side of a command stream, from FTDI's command set: every
// high-byte set with the TCK cycle it happens at, and every read of the
// high byte, and the sends of the replies at once (0x87). Any other command
// fails the test.
struct PlayedOnChip {
  std::vector<std::pair<std::int64_t, std::uint8_t>> levels;
  std::vector<std::int64_t> reads;        // the cycle of each read of the lines
  std::vector<std::int64_t> sendsAtOnce;  // and of each send of the replies at once
  std::int64_t cycles = 0;
};

inline PlayedOnChip PlayOnChip(const std::vector<std::uint8_t>& bytes) {
  PlayedOnChip played;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t op = bytes[i];
    if (op == 0x82 && i + 2 < bytes.size() && bytes[i + 2] == 0xFF) {
      played.levels.emplace_back(played.cycles, bytes[i + 1]);
      i += 3;
    } else if (op == 0x83) {
      played.reads.push_back(played.cycles);  // the lines read: no cycle of its own
      i += 1;
    } else if (op == 0x87) {
      played.sendsAtOnce.push_back(played.cycles);  // the replies held sent: no cycle either
      i += 1;
    } else if (op == 0x8E && i + 1 < bytes.size() && bytes[i + 1] <= 7) {
      played.cycles += bytes[i + 1] + 1;
      i += 2;
    } else if (op == 0x8F && i + 2 < bytes.size()) {
      played.cycles += std::int64_t{bytes[i + 1] + 256 * bytes[i + 2] + 1} * 8;
      i += 3;
    } else {
      std::ostringstream why;
      why << "unexpected command byte 0x" << std::hex << int{op} << " at " << std::dec << i;
      FailTheTest(why.str());
      break;
    }
  }
  return played;
}

// The levels the stream sets, in order.
inline std::vector<std::uint8_t> LevelsOnChip(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> levels;
  for (const auto& [cycle, level] : PlayOnChip(bytes).levels) levels.push_back(level);
  return levels;
}
