// decode on any text: a trace or a dump, whole or broken, must give settings
// or an error, and settings only for a frame that re-encodes to the same levels.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "programming/ProgramDevice.h"
#include "waveform/FrameDecoder.h"
#include "waveform/LineSource.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"
#include "waveform/TraceText.h"
#include "waveform/Vcd.h"
#include "waveform/Waveform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  LineSource source(in);
  Waveform waveform;
  if (DetectFormat(source) == CaptureFormat::Vcd) {
    VcdReading vcd = ReadVcd(source);
    if (!vcd.ok()) return 0;
    waveform = std::move(vcd).value();
  } else {
    TraceReading trace = ReadTraceText(source);
    if (!trace.ok()) return 0;
    waveform = WaveformFromTrace(trace.value());
  }
  const DecodedRun run = DecodeLevels(Levels(waveform));
  if (!run.ok()) {
    if (run.error().empty()) std::abort();
    return 0;
  }
  // What decoded must be a frame the program could have sent: sending it
  // again decodes to the same values.
  Trace again;
  RecordingPort port(again);
  RecordingWaiter wait(again);
  SystemClock clock;
  (void)ProgramDevice(run.value().settings, 0x378, port, wait, clock);
  const DecodedRun replay = DecodeLevels(Levels(WaveformFromTrace(again)));
  if (!replay.ok() || FormatDecoded(replay.value().settings) != FormatDecoded(run.value().settings)) std::abort();
  return 0;
}
