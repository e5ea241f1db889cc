#include "usb_adapter/MpssePieces.h"

#include <string>

#include "usb_adapter/MpsseCommands.h"

namespace {

std::size_t CommandLength(std::uint8_t opcode) {
  for (const mpsse::Command& command : mpsse::kStreamCommands)
    if (command.opcode == opcode) return command.length;
  return 0;
}

}  // namespace

Result<std::vector<StreamPiece>> CutBetweenCommands(std::span<const std::uint8_t> stream, std::size_t packetBytes) {
  std::vector<StreamPiece> pieces;
  std::size_t start = 0;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t length = CommandLength(stream[at]);
    if (length == 0 || at + length > stream.size())
      return Result<std::vector<StreamPiece>>::Failure("the stream holds a command the link does not send, at byte " +
                                                       std::to_string(at));
    if (at + length - start > packetBytes) {
      pieces.push_back({start, at - start});
      start = at;
    }
    at += length;
  }
  if (start < stream.size()) pieces.push_back({start, stream.size() - start});
  return pieces;
}

std::size_t ReadsIn(std::span<const std::uint8_t> stream) {
  std::size_t reads = 0;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t length = CommandLength(stream[at]);
    if (length == 0) break;
    if (stream[at] == mpsse::kReadHighByte) ++reads;
    at += length;
  }
  return reads;
}
