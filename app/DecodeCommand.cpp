/*
 * A capture is decoded in stages, from file to waveform to signal levels to settings, and the
 * first stage that fails ends the run with its own exit status. Settings reach out only after the
 * whole frame has decoded. Messages go to err, each with the same prefix and the quoted file name.
 */
#include "app/DecodeCommand.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/ExitStatus.h"
#include "base/Quoted.h"
#include "waveform/FrameDecoder.h"
#include "waveform/LineSource.h"
#include "waveform/TraceText.h"
#include "waveform/Vcd.h"

int RunDecode(const std::string& path, std::ostream& out, std::ostream& err) {
  const std::string name = Quoted(path, 200);
  const std::string prefix = "tarvolin-send: decode: ";
  std::error_code folder;
  // Asked before opening, because on Linux a folder can be opened for reading and fails only at
  // the first read. The error_code form does not throw when the lookup fails; the open below then
  // reports the trouble.
  if (std::filesystem::is_directory(path, folder)) {
    err << prefix << "cannot read " << name << ": it is a folder\n";
    return kDecodeUnreadable;
  }
  // Cleared so that a value left by an earlier call is not printed as the reason this open failed.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    err << prefix << "cannot read " << name << ": " << (errno != 0 ? std::strerror(errno) : "cannot open") << "\n";
    return kDecodeUnreadable;
  }

  LineSource source(file);
  const Result<Waveform> waveform = [&]() -> Result<Waveform> {
    if (DetectFormat(source) == CaptureFormat::Vcd) return ReadVcd(source);
    TraceReading trace = ReadTraceText(source);
    if (!trace.ok()) return Result<Waveform>::Failure(trace.error());
    return WaveformFromTrace(trace.value());
  }();
  // The waveform's own error comes first. A bad stream is looked at even when parsing succeeded,
  // since a failed read can look like an early end of file.
  const std::string error = !waveform.ok() ? waveform.error() : file.bad() ? "read error" : "";
  if (!error.empty()) {
    err << prefix << name << ": " << error << "\n";
    return kDecodeUnreadable;
  }

  const DecodedRun run = DecodeLevels(Levels(waveform.value()));
  if (!run.ok()) {
    err << prefix << name << ": the frame breaks: " << run.error() << "\n";
    return kDecodeBroken;
  }
  out << FormatDecoded(run.value().settings);
  // The settings are already printed by now, so a missing closing level earns a note and leaves
  // the exit status alone.
  if (!run.value().closingSeen)
    err << prefix << name << ": the capture ends after the final pulse, before the closing level 0x00\n";
  return kExitDone;
}
