#pragma once

// An adapter's link as a run sees it, for the sender's tests and the
// window's alike: takes the stream, and answers as a chip that ran it would
// (in the stream's own time, scaled), or as stopped, or as unplugged. The
// test includes its framework first (see TestFailure.h).
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "MpsseOracle.h"
#include "TestFailure.h"
#include "usb_adapter/MpsseLink.h"
#include "usb_adapter/MpsseStream.h"

struct LinkScript {
  // Stopped: the run's stop was asked while the stream played, which the
  // test does in whilePlaying, by its own way of stopping.
  enum class Then { ReadBack, Stopped, Unplug } then = Then::ReadBack;
  std::uint8_t readBack = 0x00;
  double elapsedPercent = 100;      // of the stream's length on the chip
  std::int64_t readBackLateNs = 0;  // past that: a chip that waited for data ends that much later
  std::int64_t roundTripNs = 0;     // the bus's way there and back, at set-up and for the read-back
  // When the host holds each reply (each phase end's reading, then the
  // read-back) from the chip time of its read; by default each as late as
  // the read-back above, as a chip that waited early sends them.
  std::function<std::int64_t(std::size_t reply, std::int64_t chipNs)> replyAtNs;
  // The lines as each phase's end reads them, from the level it drove; by
  // default as driven.
  std::function<std::uint8_t(std::size_t phase, std::uint8_t driven)> pins;
  std::function<void(const std::function<bool()>& stopRequested)> whilePlaying;
  // When each piece of the stream was taken, from the stream played; by
  // default every piece at once, as a chip with room for all would.
  std::function<std::vector<PieceTaken>(const std::vector<std::uint8_t>&)> pieces;
  bool cancelFails = false;  // a transfer of the run will not cancel
  // What the link was given.
  std::vector<std::uint8_t> stream;
  std::vector<std::vector<std::uint8_t>> abandoned;  // the levels each stop or failure set
  std::vector<std::int64_t> abandonedRestCycles;     // between its first level and the next
  bool stopSeen = false;                             // the stop asked for once the stream had played
  int opened = 0, listed = 0;
};

class ScriptedLink final : public MpsseLink {
 public:
  explicit ScriptedLink(LinkScript& script) : script_(script) {}
  Result<MpssePlayed> Play(std::span<const std::uint8_t> stream, const std::function<bool()>& stopRequested,
                           std::int64_t) override {
    script_.stream.assign(stream.begin(), stream.end());
    if (script_.whilePlaying) script_.whilePlaying(stopRequested);
    script_.stopSeen = stopRequested();
    MpssePlayed played;
    played.transfers = 5;
    switch (script_.then) {
      case LinkScript::Then::Stopped:
        // A real link says stopped only where the run asked it to stop.
        if (!script_.stopSeen) FailTheTest("the link was scripted to stop, but no stop was asked");
        played.stopped = true;
        return played;
      case LinkScript::Then::Unplug:
        return Result<MpssePlayed>::Failure("the FT232H H1 failed mid-run: No such device (unplugged?)");
      case LinkScript::Then::ReadBack: break;
    }
    const PlayedOnChip onChip = PlayOnChip(script_.stream);
    auto replyAt = [&](std::size_t reply, std::int64_t cycles) {
      const std::int64_t chipNs = MpsseStream::CyclesToNs(cycles);
      if (script_.replyAtNs) return script_.replyAtNs(reply, chipNs);
      return static_cast<std::int64_t>(static_cast<double>(chipNs) * script_.elapsedPercent / 100) +
             script_.readBackLateNs + script_.roundTripNs;
    };
    played.readBack = script_.readBack;
    for (std::size_t read = 0; read < onChip.reads.size(); ++read)
      played.samplesNs.push_back(replyAt(read, onChip.reads[read]));
    played.elapsedNs = replyAt(onChip.reads.size(), onChip.cycles);
    played.roundTripNs = script_.roundTripNs;
    played.pieces = script_.pieces ? script_.pieces(script_.stream) : std::vector<PieceTaken>{{0, 0}};
    const std::vector<std::uint8_t> levels = LevelsOnChip(script_.stream);
    for (std::size_t phase = 0; phase + 1 < levels.size(); ++phase)
      played.samples.push_back(script_.pins ? script_.pins(phase, levels[phase]) : levels[phase]);
    return played;
  }
  Result<std::uint8_t> Abandon(std::span<const std::uint8_t> commands, std::int64_t) override {
    if (script_.cancelFails)
      return Result<std::uint8_t>::Failure(
          "the FT232H H1: a transfer of the run would not cancel, so the adapter may still be playing the run: "
          "unplug it");
    const PlayedOnChip played = PlayOnChip({commands.begin(), commands.end()});
    std::vector<std::uint8_t> levels;
    for (const auto& [cycle, level] : played.levels) levels.push_back(level);
    script_.abandoned.push_back(levels);
    script_.abandonedRestCycles.push_back(levels.size() > 1 ? played.levels[1].first - played.levels[0].first : 0);
    return levels.empty() ? script_.readBack : levels.back();
  }

 private:
  LinkScript& script_;
};
