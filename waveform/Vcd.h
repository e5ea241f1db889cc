#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/Result.h"
#include "waveform/LineSource.h"
#include "waveform/Waveform.h"

// Value Change Dump of the port's eight data lines as wires D0 to D7, for
// GTKWave, PulseView and sigrok-cli.
void WriteVcd(std::ostream& out, const Waveform& waveform);

using VcdReading = Result<Waveform>;

// Reads the data lines back from a dump, within the source's bounds: an
// 8-bit vector named data if it has one, else wires named D0 to D2 (with D3
// to D7 where there), else its only 8-bit vector. Each level is read as the
// frame reads it: D0 to D2 make it, and D3 to D7 only tell the select level
// (0xf8) from the closing one where D0 to D2 are low. Times are kept in the
// dump's own units. What the reading had to assume (a unit for a dump
// without a timescale, a span the dump was off, the scope read among
// several declaring D0 to D2) is added to notes, a sentence each.
VcdReading ReadVcd(LineSource& source, std::vector<std::string>* notes = nullptr);
VcdReading ReadVcd(std::istream& in, std::vector<std::string>* notes = nullptr);
