#include "sender/SendOptions.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/HexText.h"
#include "base/IntegerText.h"
#include "base/Quoted.h"
#include "port/PortSelection.h"
#include "process/ExitStatus.h"
#include "process/RunStages.h"
#include "programming/Frame.h"
#include "programming/IterationTime.h"
#include "sender/HelpFormatter.h"
#include "sender/OptionChecks.h"
#include "sender/StreamPath.h"
#include "sender/Subcommands.h"
#include "usb_adapter/UsbAdapters.h"
#include "wires/WireKinds.h"

namespace {

struct NumberOption {
  std::string name;
  const char* help;  // its bounds and default follow
  std::int32_t min;
  std::int32_t max;
  std::int32_t TProgrammingSettings::*field;
  bool required;
  bool fromClock;    // --now supplies it
  std::string note;  // after the bounds
  std::string text;
  CLI::Option* given = nullptr;
};

// "0.05", "100": a bound as help and messages write it.
std::string Decimal(double value) { return fmt::format("{:g}", value); }

// "1 ms", "100 us".
std::string Duration(std::int64_t ns) {
  return ns % 1000000 == 0 ? std::to_string(ns / 1000000) + " ms" : std::to_string(ns / 1000) + " us";
}

// The help line of a number: its words, its bounds, where a record starts
// with a value of its own (the delay factor) that default, then its note.
std::string HelpOf(const NumberOption& option) {
  const std::int32_t start = TProgrammingSettings{}.*option.field;
  return std::string(option.help) + ", " + std::to_string(option.min) + " to " + std::to_string(option.max) +
         (!option.required && start != 0 ? " (default " + std::to_string(start) + ")" : "") + option.note;
}

// A sign at most, then decimal digits only.
bool SignedDigits(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::int32_t ReadNumber(const NumberOption& option) {
  const auto value = ParseIntegerText(option.text);
  // Digits past 32 bits are a number all the same, far out of range.
  if (!value && SignedDigits(option.text))
    throw UsageError(std::string(option.name) + ": " + option.text + " is outside " + std::to_string(option.min) +
                     " to " + std::to_string(option.max));
  if (!value) {
    const std::string quoted = Quoted(option.text);  // no control character reaches the terminal
    throw UsageError(std::string(option.name) + ": " + InvalidIntegerMessage(quoted.substr(1, quoted.size() - 2)));
  }
  if (*value < option.min || *value > option.max)
    throw UsageError(std::string(option.name) + ": " + std::to_string(*value) + " is outside " +
                     std::to_string(option.min) + " to " + std::to_string(option.max));
  return *value;
}

// The computer's date and time as the record holds them.
TProgrammingSettings FromClock(const std::tm& now) {
  TProgrammingSettings s;
  s.Year = now.tm_year + 1900;
  s.Month = now.tm_mon + 1;
  s.DayOfMonth = now.tm_mday;
  s.Weekday = now.tm_wday == 0 ? 7 : now.tm_wday;  // Monday 1 to Sunday 7
  s.Hour = now.tm_hour;
  s.Minute = now.tm_min;
  return s;
}

// A clock value the device cannot hold: only the year can be one.
std::int32_t FromClock(const NumberOption& option, const TProgrammingSettings& clock) {
  const std::int32_t value = clock.*option.field;
  if (value >= option.min && value <= option.max) return value;
  const std::string min = std::to_string(option.min), max = std::to_string(option.max);
  // A clock before the calendar's start (a PC whose battery died) is as far
  // outside it as one past its end.
  throw UsageError("--now: the clock says " + std::to_string(value) + ", but the device's calendar holds only the " +
                   "years " + min + " to " + max + "; add --year with a year it holds (--now --year " + max +
                   " takes the rest from the clock), or give the whole date with --weekday, --day, --month and "
                   "--year");
}

// "standard output", as a message names a descriptor.
std::string StreamName(int fd) {
  if (fd == 1) return "standard output";
  if (fd == 2) return "standard error";
  return "descriptor " + std::to_string(fd);
}

// Two outputs on one file would overwrite each other; two on one stream
// (standard output named "-" and /dev/stdout, or standard output and
// standard error sent down one pipe) would interleave. A file or a stream
// (a pipe, a FIFO, a terminal) is told by its identity, whatever names
// reach it (a descriptor open on it, a second path, a hard link); a file
// still to be made by its folder's identity and its name there.
std::string OutputKey(const std::string& path) {
  auto identity = [](const struct stat& file) {
    return std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
  };
  struct stat file {};
  if (const auto fd = DescriptorNamed(path)) {
    if (fstat(*fd, &file) == 0) return "file " + identity(file);
    return "fd " + std::to_string(*fd);  // closed: refused where it is used
  }
  // A link there is replaced, not written through: the link is the file.
  if (lstat(path.c_str(), &file) == 0) return "file " + identity(file);
  const std::filesystem::path named(path);
  const std::filesystem::path folder = named.has_parent_path() ? named.parent_path() : ".";
  if (stat(folder.c_str(), &file) == 0) return "new " + identity(file) + "/" + named.filename().string();
  return "path " + path;
}

void RefuseSharedOutputs(const SendRequest& request) {
  const auto outputs = request.Outputs();
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (OutputKey(outputs[i]->path) == OutputKey(outputs[j]->path)) {
        const auto fd = DescriptorNamed(outputs[i]->path);
        const auto otherFd = DescriptorNamed(outputs[j]->path);
        std::string same = "file";
        if (fd && fd == otherFd) same = StreamName(*fd);
        if (fd && otherFd && fd != otherFd)
          same = "stream (" + StreamName(*fd) + " and " + StreamName(*otherFd) + " lead to one place)";
        throw UsageError(std::string(outputs[i]->option) + " and " + outputs[j]->option + " name the same " + same +
                         ": give each its own");
      }
}

// A name that names nothing would be silently left out.
void RefuseEmptyNames(const SendRequest& request, const CLI::App& app) {
  for (const OutputRequest* output : {&request.trace, &request.vcd, &request.plot})
    if (app.get_option(output->option)->count() > 0 && output->path.empty())
      throw UsageError(std::string(output->option) +
                       ": an empty name names no file; give a file, or - for "
                       "standard output");
}

// Given twice, which one would count is a guess; for a program that drives
// hardware it is a mistake to point out.
// "--quiet" where "--quiet=yes" was given: found among the options CLI11
// holds, whose words for it name the flag without its dashes.
std::string FlagGivenAValue(const CLI::App& app, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    const std::size_t equals = arg.find('=');
    if (!arg.starts_with("--") || equals == std::string::npos) continue;
    std::string name = arg.substr(0, equals);
    for (const CLI::Option* option : app.get_options())  // the subcommands have no flags
      if (option->check_lname(name.substr(2)) && option->get_expected_max() == 0) return name;
  }
  return {};
}

void RefuseRepeats(const CLI::App& app, const std::string& command) {
  for (const CLI::Option* option : app.get_options())
    if (option->count() > 1)
      throw UsageError(command + option->get_name() + " is given more than once: give each option once");
}

// What is left over, in the order given; "--" only ends the options.
void RefuseExtras(const CLI::App& app, const std::string& command) {
  std::vector<std::string> extras = app.remaining();
  extras.erase(std::remove(extras.begin(), extras.end(), std::string("--")), extras.end());
  if (extras.empty()) return;
  std::string listed;
  for (const std::string& extra : extras) {
    if (!listed.empty()) listed += ' ';
    listed += Quoted(extra);
  }
  throw UsageError(command + (extras.size() == 1 ? "unexpected argument: " : "unexpected arguments: ") + listed);
}

using S = TProgrammingSettings;

// The relay's and the reset's codes as the frame names them.
constexpr const char* kMono = kRelayNames[kRelayMonostable];
constexpr const char* kBi = kRelayNames[kRelayBistable];
constexpr const char* kManual = kResetNames[kResetManual];
constexpr const char* kAuto = kResetNames[kResetAuto];

// A value of the frame as an option: named as the frame names it, within
// the bounds the frame sends, which decode holds a capture to as well.
NumberOption FieldOption(std::int32_t S::*setting, bool required, bool fromClock, std::string note = "") {
  const FrameField& field = FieldOf(setting);
  return {"--" + std::string(field.name),
          field.meaning,
          field.min,
          field.max,
          setting,
          required,
          fromClock,
          std::move(note),
          {}};
}

// An option's codes as its note lists them, from the frame's names: ": 1
// Key1/Key2, 2 ...; left out: none chosen". Code 0 is the one left out.
NumberOption CodedOption(std::int32_t S::*setting) {
  NumberOption option = FieldOption(setting, false, false);
  const FrameField& field = FieldOf(setting);
  ++option.min;
  for (std::int32_t code = option.min; code <= option.max; ++code)
    option.note += (code == option.min ? ": " : ", ") + std::to_string(code) + " " + field.codes[code - field.min];
  option.note += std::string("; left out: ") + field.codes[0] + " chosen";
  return option;
}

// The settings' numbers: name, help, bounds, field, whether required and
// whether --now supplies it.
std::array<NumberOption, 10> RunNumbers() {
  return {{
      FieldOption(&S::Weekday, true, true),
      FieldOption(&S::DayOfMonth, true, true),
      FieldOption(&S::Month, true, true),
      FieldOption(&S::Year, true, true, " (the device's calendar ends there)"),
      FieldOption(&S::Hour, true, true),
      FieldOption(&S::Minute, true, true),
      FieldOption(&S::Key1, true, false),
      FieldOption(&S::Key2, true, false),
      CodedOption(&S::KeyMode),
      {"--delay",
       "delay factor scaling every pulse",
       kMinDelayFactor,
       kMaxDelayFactor,
       &S::DelayFactor,
       false,
       false,
       "",
       {}},
  }};
}

// The command line of tarvolin-send: a run's options and the subcommands.
// Built and parsed in one place; a run's fields are then read from it.
class CommandLine {
 public:
  explicit CommandLine(SendRequest& request);
  // CLI11's parse, then what it lets through: repeats, leftovers, two
  // commands, a subcommand mixed with a run's options.
  void Parse(const std::vector<std::string>& args);
  // The run the options ask for, once Parse found no subcommand.
  void ReadRun(const std::function<std::tm()>& localNow);
  const CLI::App& App() const { return app_; }

 private:
  void AddRunOptions();
  void ReadKind();
  void ReadSettings(const std::function<std::tm()>& localNow);

  SendRequest& request_;
  CLI::App app_;
  std::vector<std::pair<const Subcommand*, CLI::App*>> subcommands_;
  std::array<NumberOption, 10> numbers_ = RunNumbers();
  std::string relay_, reset_, pace_ = "counted", iterationNs_;
  bool dryRun_ = false, simulate_ = false, now_ = false;
  CLI::Option* iterationTime_ = nullptr;
  CLI::Option* paceGiven_ = nullptr;
  CLI::Option* tolerance_ = nullptr;
};

CommandLine::CommandLine(SendRequest& request)
    : request_(request),
      app_(
          "Programs a Tarvolin device on a parallel port or a USB adapter, as the window's Program button does.\n"
          "Numbers may be decimal or hexadecimal ($1f, x1f, 0x1f).",
          "tarvolin-send") {
  // Repeats and leftovers are refused after parsing, with messages of our own.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // A flag takes no value: --dry-run=0 must not read as a real run.
  app_.option_defaults()->disable_flag_override();
  app_.allow_extras();
  app_.set_version_flag("--version", "tarvolin-send " TARVOLIN_VERSION);
  app_.formatter(std::make_shared<HelpFormatter>());  // before the subcommands, which take it
  app_.footer(ExitStatusHelp(kRunExitStatuses) + RunStagesHelp());
  for (const Subcommand& subcommand : Subcommands()) {
    CLI::App* command = app_.add_subcommand(subcommand.name, subcommand.help);
    subcommand.addOptions(*command, request_);
    command->footer(ExitStatusHelp(subcommand.statuses));
    subcommands_.emplace_back(&subcommand, command);
  }
  AddRunOptions();
}

void CommandLine::AddRunOptions() {
  for (NumberOption& option : numbers_)
    option.given = app_.add_option(option.name, option.text, HelpOf(option))->type_name("N");
  app_.add_option("--relay", relay_,
                  fmt::format("relay: {} (monostable) or {} (bistable, which makes the reset auto)", kMono, kBi))
      ->check(OneOf({kMono, kBi}));
  app_.add_option("--reset", reset_, fmt::format("reset: {} (which makes the relay monostable) or {}", kManual, kAuto))
      ->check(OneOf({kManual, kAuto}));
  app_.add_option("--port", request_.port.text, PortHelp())->type_name("PORT");
  app_.add_flag("--now", now_,
                "take weekday, day, month, year, hour and minute from this computer's clock, where not given: "
                "--now --year 2020 sets today's date and time with a year the device holds");
  app_.add_flag("--dry-run", dryRun_, "open no port and do not wait; print the run (or write it to --trace)");
  app_.add_flag("--simulate", simulate_,
                "spend every wait as a real run does, but into no port; then print how long each pulse lasted");
  app_.add_flag("--timing", request_.timing,
                "after a real run, print how long each pulse lasted (on a USB adapter: as its chip times it, and when "
                "the read-back at the end came)");
  app_.add_option("--trace", request_.trace.path,
                  "write the run as sent, one action a line, to FILE (- for standard output)")
      ->type_name("FILE");
  app_.add_option("--vcd", request_.vcd.path,
                  "write the data lines D0...D7 as a value change dump to FILE (- for standard output)")
      ->type_name("FILE");
  app_.add_option("--plot", request_.plot.path,
                  "draw the three active lines as an SVG picture in FILE (- for standard output)")
      ->type_name("FILE");
  app_.add_flag("--quiet", request_.quiet, "no progress bar, and no word on the pacing's priority");
  paceGiven_ =
      app_.add_option("--pace", pace_,
                      "counted (default): every length is counted busy loops, as in the window, so the waveform "
                      "depends on this PC and its load; clock: every length becomes time, loop iterations times "
                      "--iteration-ns, with each write aimed at its deadline on the monotonic clock")
          ->check(OneOf({"counted", "clock"}));
  iterationTime_ =
      app_.add_option("--iteration-ns", iterationNs_,
                      "with --pace clock or a USB adapter: the time of one loop iteration on the PC the device was set "
                      "up with, in nanoseconds, " +
                          IterationRangeText() + ", at most three decimals (default " +
                          IterationTimeText(SendRequest{}.picosecondsPerIteration) + ")")
          ->type_name("T");
  tolerance_ =
      app_.add_option(
              "--tolerance", request_.tolerancePercent,
              "how far, in percent, a phase of a real or simulated run may be off its length before the run counts "
              "as disturbed (exit status " +
                  std::to_string(kExitTimingDisturbed) + "), " + Decimal(kMinTolerancePercent) + " to " +
                  Decimal(kMaxTolerancePercent) + " (default " + Decimal(kDefaultTolerancePercent) +
                  "); a phase shorter than " + Duration(kShortPhaseNs) + " counts only when stretched by more than " +
                  Duration(kShortPhaseSlackNs))
          ->type_name("PERCENT")
          ->check(NumberFrom(kMinTolerancePercent, kMaxTolerancePercent));
}

void CommandLine::Parse(const std::vector<std::string>& args) {
  const auto parsed = [this] {
    std::vector<std::pair<const Subcommand*, CLI::App*>> given;
    for (const auto& entry : subcommands_)
      if (entry.second->parsed()) given.push_back(entry);
    return given;
  };
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    app_.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    throw HelpWanted(app_.help());
  } catch (const CLI::CallForVersion& version) {
    throw HelpWanted(version.what() + std::string("\n"));
  } catch (const CLI::ParseError& error) {
    const auto given = parsed();
    const std::string flag = FlagGivenAValue(app_, args);
    const std::string said = flag.empty() ? std::string(error.what()) : flag + " is a flag and takes no value";
    throw UsageError((given.empty() ? "" : std::string(given.front().first->name) + ": ") + said);
  }
  const auto given = parsed();
  if (given.size() > 1)
    throw UsageError("two commands given, " + std::string(given[0].first->name) + " and " + given[1].first->name +
                     ": give one at a time");
  RefuseRepeats(app_, "");
  if (given.empty()) {
    RefuseExtras(app_, "");
    return;
  }
  const std::string name = given.front().first->name;
  RefuseRepeats(*given.front().second, name + ": ");
  RefuseExtras(*given.front().second, name + ": ");
  if (args.front() != name) throw UsageError(name + " takes none of a run's options");
  request_.subcommand = given.front().first;
}

void CommandLine::ReadRun(const std::function<std::tm()>& localNow) {
  RefuseEmptyNames(request_, app_);
  ReadKind();
  ReadSettings(localNow);
  RefuseSharedOutputs(request_);
  // A dry run shows its trace unless standard output already carries another output.
  if (request_.kind == RunKind::Dry && request_.trace.path.empty() && !request_.OutputsToStandardOutput())
    request_.trace.path = "-";
}

// Dry, simulated or real, and how its waits are spent.
void CommandLine::ReadKind() {
  if (dryRun_ && simulate_) throw UsageError("--dry-run and --simulate exclude each other");
  request_.pace = pace_ == "clock" ? Pace::Clock : Pace::Counted;
  const Result<PortRequest> port = ReadPortRequest(request_.port.text);
  if (!port.ok()) throw UsageError("--port: " + port.error());
  request_.port = port.value();
  const bool chipTimed = !request_.port.kind->hostTimed;
  if (chipTimed) {
    if (paceGiven_->count() > 0)
      throw UsageError("--pace goes with a parallel port: a USB adapter's chip times every wait itself");
    if (simulate_)
      throw UsageError(
          "--simulate goes with a parallel port: on a USB adapter the chip times the run, and "
          "--dry-run shows its exact times");
  }
  if (iterationTime_->count() > 0) {
    if (request_.pace != Pace::Clock && !chipTimed)
      throw UsageError("--iteration-ns goes with --pace clock or a USB adapter");
    const Result<std::int64_t> ps = ReadIterationTime(iterationNs_);
    if (!ps.ok()) throw UsageError("--iteration-ns: " + ps.error());
    request_.picosecondsPerIteration = ps.value();
  }
  request_.kind = dryRun_ ? RunKind::Dry : simulate_ ? RunKind::Simulated : RunKind::Real;
  if (tolerance_->count() > 0 && request_.kind == RunKind::Dry)
    throw UsageError("--tolerance goes with a real or simulated run: a dry run has no timing");
  if (request_.timing && request_.kind != RunKind::Real)
    throw UsageError("--timing goes with a real run; --simulate prints the table anyway");
}

void CommandLine::ReadSettings(const std::function<std::tm()>& localNow) {
  // --now fills what is not given, so a year the device holds can go with today's date.
  std::optional<TProgrammingSettings> clock;
  if (now_) clock = FromClock(localNow());
  for (const NumberOption& option : numbers_) {
    const bool given = option.given->count() > 0;
    if (!given && option.required && !(now_ && option.fromClock))
      throw UsageError(std::string(option.name) + " is required");
    if (given) request_.settings.*option.field = ReadNumber(option);
    if (!given && now_ && option.fromClock) request_.settings.*option.field = FromClock(option, *clock);
  }
  if (reset_ == kManual && relay_ == kBi)
    throw UsageError(
        fmt::format("--reset {} cannot go with --relay {}: a manual reset needs the monostable relay", kManual, kBi));
  // The same coupled choices as in the window.
  if (relay_ == kMono) request_.settings.SelectRelayMode(kRelayMonostable);
  if (relay_ == kBi) request_.settings.SelectRelayMode(kRelayBistable);
  if (reset_ == kManual) request_.settings.SelectResetMode(kResetManual);
  if (reset_ == kAuto) request_.settings.SelectResetMode(kResetAuto);
}

}  // namespace

void LookAtSendOptions(const std::function<void(const CLI::App& app)>& look) {
  SendRequest request;
  const CommandLine line(request);
  look(line.App());
}

SendRequest ParseSendOptions(const std::vector<std::string>& args, const std::function<std::tm()>& localNow) {
  SendRequest request;
  CommandLine line(request);
  line.Parse(args);
  if (!request.subcommand) line.ReadRun(localNow);
  return request;
}
