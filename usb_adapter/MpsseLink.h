#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/Result.h"
#include "usb_adapter/UsbAdapters.h"

// What became of a command stream handed to the chip.
struct MpssePlayed {
  bool stopped = false;        // the stop flag was seen first; the chip may still be busy
  std::uint8_t readBack = 0;   // the high byte's level as the chip reached the stream's end
  std::int64_t elapsedNs = 0;  // from handing the stream over to the read-back's arrival
  std::int64_t transfers = 0;  // the bulk transfers the stream went in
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
  // After a stop: cancels what the host still holds, purges what the chip
  // has not yet run, then sets these levels one after the other and reads
  // the last one back.
  virtual Result<void> Abandon(std::span<const std::uint8_t> levels) = 0;
};

using MpsseLinkOpening = Result<std::unique_ptr<MpsseLink>>;
