#include "sender/Subcommands.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>

#include "sender/DecodeCommand.h"
#include "sender/OptionChecks.h"
#include "sender/PortsCommand.h"
#include "sender/Say.h"
#include "sender/SendContext.h"
#include "sender/SendRequest.h"
#include "sender/SignalText.h"
#include "waveform/LevelFilter.h"
#include "waveform/LineSource.h"

namespace {

// What a command printed must have reached standard output whole.
int Checked(int status, const char* command, SendContext& context) {
  if (const std::string failure = StandardOutputFailure(context); !failure.empty()) {
    Say(context.err, command, ": ", failure, ".");
    return kExitOutputFailed;
  }
  return status;
}

void DecodeOptions(CLI::App& command, SendRequest& request) {
  command
      .add_option("FILE", request.decodePath,
                  "a trace (--trace) or a value change dump (--vcd, or a logic analyser's D0...D7), at most " +
                      std::to_string(LineSource::kMaxBytes >> 20) + " MiB; - for standard input")
      ->required();
  command
      .add_option("--min-level-ns", request.decodeMinLevelNs,
                  "in a capture, levels lasting at most this many nanoseconds are line skew, spikes or bounce, no "
                  "write of the program's, and fold into the levels around them; 0 to " +
                      std::to_string(kMaxMinLevelNs) + " (half the shortest phase of a run), default " +
                      std::to_string(kDefaultMinLevelNs) +
                      "; lower it for a run faster than the reference PC's (inside a run, half its strobes' length "
                      "folds too)")
      ->check(WholeNumberFrom(0, kMaxMinLevelNs));
}

int Decode(const SendRequest& request, SendContext& context) {
  return Checked(RunDecode(request.decodePath, request.decodeMinLevelNs, context.out, context.err), "decode", context);
}

void PortsOptions(CLI::App& command, SendRequest& request) {
  command.add_option("--format", request.portsFormat, "table (aligned, default) or tsv (for scripts)")
      ->check(OneOf({"table", "tsv"}));
}

int Ports(const SendRequest& request, SendContext& context) {
  return Checked(RunPorts(context.surveyPorts(), context.listUsbAdapters(), request.portsFormat, context.out), "ports",
                 context);
}

constexpr Subcommand kSubcommands[] = {
    {"decode", "read the settings back out of a trace or a VCD capture", DecodeOptions, Decode, kDecodeExitStatuses},
    {"ports",
     "list the parallel ports the kernel knows and the FTDI USB adapters plugged in, and whether this user "
     "can use each now, or why not",
     PortsOptions, Ports, kPortsExitStatuses},
};

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

std::string StandardOutputFailure(SendContext& context) {
  context.out.flush();
  if (context.out) return {};
  const int error = context.outError();
  // A stop while standard output took nothing (a pipe nobody reads).
  if (error == ECANCELED && StopOnSignals::Received() != 0)
    return "standard output was not written whole: stopped by " + SignalText(StopOnSignals::Received());
  return std::string("standard output: ") + (error != 0 ? std::strerror(error) : "write error");
}
