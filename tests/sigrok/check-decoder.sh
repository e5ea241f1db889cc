#!/bin/bash
# Holds the sigrok decoder against tarvolin-send decode: the settings it
# reads from dry-run and simulated dumps and from captures as logic
# analysers make them (skew, spikes, bounce, cut runs, inverted lines), the
# breaks it names, and the pulses it finds too long or too short.
#   check-decoder.sh SENDER DECODERS-DIR WORKDIR
set -uo pipefail
sender=$1 work=$3
export SIGROKDECODE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../.." && pwd)
capture() { python3 "$here/capture.py" "$@"; }
# The decoder is also run from the source tree: no compiled files there.
export PYTHONDONTWRITEBYTECODE=1
mkdir -p "$work" && cd "$work" || exit 2
command -v sigrok-cli >/dev/null || { echo "missing sigrok-cli (tools/install-deps --tests installs it)"; exit 2; }

passed=0 failed=0
check() {  # check NAME COMMAND...
  if "${@:2}"; then echo "PASS $1"; passed=$((passed + 1)); else echo "FAIL $1"; failed=$((failed + 1)); fi
}
same() {  # same FILE EXPECTED-FILE: equal, or the difference shown
  diff -u "$2" "$1" >&2
}

# The decoder's annotations of one row, one a line, sigrok-cli's prefix
# dropped. A decoder that raises still lets sigrok-cli exit 0 and only
# prints srd: lines, so any such line fails here.
#   annotations DUMP SAMPLES-A-NS ROW [DECODER-OPTIONS]
annotations() {
  local errors=$1.$3.errors
  sigrok-cli -i "$1" -I "vcd:downsample=$2" -P "tarvolin${4:+:$4}" -A "tarvolin=$3" 2>"$errors" |
    sed 's/^tarvolin-1: //'
  local status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ] || grep -q '^srd:' "$errors"; then
    echo "sigrok-cli failed (exit $status) on $1:" >&2
    cat "$errors" >&2
    return 1
  fi
}
# The row's annotations are the lines of EXPECTED; the settings annotation
# is taken one field a line, as decode prints them, without the mark of a
# run warned of (the warnings row has those). Kept in DUMP.ROW.
#   shows EXPECTED DUMP SAMPLES-A-NS ROW [DECODER-OPTIONS]
shows() {
  local out=$2.$4
  annotations "${@:2}" > "$out" || return 1
  if [ "$4" = settings ]; then sed -i -e 's/ (with warnings)$//' -e 's/, /\n/g' "$out"; fi
  same "$out" "$1"
}

# A simulated run's fields with the marks of doubt a stall on this machine
# may have left taken off; any other dump's as they are.
undoubt() {  # undoubt DUMP < SETTINGS
  if [ "$1" = simulated.vcd ]; then sed 's/ (doubtful)$//'; else cat; fi
}
decoder_reads() {  # decoder_reads DUMP SAMPLES-A-NS WIDTH: the settings are expected's
  annotations "$1" "$2" settings "min_level_ns=$3" > "$1.settings" || return 1
  sed -e 's/ (with warnings)$//' -e 's/, /\n/g' "$1.settings" | undoubt "$1" | same /dev/stdin expected
}

# decode's status for a verdict: 1 where a run broke, a field is doubtful,
# the lines are inverted or the capture holds no run, else 0.
status_of() {  # status_of VERDICT-FILE
  if [ ! -s "$1" ] || grep -q -e '^broken$' -e '^inverted$' -e '(doubtful)' "$1"; then echo 1; else echo 0; fi
}

# The breaks, cuts and inversions each reader says, one a line, in one
# wording: decode's without its file, run and change numbers.
breaks_of_decode() {  # breaks_of_decode ERRORS
  grep -e ': the frame breaks: ' -e 'the run was cut after' -e 'the capture looks inverted' "$1" |
    sed -e "s/^tarvolin-send: decode: '[^']*'\( run [0-9]* of [0-9]*, starting at [0-9.]* s\)\{0,1\}: //" \
      -e 's/ (change [0-9]*)//' -e 's/\.$//'
}
breaks_of_decoder() {  # breaks_of_decoder ANNOTATIONS
  grep -e '^the frame breaks: ' -e '^the run was cut after' -e '^the capture looks inverted' "$1"
}

# Equivalent forms, one verdict: the dump's changes written in every form
# the format allows (capture.py forms) decode to the same output, the same
# messages and the same status as the dump itself. Counted in $forms_walked.
forms_walked=0 readers_walked=0
one_verdict() {  # one_verdict DUMP [DECODE-OPTIONS]
  local dump=$1 folder=$1.forms form status=0
  forms_walked=$((forms_walked + 1))
  rm -rf "$folder" && mkdir -p "$folder/as-written" && cp "$dump" "$folder/as-written/capture.vcd" || return 1
  capture forms "$dump" "$folder" > "$folder/names" || return 1
  decode_in() {  # run in the form's folder, so messages name the file alike
    (cd "$folder/$1" && "$sender" decode "${@:2}" capture.vcd > out 2> err; echo $? > status)
  }
  decode_in as-written "${@:2}"
  while read -r form; do
    decode_in "$form" "${@:2}"
    for part in out err status; do
      diff -u "$folder/as-written/$part" "$folder/$form/$part" > "$folder/$form/$part.diff" ||
        { echo "$dump, form $form: $part differs" >&2; cat "$folder/$form/$part.diff" >&2; status=1; }
    done
  done < "$folder/names"
  return $status
}

# Every field at its minimum, at its maximum, and every option code (0 is
# "left out"; --reset manual makes the relay 1, --relay bi the reset 2).
day="--weekday 3 --day 15 --month 6 --year 2011 --hour 13 --minute 37 --key1 4 --key2 8"
cases=(
  "minimum|--weekday 1 --day 1 --month 1 --year 2000 --hour 0 --minute 0 --key1 0 --key2 0"
  "maximum|--weekday 7 --day 31 --month 12 --year 2020 --hour 23 --minute 59 --key1 9 --key2 9 --key-mode 5 --relay bi"
  "key-mode 1, relay 1|$day --key-mode 1 --relay mono"
  "key-mode 2, reset 1|$day --key-mode 2 --reset manual"
  "key-mode 3, reset 2|$day --key-mode 3 --reset auto"
  "key-mode 4, relay 1, reset 2|$day --key-mode 4 --relay mono --reset auto"
)
for entry in "${cases[@]}"; do
  name=${entry%%|*} args="${entry#*|} --delay 10"
  dir=$(echo "$name" | tr -c 'a-z0-9\n' '-') && mkdir -p "$dir" && cd "$dir" || exit 2
  # shellcheck disable=SC2086
  "$sender" $args --dry-run --trace dry.trace --vcd dry.vcd || exit 2
  "$sender" decode dry.trace > expected || exit 2
  # Short real lengths: the run lasts half a second at most. Exit 4 is a
  # run sent whole whose timing was disturbed.
  # shellcheck disable=SC2086
  "$sender" $args --simulate --quiet --pace clock --iteration-ns 0.05 --trace simulated.trace --vcd simulated.vcd \
    > /dev/null 2> simulated.errors
  status=$?
  check "$name: the simulated run is sent (exit $status)" test "$status" -eq 0 -o "$status" -eq 4
  check "$name: ... with the dry run's writes" cmp -s <(grep ^write dry.trace) <(grep ^write simulated.trace)
  # shellcheck disable=SC2086
  "$sender" $args --port usb --dry-run --vcd usb.vcd > /dev/null || exit 2

  # A dry run's dump counts loop iterations as ns, its shortest pulse 10000
  # of them; a simulated run's is in ns, its shortest pulse 500 ns, under
  # the level filter's default width of 1 us, so both readers take 250 ns
  # there; a USB adapter's in ns too, its shortest pulse 20 us.
  for dump in dry.vcd:1000:1000 simulated.vcd:100:250 usb.vcd:1000:1000; do
    IFS=: read -r file rate width <<< "$dump"
    # However this machine stalled the simulated run (exit 4), its levels
    # come in order: both readers take its values whole, a field whose
    # phase the stall stretched marked doubtful, as the sender warned. The
    # dry run's and the adapter's lengths are exact: no doubt at all.
    "$sender" decode --min-level-ns "$width" "$file" > "$file.decode" 2> "$file.decode.errors"
    check "$name: decode reads $file" same <(undoubt "$file" < "$file.decode") expected
    check "$name: the decoder reads $file's settings" decoder_reads "$file" "$rate" "$width"
    readers_walked=$((readers_walked + 1))
    if [ "$file" != simulated.vcd ]; then
      check "$name: $file in every equivalent form, one verdict" one_verdict "$file" --min-level-ns "$width"
    fi
  done
  check "$name: no warning on a dry run, every pulse as long as its likes" shows /dev/null dry.vcd 1000 warnings
  check "$name: none on a USB adapter's chip times either" shows /dev/null usb.vcd 1000 warnings
  cd ..
done

# Two runs in one capture, the maximum's 1 ms after the minimum's end: the
# decoder looks for a run again after each closing level.
end=$(grep '^#' minimum/dry.vcd | tail -n 1 | cut -c 2-)
{
  cat minimum/dry.vcd
  awk -v shift=$((end + 1000000)) 'body && /^#/ { printf "#%.0f\n", substr($0, 2) + shift; next }
    body { print } /^\$dumpvars/ { values = 1 } values && /^\$end/ { body = 1 }' maximum/dry.vcd
} > two-runs.vcd
check "two runs in one capture: the settings of each" \
  shows <(cat minimum/expected maximum/expected) two-runs.vcd 1000 settings

# Faults on a short run's dry dump, whose writes are numbered: the lead-in
# separator 1-2 and its advance 3-4, the hour's separator 5-6 and its
# counts 7-8, 9-10, 11-12, the minute's separator 13-14 and counts 15-18,
# the time group's end 19-20 and its advances 21-22, 23-24.
mkdir -p faults && cd faults || exit 2
"$sender" --weekday 1 --day 1 --month 1 --year 2000 --hour 3 --minute 2 --key1 0 --key2 0 --delay 10 \
  --dry-run --trace run.trace --vcd run.vcd || exit 2

# Every time from the FROM-th change on moved by DELTA iterations: one
# phase stretched or shortened, the rest of the run shifted.
shift_from() {  # shift_from FROM DELTA
  awk -v from="$1" -v delta="$2" '/^#/ && ++n >= from { printf "#%.0f\n", substr($0, 2) + delta; next } { print }' run.vcd
}
stretches=(
  "count 2 of hour, on 20 % longer|10|3000000||the level of hour's count pulse 2 lasted 18.000 ms against the median 15.000 ms (+20.0 %, past the 10 % allowed)"
  "count 2 of hour, off 20 % shorter|11|-3000000||the rest after hour's count pulse 2 lasted 12.000 ms against the median 15.000 ms (-20.0 %, past the 10 % allowed)"
  "count 2 of hour, on 7 % longer, within the tolerance|10|1000000||"
  "count 2 of hour, on 20 % longer, within a tolerance of 25 %|10|3000000|tolerance=25|"
  "hour's separator, on 10 us stretched by 50 us|6|50000||"
  "hour's separator, on 10 us stretched by 150 us|6|150000||the level of hour's separator field pulse lasted 160.0 us against the median 10.0 us (+1500.0 %, past the 100.0 us a short phase may be stretched)"
  "second time-end advance, off 10 % longer, at the tolerance|25|16000000||"
  "second time-end advance, off 12.5 % longer|25|20000000||the rest after time end's advance pulse 2 lasted 180.000 ms against the median 160.000 ms (+12.5 %, past the 10 % allowed)"
  "second time-end advance, off 12.5 % longer, within a tolerance of 12.5 %|25|20000000|tolerance=12.5|"
  "second time-end advance, off 12.5 % longer, past a tolerance of 12.4 %|25|20000000|tolerance=12.4|the rest after time end's advance pulse 2 lasted 180.000 ms against the median 160.000 ms (+12.5 %, past the 12.4 % allowed)"
  # Once in a run: the lead-in and final strobes are held to the other
  # strobes, the lead-in's rest (27 M iterations, the only one so long) to
  # the run's time per iteration, the final rest to the other 16 M rests.
  "lead-in separator, on 10 us stretched by 150 us|2|150000||the level of lead-in's separator lead-in pulse lasted 160.0 us against the median 10.0 us (+1500.0 %, past the 100.0 us a short phase may be stretched)"
  "lead-in's rest, 20 % longer|3|54000000||the rest after lead-in's separator lead-in pulse lasted 324.000 ms against 270.000 ms from the run's median time per iteration (+20.0 %, past the 10 % allowed)"
  "lead-in's rest, 12.5 % shorter|3|-33750000||the rest after lead-in's separator lead-in pulse lasted 236.250 ms against 270.000 ms from the run's median time per iteration (-12.5 %, past the 10 % allowed)"
  "final pulse, on 10 us stretched by 150 us|72|150000||the level of final's final pulse lasted 160.0 us against the median 10.0 us (+1500.0 %, past the 100.0 us a short phase may be stretched)"
  "final pulse's rest, 20 % longer|73|32000000||the rest after final's final pulse lasted 192.000 ms against the median 160.000 ms (+20.0 %, past the 10 % allowed)"
)
for entry in "${stretches[@]}"; do
  IFS='|' read -r name from delta options warning <<< "$entry"
  shift_from "$from" "$delta" > stretched.vcd
  check "$name: ${warning:-no warning}" \
    shows <(printf '%s' "${warning:+$warning$'\n'}") stretched.vcd 1000 warnings "$options"
done

# The options have the sender's bounds: a value outside them is said once
# on the warnings row and the default taken, which the capture shows: an
# hour count 7 % or 20 % long, a one-sample spike on D2 in its rest.
shift_from 10 1000000 > count-7.vcd
shift_from 10 3000000 > count-20.vcd
capture make spike.vcd run.vcd spike:D2:8:4999900:300 || exit 2
count_20="the level of hour's count pulse 2 lasted 18.000 ms against the median 15.000 ms (+20.0 %, past the 10 % allowed)"
spike_folded="a level of at most 1.0 us folded into the levels around it (line skew, a spike or bounce): 0b011 for 1.0 us"
options=(
  "tolerance=0|count-7.vcd|tolerance: 0 is not from 1 to 50 %; the default 10 % is used"
  "tolerance=51|count-20.vcd|tolerance: 51 is not from 1 to 50 %; the default 10 % is used|$count_20"
  "tolerance=nan|count-20.vcd|tolerance: nan is not from 1 to 50 %; the default 10 % is used|$count_20"
  "min_level_ns=10001|spike.vcd|min_level_ns: 10001 is not from 0 to 10000 ns; the default 1000 ns is used|$spike_folded"
  "min_level_ns=-1|spike.vcd|min_level_ns: -1 is not from 0 to 10000 ns; the default 1000 ns is used|$spike_folded"
)
for entry in "${options[@]}"; do
  IFS='|' read -r option dump expected <<< "$entry"
  check "$option on $dump: said, and the default taken" \
    shows <(tr '|' '\n' <<< "$expected") "$dump" 1000 warnings "$option"
done
# A value that is no number sigrok-cli declines itself, naming the option.
declined() {  # declined OPTION=VALUE
  local errors
  errors=$(sigrok-cli -i run.vcd -I vcd:downsample=1000 -P "tarvolin:$1" -A tarvolin=warnings 2>&1 >/dev/null) &&
    return 1
  grep -q "option '${1%%=*}' requires a" <<< "$errors" && ! grep -q -e '^srd:' -e Traceback <<< "$errors"
}
check "a tolerance of abc is declined, without a traceback" declined tolerance=abc
check "a width of 1.5 ns is declined, without a traceback" declined min_level_ns=1.5

# Levels swapped in the dump: the change numbered FROM gets line A's level
# in place of line B's, and its return to rest follows.
swap_line() {  # swap_line CHANGE FROM-ID TO-ID
  awk -v at="$1" -v from="$2" -v to="$3" '/^#/ { ++n }
    (n == at || n == at + 1) && substr($0, 2) == from { $0 = substr($0, 1, 1) to } { print }' run.vcd
}
# The run stopped at the change numbered AT: rest was its last level, the
# closing level comes in place of the next write and lasts 1 ms.
stopped_at() {  # stopped_at AT
  awk -v at="$1" '/^#/ && ++n == at { print; print "0a\n0b\n0c\n0d\n0e\n0f\n0g\n0h"
    printf "#%.0f\n", substr($0, 2) + 1000000; exit } { print }' run.vcd
}
# A value the program never sends, from whole pulses: hour 23's first count
# pulse twice, relay 2 and reset 2 with one reset count left out.
"$sender" --weekday 1 --day 1 --month 1 --year 2000 --hour 23 --minute 0 --key1 0 --key2 0 --delay 10 \
  --dry-run --vcd hour-23.vcd > /dev/null || exit 2
"$sender" --weekday 1 --day 1 --month 1 --year 2000 --hour 0 --minute 0 --key1 0 --key2 0 --relay bi --delay 10 \
  --dry-run --vcd bistable.vcd > /dev/null || exit 2
breaks=(
  "a final pulse among the hour's counts|swap_line 9 b a|found a final pulse (line 0) in the hour field, where only count pulses on line 1 or the next separator belong"
  "hour 24|capture make /dev/stdout hour-23.vcd again:7|the hour field carries 24, which the program never sends (0 to 23)"
  "a manual reset with a bistable relay|capture make /dev/stdout bistable.vcd drop:47|the reset field carries manual (1) with a bistable relay (2), which the program never sends: a manual reset needs the monostable relay"
  "a separator for the time group's second advance|swap_line 23 b c|expected 2 advance pulses after the time group, found 1"
  "a run stopped after the hour's counts|stopped_at 13|found the closing level in the hour field, where only count pulses on line 1 or the next separator belong"
)
for entry in "${breaks[@]}"; do
  IFS='|' read -r name make expected <<< "$entry"
  $make > broken.vcd
  check "$name: the decoder says where the frame breaks" \
    shows <(echo "the frame breaks: $expected") broken.vcd 1000 warnings
  "$sender" decode broken.vcd 2>&1 | sed -e 's/.*: the frame breaks: /the frame breaks: /' -e 's/\.$//' -e 's/ (change [0-9]*)//' \
    > broken.decode
  check "... as decode does" same broken.vcd.warnings broken.decode
  readers_walked=$((readers_walked + 1))
  check "... in every equivalent form, one verdict" one_verdict broken.vcd
done

# Without a sample rate (raw samples) the decoder cannot tell a glitch from
# a level: it folds nothing, says so once, and takes the spike for a pulse.
sigrok-cli -i spike.vcd -I vcd:downsample=1000 -O binary > spike.raw || exit 2
tail -c +$(($(head -n 1 spike.raw | wc -c) + 1)) spike.raw > spike.bin  # past sigrok-cli's META line
unrated() {
  sigrok-cli -i spike.bin -I binary -P tarvolin -A tarvolin=warnings 2>&1 | sed 's/^tarvolin-1: //'
}
check "no sample rate: nothing folded, said once" same <(unrated) <(printf '%s\n' \
  "no sample rate: no level folded away as line skew, a spike or bounce" \
  "the frame breaks: expected 3 advance pulses after the date group, found 1")

# The source tree's decoder folder works as it is: its committed tables are
# the build's.
from_source() {
  SIGROKDECODE_DIR=$source_tree/sigrok/decoders annotations run.vcd 1000 settings | sed 's/, /\n/g'
}
check "the decoder runs from the source tree" same <(from_source) <("$sender" decode run.trace)
# sigrok loads every folder in it as a decoder: it holds this one alone.
check "... whose decoder folder loads with no failure" \
  sh -c '! SIGROKDECODE_DIR="$1/sigrok/decoders" sigrok-cli -l 3 -L 2>&1 | grep -q "Failed to load"' sh "$source_tree"
# sigrok-cli takes the decoder's channels by index unless named: a dump
# declaring D0 last is read by name as the README shows.
awk '/\$var wire 1 a D0 / { print "$var wire 1 h D7 $end"; next }
  /\$var wire 1 h D7 / { print "$var wire 1 a D0 $end"; next } { print }' run.vcd > reordered.vcd
check "lines declared out of order, named: the settings" \
  shows <("$sender" decode run.trace) reordered.vcd 1000 settings d0=D0:d1=D1:d2=D2
cd ..

# README's command-line example as it stands there, the build's programs in
# place of ./build's, then with both options as README sets them.
mkdir -p readme && cd readme || exit 2
awk '/^The same from the command line:/ { found = 1 } found && /^```sh/ { block = 1; next }
  block && /^```/ { exit } block' "$source_tree/README.md" |
  sed -e "s|\./build/tarvolin-send|$sender|" -e "s|\$PWD/build/decoders|$SIGROKDECODE_DIR|" > example.sh
check "README's example is two commands" test "$(wc -l < example.sh)" -eq 2
bash example.sh > example.out 2> example.errors
readme_settings="tarvolin-1: hour: 9, minute: 30, day: 15, month: 12, year: 2020, weekday: 2, key-mode: none (0), relay: none (0), reset: none (0), key1: 4, key2: 7"
# A simulated run: a field whose phase this machine's load stretched is
# marked doubtful, as the sender warns of it; the values are the same.
shows_readme_settings() {  # shows_readme_settings OUTPUT
  sed 's/ (doubtful)//g' "$1" | grep -qx -e "$readme_settings" -e "$readme_settings (with warnings)"
}
check "README's example prints the settings it shows" shows_readme_settings example.out
check "... no decoder error" sh -c '! grep -q -e "^srd:" -e Traceback example.errors'
sed 's/-P tarvolin:min_level_ns=250/-P tarvolin:tolerance=20:min_level_ns=250/' example.sh > both-options.sh
check "... and with both options set as README sets them" grep -q tolerance=20:min_level_ns=250 both-options.sh
bash both-options.sh > both-options.out 2> both-options.errors
check "... the settings again" shows_readme_settings both-options.out
cd ..

# Captures as logic analysers make them, from the dry dumps of two runs: A
# (the faults' run) and B. Each goes through the decoder and through decode,
# held to the same verdict, a line a run: A's or B's settings (the decoder
# marks a run it warned of in before its settings showed, A! or B!; A?F=V
# for A with field F read as V and doubtful, a pulse there too short; A?*
# for A with every field doubtful),
# broken, or inverted for the whole capture; and the decoder's warnings row
# is the list given, joined by " // ". A's writes: the lead-in separator 1-2
# and its advance 3-4, the hour's separator 5-6 and its counts 7-8, 9-10,
# 11-12, ..., the final pulse 71-72, the closing level 73; B's follow.
# Edits and times (in the dump's units, 1000 a sample at downsample 1000):
# see capture.py.
mkdir -p captures && cd captures || exit 2
cp ../faults/run.vcd a.vcd && cp ../faults/run.trace a.trace || exit 2
"$sender" --weekday 2 --day 3 --month 4 --year 2001 --hour 5 --minute 6 --key1 1 --key2 2 --key-mode 1 \
  --relay mono --delay 10 --dry-run --trace b.trace --vcd b.vcd || exit 2
A=$("$sender" decode a.trace | paste -sd '|' | sed 's/|/, /g')
B=$("$sender" decode b.trace | paste -sd '|' | sed 's/|/, /g')
folded="folded into the levels around it (line skew, a spike or bounce)"
# A's strobes last 10 us: the run's timing folds a level of at most 5 us.
run_folded="of at most 5.0 us, half the shortest pulse at this run's timing, folded into the levels around"
cut="over 1.5 times the 270.000 ms after this one's lead-in"
time_end_rest="the rest after time end's advance pulse 2 lasted"
count1="the rest after hour's count pulse 1 lasted"
count2="hour's count pulse 2 lasted"
captures=(
  "skew at the start, after a closing level|1000||then:b.vcd:1000000 skew:74:D0=-3,D1=2|A B!|a level of at most 1.0 us $folded: 0b001 for 1.0 us"
  "skew at the closing write|1000||skew:73:D2=-4,D1=1,D0=3 then:b.vcd:1000000|A B|a level of at most 1.0 us $folded: 0b011 for 1.0 us"
  "the closing write's lines falling 2 us apart, D0 first|100||skew:73:D0=0,D1=2000,D2=4000,D3=6000,D4=8000,D5=10000,D6=12000,D7=14000 then:b.vcd:1000000|A B|2 levels the lines passed through falling from rest to the closing level folded into the rest (line skew): 0b110 for 2.0 us, 0b100 for 2.0 us"
  "... D7 first|100||skew:73:D7=0,D6=2000,D5=4000,D4=6000,D3=8000,D2=10000,D1=12000,D0=14000 then:b.vcd:1000000|A B|2 levels the lines passed through falling from rest to the closing level folded into the rest (line skew): 0b011 for 2.0 us, 0b001 for 2.0 us"
  "a spike on D0 in the lead-in's rest|1000||spike:D0:2:99999900:300|A!|a level of at most 1.0 us $folded: 0b110 for 1.0 us"
  "a spike on D1 splitting an hour count|1000||spike:D1:7:4999900:300|A!|a level of at most 1.0 us $folded: 0b111 for 1.0 us"
  "a spike on D2 in an hour count's rest|1000||spike:D2:8:4999900:300|A!|a level of at most 1.0 us $folded: 0b011 for 1.0 us"
  "contact bounce, 3 edges in 500 ns, at 10 MHz|100||spike:D1:9:200:300|A!|2 levels of at most 1.0 us folded into the levels around them (line skew, a spike or bounce): 0b101 for 200 ns, 0b111 for 300 ns"
  "a 1.5 us spike on D1 in an hour count's rest, at 10 MHz|100||spike:D1:8:5000000:1500|A!|a level $run_folded it (line skew, a spike or bounce): 0b101 for 1.5 us"
  "a 5 us spike on D1 in an hour count's rest, at the reference 2 ns an iteration|1000||scale:2:1 spike:D1:8:10000000:5000|A!|a level of at most 10.0 us, half the shortest pulse at this run's timing, $folded: 0b101 for 5.0 us"
  "bounce of 1.2 us splitting an hour count, at 10 MHz|100||spike:D1:9:1200:1200|A!|2 levels $run_folded them (line skew, a spike or bounce): 0b101 for 1.2 us, 0b111 for 1.2 us"
  "a 10 us spike on D1 in an hour count's rest, as long as a strobe|1000||spike:D1:8:5000000:10000|A?hour=4|$count1 5.000 ms against the median 15.000 ms (-66.7 %, past the 10 % allowed) // the level of $count2 10.0 us against the median 15.000 ms (-99.9 %, past the 10 % allowed) // the rest after $count2 9.990 ms against the median 15.000 ms (-33.4 %, past the 10 % allowed)"
  "a 1.5 us spike at 0.05 ns an iteration, at 100 MHz|10|100|scale:1:20 spike:D1:8:250000:1500|A?hour=4|$count1 250.0 us against the median 750.0 us (-66.7 %, past the 10 % allowed) // the level of $count2 1.5 us against the median 750.0 us (-99.8 %, past the 10 % allowed) // the rest after $count2 498.5 us against the median 750.0 us (-33.5 %, past the 10 % allowed)"
  "a D2 spike in the lead-in's rest, kept by a width of 0: a run from it, its lead-in rest too short|1000|0|spike:D2:2:99999900:300|broken A?*|the frame breaks: expected the advance pulse after the lead-in, found a separator (line 2) // the rest after lead-in's separator lead-in pulse lasted 170.000 ms against 270.000 ms from the run's median time per iteration (-37.0 %, past the 10 % allowed)"
  "time end's last rest twice the lead-in's|1000||stretch:24:2|A!|$time_end_rest 540.000 ms against the median 160.000 ms (+237.5 %, past the 10 % allowed)"
  "time end's last rest 5 times the lead-in's|1000||stretch:24:5|A!|$time_end_rest 1350.000 ms against the median 160.000 ms (+743.8 %, past the 10 % allowed)"
  "time end's last rest 50 times the lead-in's|1000||stretch:24:50|A!|$time_end_rest 13500.000 ms against the median 160.000 ms (+8337.5 %, past the 10 % allowed)"
  "a run cut at a count pulse, then a whole one|1000||hold:9:100000000:500000000 then:b.vcd:0|broken B|the frame breaks: the run is cut in the hour field: a new run begins at 1.250030 s, after 500.000 ms at rest, $cut"
  "D0 to D2 only, as three clips take it|1000||wires:3|A|"
  "D3 to D7 held low|1000||mask:0x07|A|"
  "a 5 us spike on D5, a line the frame leaves alone|1000||spike:D5:8:5000000:5000|A|"
  "a run killed mid-pulse, its count held, then a whole one 100 ms later|1000||kill:9:100000000 then:b.vcd:0|broken B|the frame breaks: a pulse in the hour field does not return to rest: a separator (line 2) follows it"
  "a run killed at rest, then a whole one 100 ms later|1000||hold:10:50000000:50000000 then:b.vcd:0|broken B|the frame breaks: expected 2 advance pulses after the time group, found 5"
  "a D2 spike as long as a strobe after the hour's first count: no run shifted on to it|1000||spike:D2:8:5000000:10000|broken|the frame breaks: expected 3 advance pulses after the date group, found 1"
  "a run broken, then cut, then a whole one|1000||hold:13:100000000:500000000 spike:D0:8:5000000:1000000 then:b.vcd:0|broken B|the frame breaks: found a final pulse (line 0) in the hour field, where only count pulses on line 1 or the next separator belong"
  "a run cut after its final pulse, then a whole one|1000||hold:72:100000000:500000000 then:b.vcd:0|A B|the run was cut after the final pulse, before the closing level: a new run begins at 5.600280 s, after 600.000 ms at rest, $cut"
  "a run cut after its final pulse, then a broken one|1000||hold:72:100000000:500000000 then:b.vcd:0 spike:D0:80:5000000:1000000|A broken|the run was cut after the final pulse, before the closing level: a new run begins at 5.600280 s, after 600.000 ms at rest, $cut // the frame breaks: found a final pulse (line 0) in the hour field, where only count pulses on line 1 or the next separator belong"
  "a capture ending mid-frame|1000||kill:30:1000|broken|the frame breaks: the capture ends mid-frame, before the month field"
  "a capture holding no run|1000||from:73:0||the capture holds no run: no lead-in separator is in it"
  "an inverted capture of two runs|1000||then:b.vcd:1000000 invert|inverted|the capture looks inverted: read with every line D0 to D2 the other way, a whole frame begins at level 0b100 on lines D2 to D0 (an active-low probe, or lines swapped high for low); nothing more is decoded"
  "a capture starting mid-run, then a whole run|1000||from:10:5000000 then:b.vcd:1000000|broken B|the frame breaks: found a pulse on line 1 before the lead-in"
  # A count pulse lost or two run into one stretch a phase of the field:
  # its value is off by one, and doubtful.
  "a minute count pulse the lines never carried|1000||miss:15|A?minute=1|the rest after minute's separator field pulse lasted 220.000 ms against the median 190.000 ms (+15.8 %, past the 10 % allowed)"
  "two hour count pulses run into one|1000||merge:7|A?hour=2|the level of hour's count pulse 1 lasted 45.000 ms against the median 15.000 ms (+200.0 %, past the 10 % allowed)"
  # A glitch at the closing level, before a run or after one, is no run's.
  "a 3 us glitch on D0 at the closing level before a run|1000||then:b.vcd:500000000 spike:D0:73:250000000:3000|A B!|a level $run_folded it (line skew, a spike or bounce): 0b001 for 3.0 us"
  "a 3 us glitch on D1 at the closing level after the run|1000||spike:D1:73:300000:3000|A|"
  # The lead-in's write rising from D0 to D2 low, one line ahead of the rest.
  "the lead-in from the closing level, D0 5 us ahead|1000||before:0:1000000 skew:2:D0=-5000|A!|1 level the lines passed through rising to the lead-in separator folded into the level before it (line skew): 0b001 for 5.0 us"
  "the lead-in from the closing level, D1 9 us ahead|1000||before:0:1000000 skew:2:D1=-9000|A!|1 level the lines passed through rising to the lead-in separator folded into the level before it (line skew): 0b010 for 9.0 us"
  "the lead-in from the select level 0xf8, D0 2 us ahead|1000||before:0xf8:1000000 skew:2:D0=-2000|A!|1 level the lines passed through rising to the lead-in separator folded into the level before it (line skew): 0b001 for 2.0 us"
  "the lead-in from the closing level, D0 and D3 to D7 5 us ahead|1000||before:0:1000000 skew:2:D0=-5000,D3=-5000,D4=-5000,D5=-5000,D6=-5000,D7=-5000|A!|1 level the lines passed through rising to the lead-in separator folded into the level before it (line skew): 0b001 for 5.0 us"
  "a second run's lead-in after a closing level, D1 5 us ahead|1000||then:b.vcd:500000000 skew:74:D1=-5000|A B!|1 level the lines passed through rising to the lead-in separator folded into the level before it (line skew): 0b010 for 5.0 us"
  # Two of D0 to D2 low for a few microseconds: the run's timing folds them.
  "0b010 for 3 us in an hour count's rest|1000||spike:D0:8:5000000:3000 spike:D2:8:5000000:3000|A!|a level $run_folded it (line skew, a spike or bounce): 0b010 for 3.0 us"
  "0b001 for 2 us inside an hour count|1000||spike:D2:7:5000000:2000|A!|a level $run_folded it (line skew, a spike or bounce): 0b001 for 2.0 us"
  "0b100 for 4 us in the hour separator's rest|1000||spike:D0:6:5000000:4000 spike:D1:6:5000000:4000|A!|a level $run_folded it (line skew, a spike or bounce): 0b100 for 4.0 us"
  "a pulse on line 1 for 3 us at rest before the lead-in|1000||before:0xff:1000000 spike:D1:1:500000:3000|A!|a level $run_folded it (line skew, a spike or bounce): 0b101 for 3.0 us"
  "0b010 for 3 us in the rest after the final pulse|1000||spike:D0:72:5000000:3000 spike:D2:72:5000000:3000|A|a level $run_folded it (line skew, a spike or bounce): 0b010 for 3.0 us"
  # In the lead-in's own rest the run's timing is not yet known: only the
  # filter's width folds there, and the frame breaks.
  "0b100 for 4 us in the lead-in's rest|1000||spike:D0:2:5000000:4000 spike:D1:2:5000000:4000|broken|the frame breaks: level 0b100 on lines D2 to D0 after the lead-in is never sent by the program"
)
verdicts() {  # verdicts TOKEN... : A, A!, A?FIELD=VALUE, A?*, B, B!, broken, inverted a line each
  local token
  for token in "$@"; do
    case $token in
      A) echo "$A" ;; A!) echo "$A (with warnings)" ;;
      # A's settings, every field doubtful: the frame itself is in doubt.
      A\?\*) echo "$(sed -E 's/(: [^,]+)(,|$)/\1 (doubtful)\2/g' <<< "$A") (with warnings)" ;;
      # A's settings, warned of, with that value where a field is doubtful.
      A\?*=*)
        local field=${token#A?} && field=${field%%=*}
        echo "$A (with warnings)" | sed -E "s/(^|, )$field: [^,]*/\1$field: ${token#*=} (doubtful)/" ;;
      B) echo "$B" ;; B!) echo "$B (with warnings)" ;;
      *) echo "$token" ;;
    esac
  done
}
n=0
for entry in "${captures[@]}"; do
  IFS='|' read -r name rate width edits verdict warnings <<< "$entry"
  file=capture-$((n += 1)).vcd
  # shellcheck disable=SC2086
  capture make "$file" a.vcd $edits || exit 2
  # shellcheck disable=SC2086
  verdicts $verdict > "$file.verdict"
  annotations "$file" "$rate" settings:warnings "${width:+min_level_ns=$width}" > "$file.decoder"
  check "$name: the decoder's verdict" same <(capture decoder-verdict "$file.decoder") "$file.verdict"
  check "... its warnings" same <(grep -v '^hour: ' "$file.decoder") \
    <(if [ -n "$warnings" ]; then echo "${warnings// \/\/ /$'\n'}"; fi)
  "$sender" decode ${width:+--min-level-ns "$width"} "$file" > "$file.out" 2> "$file.err"
  status=$?
  check "... decode's verdict" same <(capture decode-verdict "$file.out" "$file.err") \
    <(sed 's/ (with warnings)$//' "$file.verdict")
  check "... decode's status ($status), as the decoder's verdict has it" test "$status" -eq "$(status_of "$file.verdict")"
  check "... each break in the decoder's words" same <(breaks_of_decode "$file.err") <(breaks_of_decoder "$file.decoder")
  check "... in every equivalent form, one verdict" one_verdict "$file" ${width:+--min-level-ns "$width"}
  readers_walked=$((readers_walked + 1))
done

# A dump read with sigrok-cli's compress option has idle stretches
# squeezed to ten samples: no lengths to judge, which both readers say,
# and the settings stand.
unjudged="its lengths fit no run's timing (idle stretches squeezed, as sigrok-cli's compress option does?), so no pulse length was judged"
sigrok-cli -i a.vcd -I vcd:compress=10 -P tarvolin:min_level_ns=0 -A tarvolin=settings:warnings 2>&1 |
  sed 's/^tarvolin-1: //' > compressed.decoder
check "a dump read compressed: the decoder judges no length, and says so" grep -qxF "$unjudged" compressed.decoder
check "... and shows the settings" grep -qxF "$A (with warnings)" compressed.decoder
sigrok-cli -i a.vcd -I vcd:compress=10 -o compressed.vcd -O vcd 2>/dev/null
"$sender" decode --min-level-ns 0 compressed.vcd > compressed.out 2> compressed.err
check "... decode says the same" grep -qF "$unjudged" compressed.err
check "... and prints the settings" same <(capture decode-verdict compressed.out compressed.err) <(echo "$A")

# A rest shorter than the run's lead-in rest cuts nothing: B's lead-in
# separator is then read as the minute's, and the run breaks further on;
# both find B from the broken run's lead-in, its rest a lead-in's.
capture make short-rest.vcd a.vcd hold:9:100000000:260000000 then:b.vcd:0 || exit 2
annotations short-rest.vcd 1000 settings:warnings > short-rest.vcd.decoder
check "a rest under the lead-in rest cuts no run: the decoder" same <(capture decoder-verdict short-rest.vcd.decoder) \
  <(verdicts broken B)
"$sender" decode short-rest.vcd > short-rest.vcd.out 2> short-rest.vcd.err
check "... nor decode" same <(capture decode-verdict short-rest.vcd.out short-rest.vcd.err) <(verdicts broken B)
cd ..

# Generated runs, each with one fault a capture may hold or none: a count
# pulse the lines never carried or two run into one (the field one less,
# and doubtful), a 3 us glitch in a rest, the lead-in's write skewed from
# the closing level (the settings whole). The plan knows the truth; both
# readers must say it, with the status it makes, in every form.
mkdir -p generated && cd generated || exit 2
n=0
while IFS='|' read -r args edits field; do
  file=run-$((n += 1)).vcd
  # shellcheck disable=SC2086
  "$sender" $args --dry-run --trace "$file.trace" --vcd "$file.dry" > /dev/null 2>&1 || exit 2
  # shellcheck disable=SC2086
  capture make "$file" "$file.dry" $edits || exit 2
  "$sender" decode "$file.trace" | paste -sd '|' | sed 's/|/, /g' > "$file.truth"
  if [ -n "$field" ]; then
    awk -v field="$field" 'BEGIN { FS = OFS = ", " } { for (i = 1; i <= NF; i++) if (index($i, field ": ") == 1) {
      split($i, kv, ": "); $i = field ": " (kv[2] - 1) " (doubtful)" } print }' "$file.truth" > "$file.verdict"
  else
    cp "$file.truth" "$file.verdict"
  fi
  annotations "$file" 1000 settings:warnings > "$file.decoder"
  check "generated run $n ($args; ${edits:-no fault}): the decoder's verdict" \
    same <(capture decoder-verdict "$file.decoder" | sed 's/ (with warnings)$//') "$file.verdict"
  "$sender" decode "$file" > "$file.out" 2> "$file.err"
  status=$?
  check "... decode's verdict" same <(capture decode-verdict "$file.out" "$file.err") "$file.verdict"
  check "... decode's status ($status)" test "$status" -eq "$(status_of "$file.verdict")"
  check "... in every equivalent form, one verdict" one_verdict "$file"
  readers_walked=$((readers_walked + 1))
done < <(capture plan 2027 24)
cd ..

# How much of the space the two sweeps walked: each capture in every
# equivalent form, and each through both readers.
echo "equivalent forms, one verdict: $forms_walked captures, each in every form"
echo "two readers, one verdict: $readers_walked captures"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
