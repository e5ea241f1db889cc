/*
 * The command line becomes a checked request, or a UsageError or HelpWanted is thrown. CLI11
 * splits the arguments and stores number options as raw text, so that their reading, ranges and
 * messages are settled here. After the parse come repeats and leftovers, then options that exclude
 * each other, then the numbers, and last the relay, the reset and outputs that share a target. The
 * decode and ports commands return early, before the checks that concern a run.
 */
#include "app/SendOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/ExitStatus.h"
#include "app/StreamPath.h"
#include "base/IntegerText.h"
#include "base/Quoted.h"
#include "port/PortSelection.h"

namespace {

// One row ties a numeric option to its range and to the settings field it fills; the member
// pointer lets a single loop serve them all. CLI11 writes the argument into text through a
// reference, so a row must stay where it is until the parse is over. given is filled at
// registration, and its count tells an absent option from a typed one.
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

// Both ends of the range are allowed: for --hour, 23 passes and 24 throws. Text that is no integer
// gets a different message from a number out of range.
std::int32_t ReadNumber(const NumberOption& option) {
  const auto value = ParseIntegerText(option.text);
  if (!value) {
    const std::string quoted = Quoted(option.text);  // no control character reaches the terminal
    // Quoted is used for its escaping; its first and last characters, the quotation marks, are cut
    // off again.
    throw UsageError(std::string(option.name) + ": " + InvalidIntegerMessage(quoted.substr(1, quoted.size() - 2)));
  }
  if (*value < option.min || *value > option.max)
    throw UsageError(std::string(option.name) + ": " + std::to_string(*value) + " is outside " +
                     std::to_string(option.min) + " to " + std::to_string(option.max));
  return *value;
}

// The computer's date and time as the record holds them.
TProgrammingSettings FromClock(const std::tm& now) {
  // Fields the clock knows nothing about, such as the keys, keep their defaults.
  TProgrammingSettings s;
  // A tm counts years from 1900 and months from 0, so a tm_year of 120 with a tm_mon of 0 is
  // January 2020.
  s.Year = now.tm_year + 1900;
  s.Month = now.tm_mon + 1;
  s.DayOfMonth = now.tm_mday;
  // A tm has Sunday as 0 and Monday as 1, so only Sunday has to move.
  s.Weekday = now.tm_wday == 0 ? 7 : now.tm_wday;  // Monday 1 to Sunday 7
  s.Hour = now.tm_hour;
  s.Minute = now.tm_min;
  return s;
}

// A clock value the device cannot hold: only the year can be one.
std::int32_t FromClock(const NumberOption& option, const TProgrammingSettings& clock) {
  // Tested against the same row that limits typed values. A clock in 2024 exceeds the row's 2020
  // and is refused, not cut down to fit.
  const std::int32_t value = clock.*option.field;
  if (value >= option.min && value <= option.max) return value;
  throw UsageError("--now: the clock says " + std::to_string(value) +
                   ", but the device's calendar only reaches 2020 (years 2000 to 2020); add --year with a year it "
                   "holds (--now --year 2020 takes the rest from the clock), or give the whole date with --weekday, "
                   "--day, --month and --year");
}

// "2.0" nanoseconds as whole picoseconds, so deadlines add up exactly.
std::int64_t ReadIterationTime(const std::string& text) {
  char* end = nullptr;
  const double ns = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so 2.0x fails because end falls short of
  // the text's end. Empty text needs its own test, since there end already equals that position.
  // The isfinite test matters for nan, which would slip through both range comparisons.
  const bool number = !text.empty() && end == text.c_str() + text.size() && std::isfinite(ns);
  if (!number || ns < 0.05 || ns > 100)
    throw UsageError("--iteration-ns: " + Quoted(text) +
                     " is no time from 0.05 to 100 nanoseconds; give a decimal such as 2.0 (the reference PC's)");
  // Rounded, not cut, so that a product a hair below a whole number does not lose a picosecond:
  // 2.0 gives 2000 and 0.05 gives 50.
  return std::llround(ns * 1000);
}

// "standard output", as a message names a descriptor.
std::string StreamName(int fd) {
  if (fd == 1) return "standard output";
  if (fd == 2) return "standard error";
  return "descriptor " + std::to_string(fd);
}

// Two outputs on one file would overwrite each other; two on one stream
// (standard output named "-" and /dev/stdout) would interleave.
void RefuseSharedOutputs(const SendRequest& request) {
  // Outputs left unnamed are not in this list, so two empty paths do not count as a clash.
  const auto outputs = request.Outputs();
  // Two paths clash when their keys are equal. A path that names a descriptor becomes text such as
  // fd 1; others are made absolute, with links resolved, so run.vcd and ./run.vcd match.
  // weakly_canonical is used because the file need not exist yet.
  auto key = [](const std::string& path) {
    if (const auto fd = DescriptorNamed(path)) return "fd " + std::to_string(*fd);
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    // When the path cannot be resolved, the text as typed is compared instead.
    return error ? path : canonical.lexically_normal().string();
  };
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (key(outputs[i]->path) == key(outputs[j]->path)) {
        // The keys are equal, so the first path's descriptor, or its lack of one, holds for the
        // second as well.
        const auto fd = DescriptorNamed(outputs[i]->path);
        throw UsageError(std::string(outputs[i]->option) + " and " + outputs[j]->option + " name the same " +
                         (fd ? StreamName(*fd) : "file") + ": give each its own");
      }
}

// A name that names nothing would be silently left out.
void RefuseEmptyNames(const SendRequest& request, const CLI::App& app) {
  // The count separates an option given with an empty argument from one not given at all; the path
  // is empty in both cases. The names stored in the request must match options registered with the
  // app, because get_option throws for an unknown name.
  for (const OutputRequest* output : {&request.trace, &request.vcd, &request.plot})
    if (app.get_option(output->option)->count() > 0 && output->path.empty())
      throw UsageError(std::string(output->option) +
                       ": an empty name names no file; give a file, or - for "
                       "standard output");
}

// Given twice, which one would count is a guess; for a program that drives
// hardware it is a mistake to point out.
void RefuseRepeats(const CLI::App& app, const std::string& command) {
  // CLI11 is told to keep the last value, so a repeat does not fail the parse; the count still
  // shows it. Flags are covered too.
  for (const CLI::Option* option : app.get_options())
    if (option->count() > 1)
      throw UsageError(command + option->get_name() + " is given more than once: give each option once");
}

// What is left over, in the order given; "--" only ends the options.
void RefuseExtras(const CLI::App& app, const std::string& command) {
  std::vector<std::string> extras = app.remaining();
  // Dropped before the emptiness test, so a leftover separator alone is no error.
  extras.erase(std::remove(extras.begin(), extras.end(), std::string("--")), extras.end());
  if (extras.empty()) return;
  std::string listed;
  for (const std::string& extra : extras) listed += (listed.empty() ? "" : " ") + Quoted(extra);
  throw UsageError(command + (extras.size() == 1 ? "unexpected argument: " : "unexpected arguments: ") + listed);
}

}  // namespace

// The pointers lead into this request, so they must not outlive it. The order is fixed as trace,
// vcd, plot, which is also the order in which messages name two clashing outputs.
std::vector<const OutputRequest*> SendRequest::Outputs() const {
  std::vector<const OutputRequest*> named;
  for (const OutputRequest* output : {&trace, &vcd, &plot})
    if (!output->path.empty()) named.push_back(output);
  return named;
}

bool SendRequest::OutputsToStandardOutput() const {
  const auto outputs = Outputs();
  // A path that names no descriptor yields an empty optional, which does not equal 1.
  return std::any_of(outputs.begin(), outputs.end(),
                     [](const OutputRequest* o) { return DescriptorNamed(o->path) == 1; });
}

SendRequest ParseSendOptions(const std::vector<std::string>& args, const std::function<std::tm()>& localNow) {
  // The columns are name, help, smallest, largest, field, required, from clock and text. Required
  // is checked by hand after the parse, not by CLI11, because --now can stand in for some of these
  // options.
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
  // Empty means not given: the settings then keep their default relay and reset.
  std::string relay, reset;
  SendRequest request;
  bool dryRun = false, simulate = false, now = false;

  CLI::App app{
      "Programs a Tarvolin device on a parallel port, as the window's Program button does.\n"
      "Numbers may be decimal or hexadecimal ($1f, x1f, 0x1f)."};
  app.name("tarvolin-send");
  // Repeats and leftovers are refused below, with messages of our own.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.allow_extras();
  app.set_version_flag("--version", "tarvolin-send " TARVOLIN_VERSION);
  app.footer(ExitStatusHelp(kRunExitStatuses));
  // The app owns the subcommand, and the pointer is kept to ask later whether it was used. CLI11
  // insists on FILE only when decode itself is given.
  CLI::App* decode = app.add_subcommand("decode", "read the settings back out of a trace or a VCD capture");
  decode
      ->add_option("FILE", request.decodePath,
                   "a trace (--trace) or a value change dump (--vcd, or a logic analyser's D0...D7), at most 16 MiB")
      ->required();
  decode->footer(ExitStatusHelp(kDecodeExitStatuses));
  CLI::App* ports = app.add_subcommand(
      "ports", "list the parallel ports the kernel knows, and whether this user can use each now, or why not");
  ports->add_option("--format", request.portsFormat, "table (aligned, default) or tsv (for scripts)")
      ->check(CLI::IsMember({"table", "tsv"}));
  ports->footer(ExitStatusHelp(kPortsExitStatuses));
  // By reference, since CLI11 binds to the row's own text and the handle is stored back into the
  // row. A copy would leave both behind.
  for (NumberOption& option : numbers)
    option.given = app.add_option(option.name, option.text, option.help)->type_name("N");
  app.add_option("--relay", relay, "relay: mono (monostable) or bi (bistable, which makes the reset auto)")
      ->check(CLI::IsMember({"mono", "bi"}));
  app.add_option("--reset", reset, "reset: manual (which makes the relay monostable) or auto")
      ->check(CLI::IsMember({"manual", "auto"}));
  app.add_option("--port", request.portName,
                 "lpt1 (0x378, default); lpt2 (0x278: the select level 0xf8 goes there first, as in the window); or "
                 "any port the kernel lists, by device file (/dev/parport2) or I/O address (0x3bc, $d010, 956), "
                 "which gets the run alone, without the select level")
      ->type_name("PORT");
  app.add_flag("--now", now,
               "take weekday, day, month, year, hour and minute from this computer's clock, where not given: "
               "--now --year 2020 sets today's date and time with a year the device holds");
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
  app.add_flag("--quiet", request.quiet, "no progress bar, and no word on the pacing's priority");
  // Starts at the default, so leaving the option out and typing counted come to the same.
  std::string pace = "counted", iterationNs;
  app.add_option("--pace", pace,
                 "counted (default): every length is counted busy loops, as in the window, so the waveform depends "
                 "on this PC and its load; clock: every length becomes time, loop iterations times --iteration-ns, "
                 "with each write aimed at its deadline on the monotonic clock")
      ->check(CLI::IsMember({"counted", "clock"}));
  // The handle is kept because only its count shows whether a time was given; that matters for the
  // pairing with --pace below.
  CLI::Option* iterationTime =
      app.add_option("--iteration-ns", iterationNs,
                     "with --pace clock: the time of one loop iteration on the PC the device was set up with, in "
                     "nanoseconds, 0.05 to 100 (default 2.0)")
          ->type_name("T");

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // CLI11 reports help and version by throwing types derived from ParseError, so these two
    // handlers must stand before the general one or both would end as usage errors.
    throw HelpWanted(app.help());
  } catch (const CLI::CallForVersion& version) {
    throw HelpWanted(version.what() + std::string("\n"));
  } catch (const CLI::ParseError& error) {
    // A failure inside a subcommand is labelled with its name; one in the run's own options gets
    // no label.
    const std::string command = decode->parsed() ? "decode: " : ports->parsed() ? "ports: " : "";
    throw UsageError(command + std::string(error.what()));
  }
  if (decode->parsed() && ports->parsed()) throw UsageError("decode and ports are two commands: give one at a time");
  // Checked for the app and both commands before the early return, so a repeated option is refused
  // in either kind of command line.
  RefuseRepeats(app, "");
  RefuseRepeats(*decode, "decode: ");
  RefuseRepeats(*ports, "ports: ");
  if (decode->parsed() || ports->parsed()) {
    const std::string command = decode->parsed() ? "decode" : "ports";
    RefuseExtras(*(decode->parsed() ? decode : ports), command + ": ");
    // A run's option may stand before the command, as in --quiet ports, and CLI11 accepts that;
    // the command is then not the first argument. args cannot be empty here, because a command was
    // parsed from it.
    if (args.front() != command) throw UsageError(command + " takes none of a run's options");
    request.listPorts = ports->parsed();
    // Returning here keeps the checks for required numbers away from commands that have no use for
    // them.
    return request;
  }
  RefuseExtras(app, "");
  RefuseEmptyNames(request, app);

  if (dryRun && simulate) throw UsageError("--dry-run and --simulate exclude each other");
  request.pace = pace == "clock" ? Pace::Clock : Pace::Counted;
  // Without the option the request keeps its default time. With --pace clock, 2.5 is stored as
  // 2500 picoseconds.
  if (iterationTime->count() > 0) {
    if (request.pace != Pace::Clock) throw UsageError("--iteration-ns goes with --pace clock");
    request.picosecondsPerIteration = ReadIterationTime(iterationNs);
  }
  // Both flags together were refused above, so the order of these tests decides nothing.
  request.kind = dryRun ? RunKind::Dry : simulate ? RunKind::Simulated : RunKind::Real;
  if (request.timing && request.kind != RunKind::Real)
    throw UsageError("--timing goes with a real run; --simulate prints the table anyway");

  // --now fills what is not given, so a year the device holds can go with today's date.
  std::optional<TProgrammingSettings> clock;
  // Read once for all fields, so they belong to one moment. Reading the clock per field could mix
  // two dates around midnight.
  if (now) clock = FromClock(localNow());
  // Rows are handled in table order, so with several faults the first row's is the one reported.
  for (const NumberOption& option : numbers) {
    const bool given = option.given->count() > 0;
    // The key digits are required and do not come from the clock, so --now does not excuse them.
    // The key formula and the delay are not required and keep their defaults when left out.
    if (!given && option.required && !(now && option.fromClock))
      throw UsageError(std::string(option.name) + " is required");
    // A typed value wins over the clock. With --now --year 2020 the clock's year is not even
    // tested, so a computer set to 2024 can still supply the rest.
    if (given) request.settings.*option.field = ReadNumber(option);
    if (!given && now && option.fromClock) request.settings.*option.field = FromClock(option, *clock);
  }

  // Compared as typed, before any selection is made: choosing one mode also sets the other, so a
  // later look at the settings could not show the contradiction.
  if (reset == "manual" && relay == "bi")
    throw UsageError("--reset manual cannot go with --relay bi: a manual reset needs the monostable relay");
  // The same coupled choices as in the window.
  if (relay == "mono") request.settings.SelectRelayMode(kRelayMonostable);
  if (relay == "bi") request.settings.SelectRelayMode(kRelayBistable);
  if (reset == "manual") request.settings.SelectResetMode(kResetManual);
  if (reset == "auto") request.settings.SelectResetMode(kResetAuto);
  // Runs before a dry run's default trace is filled in. That default cannot clash, since it is
  // added only when no other output goes to standard output.
  RefuseSharedOutputs(request);
  // A dry run shows its trace unless standard output already carries another output.
  if (request.kind == RunKind::Dry && request.trace.path.empty() && !request.OutputsToStandardOutput())
    request.trace.path = "-";
  return request;
}
