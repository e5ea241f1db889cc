#!/bin/sh
# tarvolin --help and --version: one line each on standard output, status 0,
# with no display to open (none is reached); a full standard output is
# status 3, said on standard error.
set -u
program=$1 version=$2
failed=0
check() {  # NAME, then a command that must succeed
  name=$1 && shift
  if "$@"; then echo "PASS $name"; else echo "FAIL $name"; failed=1; fi
}
for option in --help -h; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$option" 2>&1)
  status=$?
  printf '%s\n' "$out"
  check "$option: status 0" test "$status" -eq 0
  check "$option: one line" test "$(printf '%s\n' "$out" | wc -l)" -eq 1
  case "$out" in
    "tarvolin opens the Tarvolin programmer's window and takes no arguments; "*tarvolin-send*) check "$option: says what the program is" true ;;
    *) check "$option: says what the program is" false ;;
  esac
done
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version 2>&1)
check "--version: status 0 and the version alone" test "$?/$out" = "0/tarvolin $version"
if [ -w /dev/full ]; then
  err=$("$program" --help 2>&1 > /dev/full)
  check "a full standard output: status 3" test "$?" -eq 3
  check "... said in one line" test "$err" = "tarvolin: cannot write to standard output"
fi
exit "$failed"
