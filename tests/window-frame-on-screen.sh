#!/bin/bash
# The window as a window manager frames it (openbox on a virtual screen) at
# scales that make it larger than the screen: its whole frame, title bar and
# close box included, comes to be on the screen, so it can be moved and
# closed, and Return at start presses Exit, as in the unscaled window.
# Whatever Qt says meanwhile (with no XDG_RUNTIME_DIR it always says
# something) reaches standard error under the program's name, and once.
set -u
program=$1
for tool in Xvfb openbox xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 77; }
done
failed=0
errors=$(mktemp)
number=$(mktemp)
trap 'rm -f "$errors" "$number"' EXIT
display=""

# Until it holds or 10 s have passed: what is looked at changes under load.
within() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The window's frame on the screen (WIDTHxHEIGHT), from the client's place
# and size and the frame's extents as the window manager set them.
frame_on_screen() {
  local info extents left right top bottom x y w h
  info=$(DISPLAY=$display xwininfo -id "$id" 2>/dev/null) || return 1
  extents=$(DISPLAY=$display xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,)
  [ -n "$extents" ] || return 1
  read -r left right top bottom <<<"$extents"
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  seen="$((x - left)),$((y - top)) $((w + left + right))x$((h + top + bottom))"
  [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le "${1%x*}" ] &&
    [ $((y + h + bottom)) -le "${1#*x}" ]
}

# A window manager that manages windows says so on the root window, with
# what it supports: a program started sooner may never learn of its frames.
wm_ready() {
  DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    DISPLAY=$display xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_FRAME_EXTENTS
}

check() {  # screen WxH, scale
  # A server on a display number of its own choosing, that never resets:
  # one resetting as its first client leaves refuses the next for a moment.
  : > "$number"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${1}x24" 3>"$number" >/dev/null 2>&1 &
  local server=$!
  within test -s "$number"
  display=:$(cat "$number")
  DISPLAY=$display openbox >/dev/null 2>&1 &
  local manager=$!
  # The window comes once the manager manages: a desktop's is there first.
  if ! within wm_ready; then
    echo "$1 x$2: the window manager did not start"; failed=1
    kill "$manager" "$server" 2>/dev/null
    wait 2>/dev/null
    return
  fi
  # A sanitizer build's leak report at exit (libdbus's) is no word of the
  # program's; the window tests hold the window's own leaks.
  # The window on this X server whatever platform the caller's shell names
  # (a headless CI's offscreen, a desktop's wayland).
  DISPLAY=$display QT_SCALE_FACTOR=$2 QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    env -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY "$program" 2>"$errors" &
  local window=$!
  id=""
  seen="nothing"
  find_window() { id=$(DISPLAY=$display xdotool search --onlyvisible --name '^Tarvolin$' 2>/dev/null | head -1); [ -n "$id" ]; }
  if ! within find_window; then
    echo "$1 x$2: no window"; failed=1
  elif ! within frame_on_screen "$1"; then
    echo "$1 x$2: the frame $seen is not on the screen"; failed=1
  else
    echo "$1 x$2: the frame $seen is on the screen"
    # Return at start presses Exit: the window goes.
    DISPLAY=$display xdotool windowactivate --sync "$id" key Return 2>/dev/null
    if ! within bash -c "! kill -0 $window 2>/dev/null"; then
      echo "$1 x$2: Return at start did not press Exit"; failed=1
    fi
  fi
  kill "$window" "$manager" "$server" 2>/dev/null
  wait 2>/dev/null
  if ! grep -q '^tarvolin: QStandardPaths: ' "$errors" || grep -v '^tarvolin: ' "$errors"; then
    echo "$1 x$2: Qt's words are not all under the program's name (above, or none at all)"; failed=1
  fi
  # Said once, though Qt says it each time it looks for the folder.
  if [ "$(grep -c '^tarvolin: QStandardPaths: XDG_RUNTIME_DIR not set' "$errors")" -ne 1 ]; then
    cat "$errors"; echo "$1 x$2: the missing XDG_RUNTIME_DIR is not said once"; failed=1
  fi
}
check 1024x768 2
check 1024x768 3
check 800x600 1.5
check 1920x1080 3
check 1024x768 1
exit $failed
