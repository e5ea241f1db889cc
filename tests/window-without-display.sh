#!/bin/sh
# The window started where no display can be opened: one line on standard
# error that says so, and status 1, not Qt's page of messages and an abort.
# A display name that cannot be reached is quoted, control characters and all.
set -u
esc=$(printf '\033')
failed=0
check() {  # DISPLAY (or "unset"), the reason the line must give[, "C": under the C locale alone]
  if [ "${3:-}" = C ]; then
    if [ "$1" = unset ]; then
      out=$(env -i PATH="$PATH" LC_ALL=C QT_QPA_PLATFORM=xcb "$program" 2>&1)
    else
      out=$(env -i PATH="$PATH" LC_ALL=C DISPLAY="$1" QT_QPA_PLATFORM=xcb "$program" 2>&1)
    fi
  elif [ "$1" = unset ]; then
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" 2>&1)
  else
    out=$(env -u WAYLAND_DISPLAY DISPLAY="$1" QT_QPA_PLATFORM=xcb "$program" 2>&1)
  fi
  status=$?
  printf '%s\n' "$out"
  [ "$status" -eq 1 ] || { echo "status $status, not 1"; failed=1; }
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "not one line"; failed=1; }
  case "$out" in
    *"$esc"*) echo "a control character reached the terminal"; failed=1 ;;
  esac
  case "$out" in
    "tarvolin: Cannot open a graphical display ($2); the window needs one: start it on a desktop, or under xvfb-run -a.") ;;
    *) echo "not the line that says why: $2"; failed=1 ;;
  esac
}
program=$1
check unset "DISPLAY is not set"
check "" "DISPLAY is not set"
check "no-such-host-name:7" "could not connect to display 'no-such-host-name:7'"
check "bad${esc}[31mred" "could not connect to display 'bad\\x1b[31mred'"
# A minimal system, a service, a cron job: no LANG, the C locale, which a
# newer Qt remarks on first; the line still names the display.
check unset "DISPLAY is not set" C
check "no-such-host-name:7" "could not connect to display 'no-such-host-name:7'" C
exit $failed
