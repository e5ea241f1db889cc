#pragma once

#include <cstdint>
#include <vector>

#include "programming/ProgrammingSettings.h"
#include "waveform/TraceEvent.h"

// The run a device expects, written out step by step from the frame's flat
// table rather than from the code under test.
inline Trace ExpectedRun(const TProgrammingSettings& s, std::int32_t base) {
  // One kind of pulse: level is held for on, then 0xFF for off, and the pair goes out times over.
  // Both lengths are still to be multiplied by DelayFactor.
  struct Step {
    std::uint8_t level;
    std::int32_t on;
    std::int32_t off;
    std::int32_t times;
  };
  auto separator = [](std::int32_t off) { return Step{0xFB, 1000, off, 1}; };
  auto advance = [](std::int32_t times) { return Step{0xFD, 1000, 16000000, times}; };
  auto count = [](std::int32_t times) { return Step{0xFD, 1500000, 1500000, times}; };
  const std::vector<Step> steps{
      separator(27000000), advance(1),                     // 1, 2
      separator(19000000), count(s.Hour),                  // 3, 4
      separator(19000000), count(s.Minute),                // 5, 6
      separator(16000000), advance(2),                     // 7 to 9
      separator(19000000), count(s.DayOfMonth),            // 10, 11
      separator(19000000), count(s.Month),                 // 12, 13
      separator(19000000), count(s.Year - 2000),           // 14, 15
      separator(19000000), count(s.Weekday),               // 16, 17
      separator(16000000), advance(3),                     // 18 to 21
      separator(19000000), count(s.KeyMode),               // 22, 23
      separator(19000000), count(s.RelayMode),             // 24, 25
      separator(19000000), count(s.ResetMode),             // 26, 27
      separator(16000000), advance(5),                     // 28 to 33
      separator(19000000), count(s.Key1),                  // 34, 35
      separator(19000000), count(s.Key2),                  // 36, 37
      separator(16000000), Step{0xFE, 1000, 16000000, 1},  // 38, 39
  };
  Trace run;
  for (const Step& step : steps) {
    // A value of 0 sends no pulse and leaves its separator standing alone: the year 2000 gives 0
    // rounds, 2011 gives 11.
    for (std::int32_t i = 0; i < step.times; ++i) {
      run.push_back(TraceEvent::Write(base, step.level));
      run.push_back(TraceEvent::Wait(s.DelayFactor * step.on));
      run.push_back(TraceEvent::Write(base, 0xFF));
      run.push_back(TraceEvent::Wait(s.DelayFactor * step.off));
    }
  }
  run.push_back(TraceEvent::Write(base, 0x00));  // 40
  return run;
}

// What a stop leaves after the last write that went out: the rest, held for
// the frame's shortest rest (a count pulse's off-length), then closing.
inline constexpr std::int32_t kShortestOff = 1500000;
inline Trace ExpectedStop(std::int32_t base, std::int32_t delay) {
  return {TraceEvent::Write(base, 0xFF), TraceEvent::Wait(delay * kShortestOff), TraceEvent::Write(base, 0x00)};
}

// The arguments share one type, so a swapped pair still compiles: weekday comes before day, and
// the date before the time.
inline TProgrammingSettings Settings(std::int32_t weekday, std::int32_t day, std::int32_t month, std::int32_t year,
                                     std::int32_t hour, std::int32_t minute, std::int32_t key1, std::int32_t key2,
                                     std::int32_t keyMode = 0, std::int32_t relay = 0, std::int32_t reset = 0,
                                     std::int32_t delay = 20) {
  TProgrammingSettings s;
  s.Weekday = weekday;
  s.DayOfMonth = day;
  s.Month = month;
  s.Year = year;
  s.Hour = hour;
  s.Minute = minute;
  s.Key1 = key1;
  s.Key2 = key2;
  s.KeyMode = keyMode;
  s.RelayMode = relay;
  s.ResetMode = reset;
  s.DelayFactor = delay;
  return s;
}
