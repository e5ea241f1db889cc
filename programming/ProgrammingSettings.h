#pragma once

#include <cstdint>

#include "base/MainThreadOwned.h"

// Option codes as the device reads them; 0 in any option field means the
// group has had no choice yet.
enum KeyModeCode : std::int32_t {
  kKeyNone = 0,
  kKey1Over2 = 1,         // "Key 1 / Key 2"
  kKey1Over2PlusDay = 2,  // "Key 1 / ( Key 2 + Day )"
  kKey1Over2PlusGiorno = 3,
  kKey1Over2PlusMese = 4,
  kKey1Over2PlusOre = 5,
};

enum RelayModeCode : std::int32_t { kRelayNone = 0, kRelayMonostable = 1, kRelayBistable = 2 };
enum ResetModeCode : std::int32_t { kResetNone = 0, kResetManual = 1, kResetAuto = 2 };

constexpr std::int32_t kMinDelayFactor = 10;
constexpr std::int32_t kMaxDelayFactor = 30;
constexpr std::int32_t kStartDelayFactor = 20;

// Everything one programming run sends. The option operations keep the one
// forbidden pair (manual reset with a bistable relay) from ever forming.
struct TProgrammingSettings {
  std::int32_t DayOfMonth = 0;
  std::int32_t Month = 0;
  std::int32_t Year = 0;
  std::int32_t Weekday = 0;
  std::int32_t Hour = 0;
  std::int32_t Minute = 0;
  std::int32_t Key1 = 0;
  std::int32_t Key2 = 0;
  std::int32_t KeyMode = kKeyNone;
  std::int32_t RelayMode = kRelayNone;
  std::int32_t ResetMode = kResetNone;
  std::int32_t DelayFactor = kStartDelayFactor;

  void SelectKeyMode(std::int32_t code);
  // Manual reset pulls the relay to monostable.
  void SelectResetMode(std::int32_t code);
  // A bistable relay pulls the reset to auto.
  void SelectRelayMode(std::int32_t code);
  // Clamps to the slider's range, 10 to 30.
  void SetDelayFactor(std::int32_t position);
};

// The window's one record, which its controls fill; a run gets a copy. Owned
// by the main thread, which runs the window. The sender fills a record of
// its own.
extern MainThreadOwned<TProgrammingSettings> ProgrammingSettings;
