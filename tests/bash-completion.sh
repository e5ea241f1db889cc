#!/bin/bash
# tarvolin-send's bash completion, loaded by bash as bash-completion loads
# it, held to what the program itself says: every option and subcommand
# its --help lists, every name its own check takes, files where a file goes.
# Usage: bash-completion.sh <tarvolin-send> <completion script> <work dir>
set -u
send=$(realpath "$1")
script=$(realpath "$2")
work=$3
export LC_ALL=C
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# shellcheck source=/dev/null
source "$script" || { echo "FAIL: bash cannot load $script"; exit 1; }
[ "$(complete -p tarvolin-send)" = "complete -F _tarvolin_send tarvolin-send" ] ||
  fail "loading it does not set the completion of tarvolin-send: $(complete -p tarvolin-send 2>&1)"

# The completions of a command line given as bash splits it (an option's
# '=' a word of its own), the last word the one being completed; sorted.
completions() {
  COMP_WORDS=(tarvolin-send "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tarvolin_send
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() { # what, expected (newline-separated, sorted), words...
  local what=$1 expected=$2
  shift 2
  local got
  got=$(completions "$@")
  [ "$got" = "$expected" ] || fail "$what: completing '$*' gave [$(echo $got)], not [$(echo $expected)]"
}

# The long options a --help lists, sorted, with what each takes.
options_of() { "$send" "$@" --help | sed -n 's/^  \(-h,\)\{0,1\}\(--[a-z0-9-]*\)\( \([A-Z]*\)\)\{0,1\}.*/\2 \4/p' | sort; }
names() { cut -d' ' -f1; }
# The names a check of the program's own lists where it refuses a value:
# "'@' is not mono or bi", "... is not a, b or c".
refused_names() {
  "$@" 2>&1 | sed -n "s/.*'@' is not \([^.]*\)\..*/\1/p" | sed 's/, / /g; s/ or / /' | tr ' ' '\n' | sort
}

subcommands=$("$send" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | sort)
[ -n "$subcommands" ] || fail "--help lists no subcommand"
run_options=$(options_of)
[ -n "$run_options" ] || fail "--help lists no option"

# Every option and subcommand, where each may stand.
expect "the first word" "$(printf '%s\n' $subcommands $(echo "$run_options" | names) | sort)" ""
expect "a run's options" "$(echo "$run_options" | names)" --now --
expect "a run's options after a value" "$(echo "$run_options" | names)" --day 5 --
for command in $subcommands; do
  expect "$command's options" "$(options_of "$command" | names)" "$command" --
done

# What each option's value completes to, against what the program takes.
a_run=(--now --year 2020 --key1 1 --key2 2 --dry-run --quiet)
while read -r command option kind; do
  [ -n "$kind" ] || continue # a flag
  context=()
  [ "$command" = - ] || context=("$command")
  case $kind in
    TEXT)
      if [ "$command" = - ]; then
        named=$(refused_names "$send" "$option" @ "${a_run[@]}")
      else
        named=$(refused_names "$send" "$command" "$option" @)
      fi
      [ -n "$named" ] || fail "$option: the program named no values it takes"
      expect "$option's values" "$named" "${context[@]}" "$option" ""
      expect "$option's values after '='" "$named" "${context[@]}" "$option" = ""
      first=$(echo "$named" | head -n 1)
      expect "$option's values from a start" "$first" "${context[@]}" "$option" "${first:0:2}"
      ;;
    N | INT | T | PERCENT) expect "$option takes a number" "" "${context[@]}" "$option" "" ;;
    FILE)
      : > run.vcd
      : > "a capture.vcd"
      expect "$option takes a file" "run.vcd" "${context[@]}" "$option" ru
      expect "$option takes a file with a space" "a capture.vcd" "${context[@]}" "$option" a
      ;;
    PORT)
      words=$(completions "${context[@]}" "$option" "")
      [ -n "$words" ] || fail "$option completes to nothing"
      for port in $words; do
        "$send" "${a_run[@]}" --port "$port" > /dev/null 2>&1 || fail "$option: the program refuses '$port', offered"
      done
      ;;
    *) fail "$option takes $kind, which the completion was not checked for" ;;
  esac
done < <(
  echo "$run_options" | sed 's/^/- /'
  for command in $subcommands; do options_of "$command" | sed "s/^/$command /"; done
)

# decode reads a capture: a word that is no option is a file.
: > run.vcd
expect "decode's capture" "run.vcd" decode ru
expect "decode's capture after its option" "run.vcd" decode --min-level-ns 100 ru
# A subcommand is only the first word, never a run's option's value.
expect "no subcommand after a run's option" "" --now dec

[ "$failed" -eq 0 ] && echo "completion: every option, subcommand and value checked"
exit "$failed"
