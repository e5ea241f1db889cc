#include "sender/BashCompletion.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <vector>

#include "port/PortSelection.h"
#include "sender/OptionChecks.h"
#include "sender/SendOptions.h"
#include "wires/WireKinds.h"

namespace {

// A word as the shell reads it back unchanged: in single quotes.
std::string ShellWord(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ShellWords(const std::vector<std::string>& words) {
  std::string list;
  for (const std::string& word : words) list += (list.empty() ? "" : " ") + word;
  return ShellWord(list);
}

// The names --port takes as a word of their own: each way to the wire's
// example, and the standard ports; a device file completes as a file.
std::vector<std::string> PortWords() {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < kStandardPorts.size(); ++i) words.push_back("lpt" + std::to_string(i + 1));
  for (const WireKind row : WireKinds())
    if (std::find(words.begin(), words.end(), row->example) == words.end()) words.emplace_back(row->example);
  return words;
}

bool TakesAFile(const CLI::Option& option) {
  return option.get_type_name() == "FILE" || (option.get_positional() && option.get_name() == "FILE");
}

std::string NameOf(const CLI::Option& option) {
  return option.get_lnames().empty() ? "" : "--" + option.get_lnames().front();
}

// What the word after one of command's options completes to: its names, a
// file, a port, or nothing (a number); each case ends the completion.
std::string ValueCases(const CLI::App& app, const std::string& command) {
  std::string cases;
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = NameOf(*option);
    if (name.empty() || option->get_expected_max() == 0) continue;
    std::string completes;
    if (const auto choices = ChoicesOf(*option); !choices.empty())
      completes = "_tarvolin_send_words " + ShellWords(choices);
    else if (TakesAFile(*option))
      completes = "_tarvolin_send_files";
    else if (option->get_type_name() == "PORT")
      completes = "_tarvolin_send_words " + ShellWords(PortWords()) + "; _tarvolin_send_files /dev/parport";
    if (!completes.empty()) completes += "; ";
    std::string words = command;  // the case's two words: the command, the option
    words.append(" ").append(name);
    const std::string pattern = ShellWord(words);
    cases.append("    ").append(pattern).append(") ").append(completes).append("return ;;\n");
  }
  return cases;
}

std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options())
    if (const std::string name = NameOf(*option); !name.empty()) names.push_back(name);
  return names;
}

bool HasFilePositional(const CLI::App& app) {
  const auto options = app.get_options();
  return std::any_of(options.begin(), options.end(),
                     [](const CLI::Option* option) { return option->get_positional() && TakesAFile(*option); });
}

constexpr const char* kHelpers = R"(_tarvolin_send_words() {
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W "$1" -- "$cur")
}

# Files; with a prefix, only those under it.
_tarvolin_send_files() {
  local from=$cur
  if [[ -n ${1-} ]]; then
    if [[ $1 == "$cur"* ]]; then
      from=$1
    elif [[ $cur != "$1"* ]]; then
      return
    fi
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$from")
}

)";

constexpr const char* kWords = R"(_tarvolin_send() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]} before=$((COMP_CWORD - 1)) prev= command= words=
  # --option=value: bash splits the word at its '='.
  if [[ $cur == = ]]; then
    cur=
  elif ((before > 0)) && [[ ${COMP_WORDS[before]} == = ]]; then
    before=$((before - 1))
  fi
  ((before > 0)) && prev=${COMP_WORDS[before]}
)";

std::string Script(const CLI::App& app) {
  std::string commandPattern, values = ValueCases(app, ""), words;
  std::vector<std::string> first;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    const std::string& name = command->get_name();
    first.push_back(name);
    commandPattern += (commandPattern.empty() ? "" : "|") + ShellWord(name);
    values += ValueCases(*command, name);
    words += "    " + ShellWord(name) + ") words=" + ShellWords(OptionNames(*command)) +
             (HasFilePositional(*command) ? "; [[ $cur == -* ]] || { _tarvolin_send_files; return; }" : "") + " ;;\n";
  }
  const std::vector<std::string> runOptions = OptionNames(app);
  first.insert(first.end(), runOptions.begin(), runOptions.end());
  return std::string(
             "# bash completion for tarvolin-send, made from the program's own option\n"
             "# table by tarvolin-send-completion: build it again rather than edit it.\n\n") +
         kHelpers + kWords +
         "  # A subcommand is the first word, or there is none.\n"
         "  if ((COMP_CWORD > 1)); then\n"
         "    case ${COMP_WORDS[1]} in\n"
         "      " +
         commandPattern +
         ") command=${COMP_WORDS[1]} ;;\n"
         "    esac\n"
         "  fi\n"
         "  # The value of the option before.\n"
         "  case \"$command $prev\" in\n" +
         values +
         "  esac\n"
         "  case $command in\n"
         "    '') if ((COMP_CWORD == 1)); then words=" +
         ShellWords(first) + "; else words=" + ShellWords(runOptions) + "; fi ;;\n" + words +
         "  esac\n"
         "  _tarvolin_send_words \"$words\"\n"
         "}\n"
         "complete -F _tarvolin_send tarvolin-send\n";
}

}  // namespace

std::string SendBashCompletion() {
  std::string script;
  LookAtSendOptions([&script](const CLI::App& app) { script = Script(app); });
  return script;
}
