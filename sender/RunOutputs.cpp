#include "sender/RunOutputs.h"

#include <csignal>
#include <sstream>

#include "process/StopSignal.h"
#include "sender/Say.h"
#include "sender/SignalText.h"
#include "sender/Subcommands.h"
#include "waveform/SvgPlot.h"
#include "waveform/TraceText.h"
#include "waveform/Vcd.h"
#include "waveform/Waveform.h"

namespace {

// While the outputs are written the run is over: a file size limit met
// there is an output that failed (EFBIG), not a signal ending the process
// with the temporary files it made.
class FileSizeLimitFailsTheWrite {
 public:
  FileSizeLimitFailsTheWrite() {
    struct sigaction ignore {};
    // No handler runs, so no mask is needed either.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous_);
  }
  ~FileSizeLimitFailsTheWrite() { sigaction(SIGXFSZ, &previous_, nullptr); }
  FileSizeLimitFailsTheWrite(const FileSizeLimitFailsTheWrite&) = delete;
  FileSizeLimitFailsTheWrite& operator=(const FileSizeLimitFailsTheWrite&) = delete;

 private:
  struct sigaction previous_ {};
};

std::string Content(const OutputRequest& output, const SendRequest& request, const Recording& recording) {
  std::ostringstream text;
  if (&output == &request.trace) {
    text << "# tarvolin-send run on " << recording.portLabel << ", delay factor " << request.settings.DelayFactor
         << "\n";
    if (recording.stamps == Recording::Stamps::ChipTimes) {
      text << "# each write's time on the adapter's chip, from the first write\n";
      WriteTraceText(text, recording.trace, recording.stampsNs);
    } else {
      WriteTraceText(text, recording.trace);
    }
    return text.str();
  }
  const Waveform waveform = recording.stamps == Recording::Stamps::None
                                ? WaveformFromTrace(recording.trace)
                                : WaveformFromStamps(recording.trace, recording.stampsNs);
  if (&output == &request.vcd) WriteVcd(text, waveform);
  if (&output == &request.plot) WriteSvgPlot(text, waveform, recording.frame, recording.runStart);
  return text.str();
}

}  // namespace

Outputs::Outputs(const SendRequest& request) {
  for (const OutputRequest* output : request.Outputs())
    files_.emplace_back(output, std::make_unique<OutputFile>(*output));
}

std::vector<std::string> Outputs::Put(const SendRequest& request, const Recording& recording,
                                      std::ostream& standardOut) {
  std::vector<std::string> failures;
  for (auto& [output, file] : files_) {
    if (const int signal = StopOnSignals::Received(); signal != 0) {
      failures.push_back(file->GiveUp("stopped by " + SignalText(signal)));
      continue;
    }
    const std::string failure = file->Put(Content(*output, request, recording), standardOut);
    if (!failure.empty()) failures.push_back(failure);
  }
  return failures;
}

// Puts every output in place after a run sent whole; the exit status.
int PutOutputs(Outputs& outputs, const SendRequest& request, const Recording& recording, bool disturbed,
               SendContext& context) {
  std::vector<std::string> failures;
  {
    const FileSizeLimitFailsTheWrite limitFails;
    failures = outputs.Put(request, recording, context.out);
    if (std::string failure = StandardOutputFailure(context); !failure.empty()) failures.push_back(std::move(failure));
  }
  if (failures.empty()) return disturbed ? kExitTimingDisturbed : kExitDone;

  for (const std::string& failure : failures) SaySentence(context.err, failure);
  // Nothing was programmed: a stop ends the command as it would a run.
  if (const int signal = StopOnSignals::Received(); signal != 0 && request.kind != RunKind::Real) {
    Say(context.err, "Stopped by ", SignalText(signal), ". Nothing was sent to any port.");
    return kExitSignalBase + signal;
  }
  Say(context.err, request.kind == RunKind::Real
                       ? "The device was programmed: the run was sent whole; only the output above is missing."
                       : "Nothing was sent to any port.");
  // A disturbed run wants programming again, which matters more than a lost output.
  return disturbed ? kExitTimingDisturbed : kExitOutputFailed;
}
