#!/bin/sh
# The window started where no display can be opened: one line on standard
# error that says so, and status 1, not Qt's page of messages and an abort.
set -u
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$1" 2>&1)
status=$?
echo "$out"
[ "$status" -eq 1 ] || { echo "status $status, not 1"; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "not one line"; exit 1; }
case "$out" in
  "tarvolin: cannot open a graphical display (DISPLAY is not set)"*) ;;
  *) echo "not the line that says why"; exit 1 ;;
esac
