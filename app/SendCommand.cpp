/*
 * A command line starting with decode goes to RunDecode; any other is parsed as a run. Output
 * files are opened first, then the ports, then the device is programmed through a port and a
 * waiter that record into one Recording. Real, simulated and dry runs share this path and differ
 * in what stands behind the recorders. The outputs are written from the recording afterwards, also
 * when the run failed or was stopped.
 */
#include "app/SendCommand.h"

#include <fstream>
#include <optional>

#include "app/DecodeCommand.h"
#include "app/RunWatch.h"
#include "app/SendOptions.h"
#include "app/StopSignal.h"
#include "port/PortSelection.h"
#include "port/RecordingPort.h"
#include "programming/ProgramDevice.h"
#include "programming/PulseTiming.h"
#include "programming/SvgPlot.h"
#include "programming/TraceText.h"
#include "programming/Vcd.h"

namespace {

// An output file named on the command line; "-" is standard output. Opened
// before the run so that a bad path fails before anything is sent.
class OutputFile {
 public:
  // An empty path leaves the object without a stream, which operator bool reports as false.
  OutputFile(const std::string& path, const char* option, std::ostream& standardOut) {
    if (path.empty()) return;
    if (path == "-") {
      out_ = &standardOut;
      return;
    }
    file_.open(path);
    if (!file_) throw UsageError{std::string(option) + ": cannot write " + path};
    out_ = &file_;
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // To be called only after operator bool has said true; otherwise out_ is null.
  std::ostream& Stream() const { return *out_; }
  explicit operator bool() const { return out_ != nullptr; }

 private:
  std::ofstream file_;
  // Points at file_ or at a stream owned by the caller. A copy would point into the object it was
  // copied from, hence the deleted copy operations.
  std::ostream* out_ = nullptr;
};

// A path that cannot be opened throws out of this constructor, so once an Outputs exists each file
// named in the request is open.
struct Outputs {
  Outputs(const SendRequest& request, std::ostream& standardOut)
      : trace(request.tracePath, "--trace", standardOut),
        vcd(request.vcdPath, "--vcd", standardOut),
        plot(request.plotPath, "--plot", standardOut) {}
  OutputFile trace, vcd, plot;
};

// Everything a run leaves behind: what was sent, and when.
struct Recording {
  Trace trace;
  std::vector<std::int64_t> stampsNs;
  std::size_t runStart = 0;  // index of the run's first write, after any port selection
};

void WriteOutputs(const SendRequest& request, const Recording& recording, Outputs& outputs) {
  if (outputs.trace) {
    outputs.trace.Stream() << "# tarvolin-send run on " << PortName(request.port) << ", delay factor "
                           << request.settings.DelayFactor << "\n";
    WriteTraceText(outputs.trace.Stream(), recording.trace);
  }
  // A dry run collects no time stamps, so its waveform is worked out from the waits in the trace;
  // the other kinds use the times measured.
  const Waveform waveform = request.kind == RunKind::Dry ? WaveformFromTrace(recording.trace)
                                                         : WaveformFromStamps(recording.trace, recording.stampsNs);
  if (outputs.vcd) WriteVcd(outputs.vcd.Stream(), waveform);
  if (outputs.plot) WriteSvgPlot(outputs.plot.Stream(), waveform, BuildFrame(request.settings), recording.runStart);
}

}  // namespace

int RunSend(const std::vector<std::string>& args, SendContext& context) {
  // Handled before the run's options are parsed, so decoding touches neither the ports nor the
  // waiter.
  if (!args.empty() && args.front() == "decode") {
    if (args.size() != 2) {
      context.err << "tarvolin-send: usage: tarvolin-send decode FILE\n";
      return kSendUsage;
    }
    return RunDecode(args[1], context.out, context.err);
  }

  SendRequest request;
  // Optional because it can be built only once the request is parsed, inside the try, yet must
  // live until the outputs are written.
  std::optional<Outputs> outputs;
  try {
    request = ParseSendOptions(args, context.localNow);
    outputs.emplace(request, context.out);
  } catch (const HelpWanted& help) {
    context.out << help.text;
    return kSendDone;
  } catch (const UsageError& error) {
    context.err << "tarvolin-send: " << error.message << "\nNothing was sent. Try --help.\n";
    return kSendUsage;
  }

  const bool dry = request.kind == RunKind::Dry;
  Recording recording;
  // The ports are opened only for a real run, and only after the command line and the output paths
  // have been accepted.
  PortWriter* target = request.kind == RunKind::Real ? &context.openPorts() : nullptr;
  RecordingPort port(recording.trace, target, dry ? nullptr : &recording.stampsNs);
  RecordingWaiter wait(recording.trace, dry ? nullptr : &context.wait);

  if (request.port != PortBase) SelectPort(port, request.port);
  // With no waits recorded yet, the trace's length is also the number of stamps, so this one index
  // serves both. After a single select write it is 1, and the timing table starts at the second
  // stamp.
  recording.runStart = recording.trace.size();  // only writes so far

  RunReport report;
  {
    // Declared before the watch, which keeps a reference to it, and so destroyed after it.
    const std::vector<FramePulse> frame = BuildFrame(request.settings);
    const bool showProgress = !dry && !request.quiet && context.errIsTerminal;
    // On leaving the block the watch goes first and wipes its bar, then the former signal handlers
    // return. Both happen before the closing messages are printed.
    std::optional<StopOnSignals> stopOnSignals;
    std::optional<RunWatch> watch;
    if (!dry) {
      stopOnSignals.emplace();
      watch.emplace(frame, request.settings.DelayFactor, showProgress ? &context.err : nullptr);
    }
    report = ProgramDevice(request.settings, PortBase, port, wait, watch ? &*watch : nullptr);
    // A run cut short has no stamps for its remaining pulses, so the table is printed only when
    // everything was sent.
    if (!dry && (request.kind == RunKind::Simulated || request.timing) && report.Sent())
      context.out << FormatTimingTable(
          frame,
          {recording.stampsNs.begin() + static_cast<std::ptrdiff_t>(recording.runStart), recording.stampsNs.end()});
  }
  // Comes before the outcome is looked at, so that a stopped or failed run still leaves its
  // record.
  WriteOutputs(request, recording, *outputs);

  if (report.outcome == RunReport::Outcome::Stopped) {
    // The number is still there although the handlers have been removed. SIGINT, 2, gives exit
    // status 130 and SIGTERM, 15, gives 143.
    const int signal = StopOnSignals::Received();
    context.err << "tarvolin-send: " << report.message << "\n";
    return kSendInterrupted + signal;
  }
  if (!report.Sent()) {
    context.err << "tarvolin-send: " << report.message << "\n";
    return kSendPortFailed;
  }
  return kSendDone;
}
