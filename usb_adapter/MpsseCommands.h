#pragma once

#include <cstddef>
#include <cstdint>

// The MPSSE commands a run uses, from FTDI's command set (AN_108), with
// their lengths, so a stream can be cut between commands.
namespace mpsse {
inline constexpr std::uint8_t kSetHighByte = 0x82;  // value, direction: ACBUS0-7
inline constexpr std::uint8_t kReadHighByte = 0x83;
inline constexpr std::uint8_t kSendImmediate = 0x87;
inline constexpr std::uint8_t kWaitCycles = 0x8E;      // n: n + 1 TCK cycles, n 0-7
inline constexpr std::uint8_t kWaitByteCycles = 0x8F;  // low, high: (n + 1) * 8 TCK cycles
inline constexpr std::uint8_t kAllOutputs = 0xFF;

struct Command {
  std::uint8_t opcode;
  std::size_t length;  // with its arguments
};
inline constexpr Command kStreamCommands[] = {
    {kSetHighByte, 3}, {kReadHighByte, 1}, {kSendImmediate, 1}, {kWaitCycles, 2}, {kWaitByteCycles, 3},
};

// The clock set up before a run: divide-by-5 off, adaptive and three-phase
// clocking off, loopback off, so TCK = 60 MHz / ((1 + divisor) * 2).
inline constexpr std::uint8_t kDivideBy5Off = 0x8A;
inline constexpr std::uint8_t kAdaptiveClockingOff = 0x97;
inline constexpr std::uint8_t kThreePhaseClockingOff = 0x8D;
inline constexpr std::uint8_t kSetClockDivisor = 0x86;  // low, high
inline constexpr std::uint8_t kLoopbackOff = 0x85;
inline constexpr std::int64_t kMasterHz = 60000000;
inline constexpr std::uint16_t kDivisor = 0;
inline constexpr std::int64_t kTckHz = kMasterHz / ((std::int64_t{1} + kDivisor) * 2);
inline constexpr std::uint8_t kClockSetup[] = {
    kDivideBy5Off,   kAdaptiveClockingOff, kThreePhaseClockingOff, kSetClockDivisor,
    kDivisor & 0xFF, kDivisor >> 8,        kLoopbackOff,
};
// The FT232H's drive-only-zero (low mask, high mask): a pin in a mask is
// driven low and left to its pull-up for a 1, as I2C wants. Off for both
// bytes before a run, whatever another tool left.
inline constexpr std::uint8_t kDriveOnlyZero = 0x9E;
inline constexpr std::uint8_t kDriveOnlyZeroOff[] = {kDriveOnlyZero, 0x00, 0x00};

// A bad command the processor answers with 0xFA and itself: how a program
// knows the processor reads the stream where it should. The first is sent
// alone, to find the stream's start; the second after the clock set-up, to
// prove the processor took every byte of it as the H chips' commands.
inline constexpr std::uint8_t kBadCommandReply = 0xFA;
inline constexpr std::uint8_t kSyncCommand = 0xAA;
inline constexpr std::uint8_t kSetUpCheckCommand = 0xAB;
}  // namespace mpsse
