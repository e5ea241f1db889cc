#include "sender/SendCommand.h"

#include <optional>

#include "sender/RunOutputs.h"
#include "sender/RunWatch.h"
#include "sender/SendOptions.h"
#include "process/StopSignal.h"
#include "sender/Subcommands.h"
#include "sender/UsbSend.h"
#include "parallel_port/PortChoice.h"
#include "port/PortSelection.h"
#include "usb_adapter/UsbAdapters.h"
#include "programming/ProgramDevice.h"
#include "waveform/PacingReport.h"
#include "waveform/PulseTiming.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"
#include "waveform/TimingCheck.h"

namespace {

int Stopped(const SendRequest& request, const RunReport& report, SendContext& context) {
  const int signal = StopOnSignals::Received();
  if (request.kind == RunKind::Simulated) {
    context.err << "tarvolin-send: Stopped by signal " << signal
                << ": the simulation was cut short; nothing was sent to any port.\n";
  } else {
    context.err << "tarvolin-send: " << report.message << "\n";
  }
  return kExitSignalBase + signal;
}

// Reads the command line into request and makes its output files ready.
// Returns the exit status where the command ends there: help, a usage error
// (an output that cannot be made among them) or a subcommand.
std::optional<int> ReadCommand(const std::vector<std::string>& args, SendContext& context, SendRequest& request,
                               std::optional<Outputs>& outputs) {
  try {
    request = ParseSendOptions(args, context.localNow);
    if (request.subcommand) return request.subcommand->run(request, context);
    outputs.emplace(request);
    return std::nullopt;
  } catch (const HelpWanted& help) {
    context.out << help.what();
    if (const std::string failure = StandardOutputFailure(context); !failure.empty()) {
      context.err << "tarvolin-send: " << failure << "\n";
      return kExitOutputFailed;
    }
    return kExitDone;
  } catch (const UsageError& error) {
    context.err << "tarvolin-send: " << error.what() << "\nNothing was sent. Try --help.\n";
    return kExitUsage;
  }
}

// Holds a real or simulated run's phases against their targets, prints the
// timing table where asked, and says when the run was disturbed.
bool CheckTiming(const SendRequest& request, const std::vector<FramePulse>& frame, const RunReport& report,
                 const ClockWaiter* clockWaiter, const std::optional<Scheduling>& scheduling, SendContext& context) {
  // Counted pacing has no time per iteration but the run's own.
  const std::optional<std::int64_t> reference =
      clockWaiter ? std::optional(request.picosecondsPerIteration) : std::nullopt;
  const TimingCheck check =
      CheckRunTiming(frame, request.settings.DelayFactor, report.writeStampsNs, reference, request.tolerancePercent);
  if (request.kind == RunKind::Simulated || request.timing) {
    // Standard output may carry a waveform; the table then goes beside it.
    std::ostream& table = request.OutputsToStandardOutput() ? context.err : context.out;
    table << FormatTimingTable(frame, report.writeStampsNs);
    if (clockWaiter)
      table << FormatPacing(MeasurePacing(report.writeStampsNs, clockWaiter->Deadlines(), clockWaiter->Targets(),
                                          ClockWaiter::kMarginNs))
            << scheduling->Describe() << "\n";
  }
  if (check.Disturbed())
    context.err << "tarvolin-send: "
                << (request.kind == RunKind::Real
                        ? DisturbedRunMessage(frame, check, request.tolerancePercent)
                        : "The simulated run's timing was disturbed: " +
                              DisturbedPhaseText(frame, check, request.tolerancePercent) +
                              ". Nothing was sent to any port; a real run disturbed so could be misread by the "
                              "device.")
                << "\n";
  return check.Disturbed();
}

}  // namespace

int RunSend(const std::vector<std::string>& args, SendContext& context) {
  SendRequest request;
  std::optional<Outputs> outputs;
  if (const std::optional<int> ended = ReadCommand(args, context, request, outputs)) return *ended;

  if (IsUsbPortName(request.portName)) return RunUsbSend(request, *outputs, context);
  const Result<PortChoice> choice = ResolvePortChoice(request.portName, context.kernelPorts());
  if (!choice.ok()) {
    context.err << "tarvolin-send: --port: " << choice.error() << ". Nothing was sent.\n";
    return kExitNotSent;
  }
  request.port = choice.value().address;

  const bool dry = request.kind == RunKind::Dry;
  Recording recording;
  recording.portLabel = PortName(request.port);
  recording.stampsAreTimes = !dry;
  PortWriter* target = nullptr;
  if (request.kind == RunKind::Real) {
    IgnoreBrokenPipes();
    target = &context.openPort(request.port);
    if (const PortAccess access = target->Access(request.port); access.accessible && !access.caution.empty())
      context.err << "tarvolin-send: " << PortName(request.port) << ": " << access.caution << "\n";
  }
  RecordingPort port(recording.trace, target);
  SystemClock systemClock;
  MonotonicClock& clock = context.clock ? *context.clock : systemClock;
  // Clock pacing spends the same waits as time, at real-time priority where
  // the user may have it; counted pacing never takes it (a spinning
  // real-time thread would starve the machine).
  std::optional<ClockWaiter> clockWaiter;
  std::optional<Scheduling> scheduling;
  if (!dry && request.pace == Pace::Clock) {
    scheduling = context.takeRealTime();
    if (!request.quiet) context.err << "tarvolin-send: " << scheduling->Describe() << "\n";
    clockWaiter.emplace(clock, request.picosecondsPerIteration, [] { return StopOnSignals::Received() != 0; });
  }
  Waiter* spend = dry ? nullptr : clockWaiter ? static_cast<Waiter*>(&*clockWaiter) : &context.wait;
  RecordingWaiter wait(recording.trace, spend);

  // Decided by the port named, never by what an earlier run in this process selected.
  if (choice.value().selectFirst) {
    if (const WriteStatus selected = SelectPort(port, request.port); !selected.ok()) {
      context.err << "tarvolin-send: the select level 0xf8 to " << PortName(request.port)
                  << " failed: " << selected.error() << ". Nothing else was sent.\n";
      return kExitNotSent;
    }
    recording.stampsNs.push_back(clock.NowNs());
  }
  recording.runStart = recording.trace.size();  // only writes so far

  const std::vector<FramePulse> frame = BuildFrame(request.settings);
  RunReport report;
  {
    const bool showProgress = !dry && !request.quiet && context.errIsTerminal;
    std::optional<StopOnSignals> stopOnSignals;
    std::optional<RunWatch> watch;
    if (!dry) {
      stopOnSignals.emplace();
      watch.emplace(frame, request.settings.DelayFactor, showProgress ? &context.err : nullptr);
    }
    report = ProgramDevice(request.settings, request.port, port, wait, clock, watch ? &*watch : nullptr);
    if (report.outcome == RunReport::Outcome::Stopped) return Stopped(request, report, context);
  }
  if (!report.Sent()) {
    context.err << "tarvolin-send: " << report.message << "\n";
    return kExitNotSent;
  }
  recording.stampsNs.insert(recording.stampsNs.end(), report.writeStampsNs.begin(), report.writeStampsNs.end());

  const bool disturbed =
      !dry && CheckTiming(request, frame, report, clockWaiter ? &*clockWaiter : nullptr, scheduling, context);
  return PutOutputs(*outputs, request, recording, disturbed, context);
}
