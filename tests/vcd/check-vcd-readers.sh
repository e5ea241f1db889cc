#!/bin/bash
# Holds the sender's value change dumps against the tools people open them
# with: sigrok-cli (PulseView's library) and GTKWave's converters.
#   check-vcd-readers.sh SENDER WORKDIR
set -uo pipefail
sender=$1 work=$2
mkdir -p "$work" && cd "$work" || exit 2
for tool in sigrok-cli vcd2fst fst2vcd; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/install-deps --tests installs it)"; exit 2; }
done

passed=0 failed=0
check() {  # check NAME COMMAND...
  if "${@:2}"; then echo "PASS $1"; passed=$((passed + 1)); else echo "FAIL $1"; failed=$((failed + 1)); fi
}

args="--weekday 3 --day 15 --month 6 --year 2011 --hour 13 --minute 37 --key1 4 --key2 8 --key-mode 5 --relay bi --delay 10"
# Dumps whose times are known, whatever the load on this machine: a dry
# run's loop iterations, and a USB adapter's chip times in nanoseconds, in
# the dump and after each write of the trace.
"$sender" $args --dry-run --trace run.trace --vcd dry.vcd || exit 2
"$sender" decode run.trace > settings.expected || exit 2
"$sender" $args --port usb --dry-run --trace usb.trace --vcd usb.vcd || exit 2
"$sender" decode usb.trace > settings.usb 2>&1

# The run's levels as sigrok prints samples: D0,...,D7, repeats dropped.
hex_awk='function hex(s,  i, v) { v = 0; s = tolower(substr(s, 3))
  for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }'
awk "$hex_awk"' /^write/ { v = hex($3); line = ""
  for (i = 0; i < 8; i++) line = line (i ? "," : "") (int(v / 2 ^ i) % 2); print line }' run.trace | uniq > levels.expected

# Two ways to keep hours of dry-run time small: idle stretches squeezed to
# ten samples, or one sample a microsecond (the shortest pulse is longer),
# which must still show the closing level at the end.
sigrok_levels() {  # sigrok_levels DUMP INPUT-OPTION
  sigrok-cli -i "$1" -I "vcd:$2" -O csv 2>"$1.sigrok-errors" | grep -v -e '^;' -e '^META' -e '^logic' | uniq
}
for reading in compress=10 downsample=1000; do
  for dump in dry.vcd usb.vcd; do
    sigrok_levels "$dump" "$reading" > "$dump.$reading.levels"
    check "sigrok-cli reads $dump's levels in order with $reading" cmp -s "$dump.$reading.levels" levels.expected
  done
done

sigrok-cli -i dry.vcd -I vcd:compress=10 -o exported.vcd -O vcd 2>/dev/null
# Its times are the dry run's loop iterations over ten, no real time (a
# strobe lasts 1000 "ns"), so decode's filter for real lines' glitches is off.
"$sender" decode --min-level-ns 0 exported.vcd > settings.exported 2>exported.errors
check "a dump that sigrok-cli exports decodes to the settings" cmp -s settings.exported settings.expected

check "a USB dry run's trace, with its chip times, decodes to the settings" cmp -s settings.usb settings.expected
for dump in dry.vcd usb.vcd; do
  check "GTKWave's vcd2fst takes $dump" vcd2fst "$dump" "$dump.fst"
  fst2vcd "$dump.fst" > "$dump.back.vcd" 2>/dev/null
  "$sender" decode "$dump.back.vcd" > "$dump.back.settings" 2>/dev/null
  check "... and its fst2vcd gives the settings back" cmp -s "$dump.back.settings" settings.expected
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
