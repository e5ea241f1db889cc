#include "sender/SendCommand.h"

#include <algorithm>
#include <optional>

#include "base/Capitalized.h"
#include "base/Quoted.h"
#include "base/TemporaryFiles.h"
#include "process/ExitStatus.h"
#include "process/StopSignal.h"
#include "programming/ProgramDevice.h"
#include "sender/RunOutputs.h"
#include "sender/Say.h"
#include "sender/SendOptions.h"
#include "sender/Subcommands.h"
#include "sender/WireRun.h"

namespace {

// Reads the command line into request and makes its output files ready.
// Returns the exit status where the command ends there: help, a usage error
// (an output that cannot be made among them) or a subcommand.
std::optional<int> ReadCommand(const std::vector<std::string>& args, SendContext& context, SendRequest& request,
                               std::optional<Outputs>& outputs) {
  try {
    request = ParseSendOptions(args, context.localNow);
    if (request.subcommand) return request.subcommand->run(request, context);
    outputs.emplace(request);
    // Found only after the run, the device would be programmed with its
    // output lost.
    if (request.WritesStandardOutput() && !context.outWritable())
      throw UsageError("standard output is not open for writing (closed, or open for reading only)");
    return std::nullopt;
  } catch (const HelpWanted& help) {
    context.out << help.what();
    if (const std::string failure = StandardOutputFailure(context); !failure.empty()) {
      SaySentence(context.err, failure);
      return kExitOutputFailed;
    }
    return kExitDone;
  } catch (const UsageError& error) {
    // One line: a subcommand never sends, so only a run's says nothing was.
    const auto subcommands = Subcommands();
    const auto typed = std::find_if(subcommands.begin(), subcommands.end(),
                                    [&](const Subcommand& s) { return !args.empty() && args.front() == s.name; });
    std::string said = Capitalized(error.what());
    if (said.ends_with('.')) said.pop_back();  // one full stop, whoever wrote the reason
    if (typed == subcommands.end())
      Say(context.err, said, ". ", kNothingSent, " See tarvolin-send --help.");
    else
      Say(context.err, said, ". See tarvolin-send ", typed->name, " --help.");
    return kExitUsage;
  }
}

}  // namespace

int RunSend(const std::vector<std::string>& args, SendContext& context) {
  // Until the run begins, a stop signal ends the command with no temporary file left.
  const StopSignalsTaken signals(RemoveTemporaries);
  // Declared first, so that the outputs are gone before a stop's request ends.
  std::optional<StopOnSignals> stop;
  SendRequest request;
  std::optional<Outputs> outputs;
  if (const std::optional<int> ended = ReadCommand(args, context, request, outputs)) return *ended;

  const std::vector<FramePulse> frame = BuildFrame(request.settings);
  Recording recording(frame);
  const std::unique_ptr<WireRun> run = MakeWireRun(request, frame, context);
  if (!run) {
    Say(context.err, "--port: ", Quoted(request.port.text), " is a kind of port this program cannot reach. ",
        kNothingSent);
    return kExitNotSent;
  }
  if (const std::optional<int> ended = run->Open(recording)) return *ended;
  // Alike for every kind: a rehearsal, for a port this PC may lack.
  if (request.kind == RunKind::Dry && !request.quiet)
    Say(context.err, "The port ", Quoted(request.port.text), " was not checked: a dry run opens none.");
  // From the moment a real or simulated run holds its port until its
  // outputs are in place, a stop signal asks the run to stop; once it is
  // sent whole, only its outputs can be given up. A dry run ends as the
  // signal would have it.
  const auto held = [&] {
    if (request.kind != RunKind::Dry && !stop) stop.emplace();
  };
  if (const std::optional<int> ended = run->Play(recording, held)) return *ended;
  const bool disturbed = run->Disturbed(recording);
  return PutOutputs(*outputs, request, recording, disturbed, context);
}
