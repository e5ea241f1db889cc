#include "app/SendOptions.h"

#include <CLI/CLI.hpp>
#include <filesystem>

#include "app/ExitStatus.h"
#include "port/PortSelection.h"
#include "programming/IntegerText.h"

namespace {

struct NumberOption {
  const char* name;
  const char* help;
  std::int32_t min;
  std::int32_t max;
  std::int32_t TProgrammingSettings::*field;
  bool required;
  bool fromClock;  // --now supplies it
  std::string text;
  CLI::Option* given = nullptr;
};

std::int32_t ReadNumber(const NumberOption& option) {
  const auto value = ParseIntegerText(option.text);
  if (!value) throw UsageError(std::string(option.name) + ": " + InvalidIntegerMessage(option.text));
  if (*value < option.min || *value > option.max)
    throw UsageError(std::string(option.name) + ": " + std::to_string(*value) + " is outside " +
                     std::to_string(option.min) + " to " + std::to_string(option.max));
  return *value;
}

void TakeClock(TProgrammingSettings& s, const std::tm& now) {
  const int year = now.tm_year + 1900;
  if (year < 2000 || year > 2020)
    throw UsageError("--now: the clock says " + std::to_string(year) +
                     ", but the device's calendar only reaches 2020 (years 2000 to 2020); give the date with "
                     "--weekday, --day, --month and --year instead");
  s.Year = year;
  s.Month = now.tm_mon + 1;
  s.DayOfMonth = now.tm_mday;
  s.Weekday = now.tm_wday == 0 ? 7 : now.tm_wday;  // Monday 1 to Sunday 7
  s.Hour = now.tm_hour;
  s.Minute = now.tm_min;
}

// Two outputs on one file would overwrite each other; two on standard
// output would interleave.
void RefuseSharedOutputs(const SendRequest& request) {
  const auto outputs = request.Outputs();
  auto key = [](const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return path == "-" || error ? path : canonical.lexically_normal().string();
  };
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (key(outputs[i]->path) == key(outputs[j]->path))
        throw UsageError(std::string(outputs[i]->option) + " and " + outputs[j]->option + " name the same " +
                         (outputs[i]->path == "-" ? "standard output" : "file") + ": give each its own");
}

}  // namespace

std::vector<const OutputRequest*> SendRequest::Outputs() const {
  std::vector<const OutputRequest*> named;
  for (const OutputRequest* output : {&trace, &vcd, &plot})
    if (!output->path.empty()) named.push_back(output);
  return named;
}

bool SendRequest::OutputsToStandardOutput() const {
  const auto outputs = Outputs();
  return std::any_of(outputs.begin(), outputs.end(), [](const OutputRequest* o) { return o->path == "-"; });
}

SendRequest ParseSendOptions(const std::vector<std::string>& args, const std::function<std::tm()>& localNow) {
  NumberOption numbers[] = {
      {"--weekday", "day of the week, Monday 1 to Sunday 7", 1, 7, &TProgrammingSettings::Weekday, true, true, {}},
      {"--day", "day of the month, 1 to 31", 1, 31, &TProgrammingSettings::DayOfMonth, true, true, {}},
      {"--month", "month, 1 to 12", 1, 12, &TProgrammingSettings::Month, true, true, {}},
      {"--year",
       "year, 2000 to 2020 (the device's calendar ends there)",
       2000,
       2020,
       &TProgrammingSettings::Year,
       true,
       true,
       {}},
      {"--hour", "hour, 0 to 23", 0, 23, &TProgrammingSettings::Hour, true, true, {}},
      {"--minute", "minute, 0 to 59", 0, 59, &TProgrammingSettings::Minute, true, true, {}},
      {"--key1", "first key digit, 0 to 9", 0, 9, &TProgrammingSettings::Key1, true, false, {}},
      {"--key2", "second key digit, 0 to 9", 0, 9, &TProgrammingSettings::Key2, true, false, {}},
      {"--key-mode",
       "key formula, 1 to 5: 1 Key1/Key2, 2 Key1/(Key2+Day), 3 Key1/(Key2+Giorno), 4 Key1/(Key2+Mese), "
       "5 Key1/(Key2+Ore); left out: none chosen",
       1,
       5,
       &TProgrammingSettings::KeyMode,
       false,
       false,
       {}},
      {"--delay",
       "delay factor scaling every pulse, 10 to 30 (default 20)",
       kMinDelayFactor,
       kMaxDelayFactor,
       &TProgrammingSettings::DelayFactor,
       false,
       false,
       {}},
  };
  std::string relay, reset, port = "lpt1";
  SendRequest request;
  bool dryRun = false, simulate = false, now = false;

  CLI::App app{
      "Programs a Tarvolin device on a parallel port, as the window's Program button does.\n"
      "Numbers may be decimal or hexadecimal ($1f, x1f, 0x1f)."};
  app.name("tarvolin-send");
  app.set_version_flag("--version", "tarvolin-send " TARVOLIN_VERSION);
  app.footer(ExitStatusHelp(kRunExitStatuses));
  CLI::App* decode = app.add_subcommand("decode", "read the settings back out of a trace or a VCD capture");
  decode
      ->add_option("FILE", request.decodePath,
                   "a trace (--trace) or a value change dump (--vcd, or a logic analyser's D0...D7), at most 16 MiB")
      ->required();
  decode->footer(ExitStatusHelp(kDecodeExitStatuses));
  for (NumberOption& option : numbers)
    option.given = app.add_option(option.name, option.text, option.help)->type_name("N");
  app.add_option("--relay", relay, "relay: mono (monostable) or bi (bistable, which makes the reset auto)")
      ->check(CLI::IsMember({"mono", "bi"}));
  app.add_option("--reset", reset, "reset: manual (which makes the relay monostable) or auto")
      ->check(CLI::IsMember({"manual", "auto"}));
  app.add_option("--port", port, "lpt1 (0x378, default) or lpt2 (0x278; selecting it sends 0xf8 there first)")
      ->check(CLI::IsMember({"lpt1", "lpt2"}));
  app.add_flag("--now", now, "take weekday, day, month, year, hour and minute from this computer's clock");
  app.add_flag("--dry-run", dryRun, "open no port and do not wait; print the run (or write it to --trace)");
  app.add_flag("--simulate", simulate,
               "spend every wait as a real run does, but into no port; then print how long each pulse lasted");
  app.add_flag("--timing", request.timing, "after a real run, print how long each pulse lasted");
  app.add_option("--trace", request.trace.path,
                 "write the run as sent, one action a line, to FILE (- for standard output)")
      ->type_name("FILE");
  app.add_option("--vcd", request.vcd.path,
                 "write the data lines D0...D7 as a value change dump to FILE (- for standard output)")
      ->type_name("FILE");
  app.add_option("--plot", request.plot.path,
                 "draw the three active lines as an SVG picture in FILE (- for standard output)")
      ->type_name("FILE");
  app.add_flag("--quiet", request.quiet, "no progress bar");

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    throw HelpWanted(app.help());
  } catch (const CLI::CallForVersion& version) {
    throw HelpWanted(version.what() + std::string("\n"));
  } catch (const CLI::ParseError& error) {
    throw UsageError((decode->parsed() ? "decode: " : "") + std::string(error.what()));
  }
  if (decode->parsed()) {
    if (args.front() != "decode") throw UsageError("decode takes a FILE and no other options");
    return request;
  }

  if (dryRun && simulate) throw UsageError("--dry-run and --simulate exclude each other");
  request.kind = dryRun ? RunKind::Dry : simulate ? RunKind::Simulated : RunKind::Real;
  if (request.timing && request.kind != RunKind::Real)
    throw UsageError("--timing goes with a real run; --simulate prints the table anyway");

  for (const NumberOption& option : numbers) {
    const bool given = option.given->count() > 0;
    if (now && option.fromClock && given) throw UsageError(std::string(option.name) + " cannot go with --now");
    if (!given && option.required && !(now && option.fromClock))
      throw UsageError(std::string(option.name) + " is required");
    if (given) request.settings.*option.field = ReadNumber(option);
  }
  if (now) TakeClock(request.settings, localNow());

  if (reset == "manual" && relay == "bi")
    throw UsageError("--reset manual cannot go with --relay bi: a manual reset needs the monostable relay");
  // The same coupled choices as in the window.
  if (relay == "mono") request.settings.SelectRelayMode(kRelayMonostable);
  if (relay == "bi") request.settings.SelectRelayMode(kRelayBistable);
  if (reset == "manual") request.settings.SelectResetMode(kResetManual);
  if (reset == "auto") request.settings.SelectResetMode(kResetAuto);
  request.port = port == "lpt2" ? kLpt2Base : kLpt1Base;
  RefuseSharedOutputs(request);
  // A dry run shows its trace unless standard output already carries another output.
  if (request.kind == RunKind::Dry && request.trace.path.empty() && !request.OutputsToStandardOutput())
    request.trace.path = "-";
  return request;
}
