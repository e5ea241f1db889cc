#pragma once

#include <ostream>
#include <vector>

#include "programming/ProgramDevice.h"
#include "waveform/Waveform.h"

// Draws the three active data lines over time, with the frame's fields and
// groups named where they begin. The run's first write is change runStart
// of the waveform (a port selection may come before it).
void WriteSvgPlot(std::ostream& out, const Waveform& waveform, const std::vector<FramePulse>& frame,
                  std::size_t runStart);
