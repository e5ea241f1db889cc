#include "programming/ProgrammingSettings.h"

#include <algorithm>

MainThreadOwned<TProgrammingSettings> ProgrammingSettings(TProgrammingSettings{});

void TProgrammingSettings::SelectKeyMode(std::int32_t code) { KeyMode = code; }

// The coupled choice sets the other field directly: monostable and auto
// reset never couple on, so nothing further would run.
void TProgrammingSettings::SelectResetMode(std::int32_t code) {
  ResetMode = code;
  if (code == kResetManual) RelayMode = kRelayMonostable;
}

void TProgrammingSettings::SelectRelayMode(std::int32_t code) {
  RelayMode = code;
  if (code == kRelayBistable) ResetMode = kResetAuto;
}

void TProgrammingSettings::SetDelayFactor(std::int32_t position) {
  // A position from outside the slider (a public field, a script) keeps to its range.
  DelayFactor = std::clamp(position, kMinDelayFactor, kMaxDelayFactor);
}
