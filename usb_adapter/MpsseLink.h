#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/Result.h"
#include "usb_adapter/UsbAdapters.h"

// A piece of the stream, one bulk transfer, taken by the chip: at the
// latest when the host saw its transfer complete, as the chip acknowledges
// a packet only once it holds it.
struct PieceTaken {
  std::size_t offset = 0;   // its first byte in the stream
  std::int64_t doneNs = 0;  // from handing the stream over
};

// What became of a command stream handed to the chip.
struct MpssePlayed {
  bool stopped = false;               // the stop flag was seen first; the chip may still be busy
  std::uint8_t readBack = 0;          // the high byte's level as the chip reached the stream's end
  std::vector<std::uint8_t> samples;  // the lines read at each of the stream's own reads, in order
  // When each sample was in the host's hands, from handing the stream over:
  // the chip had read it by then, at the latest.
  std::vector<std::int64_t> samplesNs;
  std::int64_t elapsedNs = 0;  // from handing the stream over to the read-back's arrival
  // The bus's own way there and back, which the read-back's arrival holds
  // too: the least a read of the lines took at set-up.
  std::int64_t roundTripNs = 0;
  std::int64_t transfers = 0;      // the bulk transfers the stream went in
  std::vector<PieceTaken> pieces;  // each transfer's, in stream order, for a stream played whole
};

// How often, at least, a link looks for a stop while the chip plays.
inline constexpr int kStopLookMs = 10;

// One channel of an FTDI chip in MPSSE mode, set up (synced, TCK at
// mpsse::kTckHz), with nothing queued.
class MpsseLink {
 public:
  virtual ~MpsseLink() = default;
  // Queues the whole stream, with a read of the high byte after it, in
  // transfers that are all in flight at once, so the chip never waits for
  // the host; returns when the read-back arrives, when stopRequested says so
  // (looked at every kStopLookMs or so), or when the adapter fails.
  virtual Result<MpssePlayed> Play(std::span<const std::uint8_t> stream, const std::function<bool()>& stopRequested,
                                   std::int64_t giveUpAfterNs) = 0;
  // After a stop or a failure: cancels what the host still holds (a
  // transfer that will not cancel fails it, and nothing more is sent, as
  // the chip may still be playing the run), purges what the chip has not
  // yet run, re-syncs with it, then plays these commands (lasting
  // commandsNs on the chip) and reads the high byte back.
  virtual Result<std::uint8_t> Abandon(std::span<const std::uint8_t> commands, std::int64_t commandsNs) = 0;
};

using MpsseLinkOpening = Result<std::unique_ptr<MpsseLink>>;
