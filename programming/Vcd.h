#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "programming/Waveform.h"

// Value Change Dump of the port's eight data lines, as one 8-bit vector
// "data" and as wires D0 to D7, for GTKWave and PulseView.
void WriteVcd(std::ostream& out, const Waveform& waveform);

struct VcdReading {
  bool ok = false;
  Waveform waveform;
  std::string error;
};

// Reads the data lines back from a dump: an 8-bit vector if it has one, else
// wires named D0 to D7. Times are kept in the dump's own units.
VcdReading ReadVcd(std::istream& in);

// Whether text looks like a dump rather than a trace.
bool LooksLikeVcd(const std::string& text);
