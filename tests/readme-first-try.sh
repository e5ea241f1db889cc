#!/bin/sh
# README's first try without hardware, as it stands there: the build's
# sender in place of ./build's, a folder of the test's own in place of /tmp
# (first, as the sender's own path may lie under /tmp).
set -u
readme=$1 sender=$2 work=$3
mkdir -p "$work" && cd "$work" || exit 2
awk '/^## A first try without hardware/ { found = 1 } found && /^```sh/ { block = 1; next }
  block && /^```/ { exit } block' "$readme" |
  sed -e "s|/tmp/|$work/|g" -e "s|\./build/tarvolin-send|$sender|g" > first-try.sh
failed=0
check() {  # NAME, then a command that must succeed
  name=$1 && shift
  if "$@"; then echo "PASS $name"; else echo "FAIL $name"; failed=1; fi
}
check "README's first try is three commands" test "$(wc -l < first-try.sh)" -eq 3
sh first-try.sh > first-try.out 2> first-try.errors
check "... the first prints the run's first writes" grep -q '^write 0x378 0xfb$' first-try.out
check "... the second writes the trace and the picture" test -s run.trace -a -s run.svg
check "... the picture is an SVG" grep -q '<svg' run.svg
check "... decode reads the keys back" sh -c 'grep -qx "key1: 4" "$1" && grep -qx "key2: 7" "$1"' sh first-try.out
check "... and nothing failed" sh -c '! grep -v "was not checked: a dry run opens none" "$1" | grep -q .' sh \
  first-try.errors
cat first-try.errors
exit "$failed"
