#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Result.h"

// A piece of a command stream, as one USB transfer carries it.
struct StreamPiece {
  std::size_t offset;
  std::size_t length;
};

// The stream cut between commands into pieces of at most packetBytes: a
// packet reaches the chip whole or not at all, so a cancelled run never
// leaves half a command in the chip for the levels after a stop to
// complete. A byte that starts no command the stream may hold, or a command
// cut short at the end, is refused.
Result<std::vector<StreamPiece>> CutBetweenCommands(std::span<const std::uint8_t> stream, std::size_t packetBytes);

// How many reads of the lines the stream holds: the bytes its chip sends back.
std::size_t ReadsIn(std::span<const std::uint8_t> stream);
