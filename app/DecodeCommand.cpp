#include "app/DecodeCommand.h"

#include <fstream>
#include <sstream>

#include "programming/FrameDecoder.h"
#include "programming/TraceText.h"
#include "programming/Vcd.h"

int RunDecode(const std::string& path, std::ostream& out, std::ostream& err) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    err << "tarvolin-send: decode: cannot read " << path << "\n";
    return 2;
  }
  std::stringstream content;
  content << file.rdbuf();
  const std::string text = content.str();

  std::vector<std::uint8_t> levels;
  std::istringstream in(text);
  if (LooksLikeVcd(text)) {
    const VcdReading vcd = ReadVcd(in);
    if (!vcd.ok) {
      err << "tarvolin-send: decode: " << path << ": " << vcd.error << "\n";
      return 2;
    }
    levels = Levels(vcd.waveform);
  } else {
    const TraceReading trace = ReadTraceText(in);
    if (!trace.ok) {
      err << "tarvolin-send: decode: " << path << ": " << trace.error << "\n";
      return 2;
    }
    levels = Levels(WaveformFromTrace(trace.trace));
  }

  const DecodedRun run = DecodeLevels(levels);
  if (!run.ok) {
    err << "tarvolin-send: decode: " << path << ": the frame breaks: " << run.error << "\n";
    return 1;
  }
  out << FormatDecoded(run.settings);
  return 0;
}
