#!/bin/bash
# Holds the sigrok decoder against tarvolin-send decode: the settings it
# reads from dry-run and simulated dumps, the breaks it names, and the
# pulses it finds too long or too short.
#   check-decoder.sh SENDER DECODERS-DIR WORKDIR
set -uo pipefail
sender=$1 work=$3
export SIGROKDECODE_DIR=$2
mkdir -p "$work" && cd "$work" || exit 2
command -v sigrok-cli >/dev/null || { echo "missing sigrok-cli (tools/install-deps installs it)"; exit 2; }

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
# is taken one field a line, as decode prints them. Kept in DUMP.ROW.
#   shows EXPECTED DUMP SAMPLES-A-NS ROW [DECODER-OPTIONS]
shows() {
  local out=$2.$4
  annotations "${@:2}" > "$out" || return 1
  if [ "$4" = settings ]; then sed -i 's/, /\n/g' "$out"; fi
  same "$out" "$1"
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
  # of them; a simulated run's is in ns, its shortest pulse 500 ns; a USB
  # adapter's in ns too, its shortest pulse 20 us.
  for dump in dry.vcd:1000 simulated.vcd:100 usb.vcd:1000; do
    file=${dump%:*} rate=${dump#*:}
    "$sender" decode "$file" > "$file.decode"
    check "$name: decode reads $file" same "$file.decode" expected
    check "$name: the decoder reads $file's settings as decode does" shows "$file.decode" "$file" "$rate" settings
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
)
for entry in "${stretches[@]}"; do
  IFS='|' read -r name from delta options warning <<< "$entry"
  shift_from "$from" "$delta" > stretched.vcd
  check "$name: ${warning:-no warning}" \
    shows <(printf '%s' "${warning:+$warning$'\n'}") stretched.vcd 1000 warnings "$options"
done

# The tolerance has the sender's bounds: outside them the decoder refuses to start.
refuses_tolerance() {  # refuses_tolerance PERCENT
  local errors
  errors=$(sigrok-cli -i run.vcd -I vcd:downsample=1000 -P "tarvolin:tolerance=$1" -A tarvolin=warnings 2>&1 >/dev/null) &&
    return 1
  grep -q "^srd: ValueError: .*tolerance: $1 is not a percentage from 1 to 50\$" <<< "$errors"
}
check "a tolerance of 0 % is refused" refuses_tolerance 0
check "a tolerance of 51 % is refused" refuses_tolerance 51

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
breaks=(
  "a final pulse among the hour's counts|swap_line 9 b a|found a final pulse (line 0) in the hour field, where only a count pulses on line 1 or the next separator belong"
  "a separator for the time group's second advance|swap_line 23 b c|expected 2 advance pulses after the time group, found 1"
  "a run stopped after the hour's counts|stopped_at 13|found the closing level in the hour field, where only a count pulses on line 1 or the next separator belong"
)
for entry in "${breaks[@]}"; do
  IFS='|' read -r name make expected <<< "$entry"
  $make > broken.vcd
  check "$name: the decoder says where the frame breaks" \
    shows <(echo "the frame breaks: $expected") broken.vcd 1000 warnings
  "$sender" decode broken.vcd 2>&1 | sed -e 's/.*: the frame breaks: /the frame breaks: /' -e 's/ (change [0-9]*)//' \
    > broken.decode
  check "... as decode does" same broken.vcd.warnings broken.decode
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
