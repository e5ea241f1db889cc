#include "app/SendCommand.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <optional>

#include "port/PortSelection.h"
#include "port/RecordingPort.h"
#include "programming/IntegerText.h"
#include "programming/ProgramDevice.h"
#include "programming/TraceText.h"

namespace {

struct NumberOption {
  const char* name;
  const char* help;
  std::int32_t min;
  std::int32_t max;
  std::int32_t TProgrammingSettings::*field;
  bool required;
  std::string text;
  CLI::Option* given = nullptr;
};

struct UsageError {
  std::string message;
};

std::int32_t ReadNumber(const NumberOption& option) {
  const auto value = ParseIntegerText(option.text);
  if (!value) throw UsageError{std::string(option.name) + ": " + InvalidIntegerMessage(option.text)};
  if (*value < option.min || *value > option.max)
    throw UsageError{std::string(option.name) + ": " + std::to_string(*value) + " is outside " +
                     std::to_string(option.min) + " to " + std::to_string(option.max)};
  return *value;
}

struct SendRequest {
  TProgrammingSettings settings;
  std::int32_t port = kLpt1Base;
  bool dryRun = false;
  std::string tracePath;
};

class TraceFile {
 public:
  TraceFile(const std::string& path, std::ostream& standardOut) {
    if (path.empty()) return;
    if (path == "-") {
      out_ = &standardOut;
      return;
    }
    file_.open(path);
    if (!file_) throw UsageError{"--trace: cannot write " + path};
    out_ = &file_;
  }
  void Write(const Trace& trace, const SendRequest& request) {
    if (!out_) return;
    *out_ << "# tarvolin-send run on " << PortName(request.port) << ", delay factor "
          << request.settings.DelayFactor << "\n";
    WriteTraceText(*out_, trace);
  }

 private:
  std::ofstream file_;
  std::ostream* out_ = nullptr;
};

}  // namespace

int RunSend(const std::vector<std::string>& args, SendContext& context) {
  NumberOption numbers[] = {
      {"--weekday", "day of the week, Monday 1 to Sunday 7", 1, 7, &TProgrammingSettings::Weekday, true, {}},
      {"--day", "day of the month, 1 to 31", 1, 31, &TProgrammingSettings::DayOfMonth, true, {}},
      {"--month", "month, 1 to 12", 1, 12, &TProgrammingSettings::Month, true, {}},
      {"--year", "year, 2000 to 2020 (the device's calendar ends there)", 2000, 2020, &TProgrammingSettings::Year,
       true, {}},
      {"--hour", "hour, 0 to 23", 0, 23, &TProgrammingSettings::Hour, true, {}},
      {"--minute", "minute, 0 to 59", 0, 59, &TProgrammingSettings::Minute, true, {}},
      {"--key1", "first key digit, 0 to 9", 0, 9, &TProgrammingSettings::Key1, true, {}},
      {"--key2", "second key digit, 0 to 9", 0, 9, &TProgrammingSettings::Key2, true, {}},
      {"--key-mode",
       "key formula, 1 to 5: 1 Key1/Key2, 2 Key1/(Key2+Day), 3 Key1/(Key2+Giorno), 4 Key1/(Key2+Mese), "
       "5 Key1/(Key2+Ore); left out: none chosen",
       1, 5, &TProgrammingSettings::KeyMode, false, {}},
      {"--delay", "delay factor scaling every pulse, 10 to 30 (default 20)", kMinDelayFactor, kMaxDelayFactor,
       &TProgrammingSettings::DelayFactor, false, {}},
  };
  std::string relay, reset, port = "lpt1", tracePath;
  bool dryRun = false;

  CLI::App app{
      "Programs a Tarvolin device on a parallel port, as the window's Program button does.\n"
      "Numbers may be decimal or hexadecimal ($1f, x1f, 0x1f)."};
  app.name("tarvolin-send");
  for (NumberOption& option : numbers) {
    option.given = app.add_option(option.name, option.text, option.help)->type_name("N");
    if (option.required) option.given->required();
  }
  app.add_option("--relay", relay, "relay: mono (monostable) or bi (bistable, which makes the reset auto)")
      ->check(CLI::IsMember({"mono", "bi"}));
  app.add_option("--reset", reset, "reset: manual (which makes the relay monostable) or auto")
      ->check(CLI::IsMember({"manual", "auto"}));
  app.add_option("--port", port, "lpt1 (0x378, default) or lpt2 (0x278; selecting it sends 0xf8 there first)")
      ->check(CLI::IsMember({"lpt1", "lpt2"}));
  app.add_flag("--dry-run", dryRun, "open no port and do not wait; print the run (or write it to --trace)");
  app.add_option("--trace", tracePath, "write the run as sent, one action a line, to FILE (- for standard output)")
      ->type_name("FILE");

  SendRequest request;
  std::optional<TraceFile> traceFile;
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);

    for (const NumberOption& option : numbers)
      if (option.given->count() > 0) request.settings.*option.field = ReadNumber(option);
    if (reset == "manual" && relay == "bi")
      throw UsageError{"--reset manual cannot go with --relay bi: a manual reset needs the monostable relay"};
    // The same coupled choices as in the window.
    if (relay == "mono") request.settings.SelectRelayMode(kRelayMonostable);
    if (relay == "bi") request.settings.SelectRelayMode(kRelayBistable);
    if (reset == "manual") request.settings.SelectResetMode(kResetManual);
    if (reset == "auto") request.settings.SelectResetMode(kResetAuto);
    request.port = port == "lpt2" ? kLpt2Base : kLpt1Base;
    request.dryRun = dryRun;
    traceFile.emplace(dryRun && tracePath.empty() ? "-" : tracePath, context.out);
  } catch (const CLI::CallForHelp&) {
    context.out << app.help();
    return kSendDone;
  } catch (const CLI::ParseError& error) {
    context.err << "tarvolin-send: " << error.what() << "\nTry --help.\n";
    return kSendUsage;
  } catch (const UsageError& error) {
    context.err << "tarvolin-send: " << error.message << "\nNothing was sent.\n";
    return kSendUsage;
  }

  Trace trace;
  PortWriter* target = request.dryRun ? nullptr : &context.openPorts();
  RecordingPort recordingPort(trace, target);
  RecordingWaiter recordingWaiter(trace, request.dryRun ? nullptr : &context.wait);

  if (request.port != PortBase) SelectPort(recordingPort, request.port);
  const RunReport report = ProgramDevice(request.settings, PortBase, recordingPort, recordingWaiter);
  traceFile->Write(trace, request);
  if (!report.Sent()) {
    context.err << "tarvolin-send: " << report.message << "\n";
    return kSendPortFailed;
  }
  return kSendDone;
}
