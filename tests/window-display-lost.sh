#!/bin/sh
# The window's display (an X server of its own) is killed mid-run.
set -u
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
tmp=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { cat "$tmp/xvfb.log"; echo "Xvfb did not start"; exit 1; }
DISPLAY=":$(cat "$tmp/display")" QT_QPA_PLATFORM=xcb "$1" --display-lost "$server"
