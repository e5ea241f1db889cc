#!/bin/bash
# Boots an emulated PC on Debian's own kernel with a fake FTDI chip on its
# dummy USB controller, drives the fake through the real libftdi, and holds
# the waveform the fake recorded against the times the command stream asks
# for, to the master-clock tick; then runs tarvolin-send on it and holds
# every level the chip set against the sender's own dry run.
# With WINDOW, the window program's driver, the window runs on the fake too,
# offscreen, and its levels are held against the same dry run.
#   run-e2e-usb.sh FAKE_STATIC CLIENT SENDER PPORTCTL WORKDIR [WINDOW]
set -uo pipefail
fake=$(realpath "$1") client=$(realpath "$2") sender=$(realpath "$3") pportctl=$(realpath "$4") work=$5
window=${6:+$(realpath "$6")}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work" || exit 2

. "$here/../e2e-kernel.sh"
# Its image and the USB gadget modules.
unpack_kernel usb fs/configfs/configfs.ko drivers/usb/common/usb-common.ko drivers/usb/core/usbcore.ko \
  drivers/usb/gadget/udc/udc-core.ko drivers/usb/gadget/libcomposite.ko drivers/usb/gadget/udc/dummy_hcd.ko \
  drivers/usb/gadget/function/usb_f_fs.ko

# The command stream: a long wait first, so the host queues the rest before
# the chip needs it; then pulses of every short length at 1 MHz TCK; then
# other clock settings; then a purge that must drop a queued level, and only
# that one.
{
  echo "div5 off"; echo "three off"; echo "divisor 29"
  echo "set 0x00"; echo "clock8 65535"
  seed=7
  for i in $(seq 300); do
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    printf 'set 0x%02x\n' $(( seed >> 16 & 255 ))
    echo "clock $(( i % 8 ))"
    [ $(( i % 3 )) -eq 0 ] && echo "clock8 $(( seed >> 8 & 15 ))"
  done
  echo "divisor 0"; echo "set 0x11"; echo "clock 0"; echo "set 0x22"; echo "clock8 1"
  echo "div5 on"; echo "divisor 5"; echo "set 0x33"; echo "clock 3"
  echo "three on"; echo "set 0x44"; echo "clock8 2"; echo "three off"
  echo "set 0x0c 0x0f"; echo "clock 7"  # ACBUS4-7 inputs: high through the pull-ups
  echo "div5 off"; echo "divisor 29"
  # The purge comes once the mark's reply shows the chip is in the long wait.
  echo "set 0xa5"; echo "mark"; echo "clock8 65535"; echo "doomed set 0x55"; echo "purge"; echo "set 0x0f"
} > steps

# What the chip must drive: "tick level" from the first level on, at 60 MHz
# ticks. The chip starts with divide-by-5 on and divisor 0.
expected_levels() {
  local t=0 divisor=0 div5=1 three=0 f
  while read -r -a f; do
    [ "${f[0]}" = doomed ] && continue
    local bit=$(( (1 + divisor) * (div5 ? 5 : 1) * (three ? 3 : 2) ))
    case ${f[0]} in
      set) local dir=$(( ${f[2]:-0xff} )); printf '%d 0x%02x\n' "$t" $(( (f[1] & dir) | (~dir & 255) )) ;;
      clock) t=$(( t + ((f[1] & 7) + 1) * bit )) ;;
      clock8) t=$(( t + (f[1] + 1) * 8 * bit )) ;;
      divisor) divisor=${f[1]} ;;
      div5) div5=$([ "${f[1]}" = on ] && echo 1 || echo 0) ;;
      three) three=$([ "${f[1]}" = on ] && echo 1 || echo 0) ;;
    esac
  done < steps
}
expected_levels > expected.levels

# The guest's whole file system: busybox, the fake (static), the client
# with the shared libraries and loader it names.
rm -rf root && mkdir -p root/bin root/modules root/tmp root/proc root/sys root/dev root/lib64
cp /bin/busybox root/bin/
cp "$fake" root/bin/fake-ft232h
cp "$client" root/bin/mpsse-client
cp "$sender" root/bin/tarvolin-send
cp "$pportctl" root/bin/pportctl  # (static; its "asuser" runs a command as another user)
# The window's driver with Qt's offscreen platform, whose libraries come along.
qt_platforms=/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms
if [ -n "$window" ]; then
  cp "$window" root/bin/window-on-adapter
  mkdir -p root/qt-plugins/platforms && cp "$qt_platforms/libqoffscreen.so" root/qt-plugins/platforms/
fi
# (ldd heads each file's list with its name and a colon: not a library.)
for lib in $(ldd "$client" "$sender" ${window:+"$window" "$qt_platforms/libqoffscreen.so"} | grep -v ':$' |
  grep -o '/[^ ]*' | sort -u); do
  mkdir -p "root$(dirname "$lib")" && cp -L "$lib" "root$lib"
done
# The sender's runs: the shortest the device takes, at an iteration time
# that makes no phase a whole number of TCK cycles.
run_args="--weekday 1 --day 1 --month 1 --year 2001 --hour 1 --minute 1 --key1 1 --key2 2 --delay 10 --iteration-ns 2.345"
echo "$run_args" > root/run-args
# The same run at 1:07, whose third piece of commands starts right after a
# separator strobe's set (0xfb, 23.45 us): a chip that waits there for that
# piece holds the strobe.
strobe_args=$(echo "$run_args" | sed 's/--minute 1 /--minute 7 /')
echo "$strobe_args" > root/strobe-args
# The same run as the window takes it: iteration time, delay, then Giorno,
# Mese, Anno, Day, Ore, Minuti, KEY1, KEY2.
echo "2.345 10 1 1 2001 1 1 1 1 2" > root/window-args
# shellcheck disable=SC2086
"$sender" --port usb --dry-run $run_args --trace dry.trace || exit 2
# shellcheck disable=SC2086
"$sender" --port usb --dry-run $strobe_args --trace strobe.trace || exit 2
plain_modules "$kernel_dir" root/modules || exit 2
cp "$here/guest-init.sh" root/init
cp steps root/steps
chmod 755 root/init root/bin/* && chmod 1777 root/tmp
(cd root && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 > initrd.gz

boot() {  # boot SCENARIO
  rm -f "$1.console"
  timeout 600 qemu-system-x86_64 -nodefaults -display none -no-reboot -m 512 \
    -kernel "$vmlinuz" -initrd initrd.gz -append "console=ttyS0 quiet panic=-1 e2e=$1" \
    -serial "file:$1.console" </dev/null
  tr -d '\r' < "$1.console" | grep '^E2E' > "$1.says"
  grep -v -E '^E2E (wave|event):' "$1.says"
}
started=$(date +%s%N)
boot ft232h
boot ft232r
boot sender
echo "wall time of both boots: $(( ($(date +%s%N) - started) / 1000000 )) ms"

says() { grep -q -F -- "$2" "$1.says"; }
# The fake's levels, their times turned back into ticks and counted from the
# first level.
sed -n 's/^E2E wave: //p' ft232h.says |
  while read -r ns level; do echo "$(( (ns * 3 + 25) / 50 )) $level"; done |
  { read -r first level && { echo "0 $level"; while read -r tick level; do echo "$(( tick - first )) $level"; done; }; } \
  > measured.levels

check "the FT232H guest ran to the end" says ft232h "E2E done"
check "the gadget enumerated as 0403:6014" says ft232h "E2E enumerated"
check "libftdi sees an FT232H with 512-byte packets" says ft232h "E2E client: CLIENT opened type=232H max_packet=512"
check "the MPSSE answers the 0xAA sync with 0xFA 0xAA" says ft232h "E2E client: CLIENT sync reply=2 bytes fa aa"
check "the run is read back whole: the last level, 0x0f" says ft232h "readback=1 0x0f"
check "the client's run ends well (exit 0)" says ft232h "E2E run exit=0"
check "every level at its tick, none more, none less" cmp -s measured.levels expected.levels
check "the purge dropped the doomed level's three bytes, no more" says ft232h "purge: 3 unprocessed command bytes dropped"
check "in the run the chip ran dry once only: between the sync and the stream" \
  test "$(sed '/MPSSE off/q' ft232h.says | grep -c '^E2E event: .*ran dry')" = 1
check "the mark read the level the chip stood at" says ft232h "CLIENT mark=0xa5"
check "every vendor request is logged (bit mode 0x02)" says ft232h "request=0x0b (bit mode) value=0x0200"
check "probe lists the FT232H with its serial" says ft232h "CLIENT chip type=232H maker=FTDI product=Single RS232-HS serial=FAKE0001 max_packet=512"
check "unplugged mid-run, the client fails (exit 1)" says ft232h "E2E unplug exit=1"
# (FunctionFS drops a disable not yet read when the unbind follows, as it
# may on a loaded machine: either event is the host side gone)
check "... the fake sees the unbind while its chip is busy" \
  sh -c 'grep -Eq "gadget event: (disable|unbind)" ft232h.says && grep -q "MPSSE off, while still busy" ft232h.says'
check "... and answers again once plugged back in" says ft232h "E2E replug: CLIENT mpsse=yes"
check "the FT232R guest ran to the end" says ft232r "E2E done"
check "libftdi sees an FT232R (bcdDevice 0x0600) at full speed" \
  says ft232r "CLIENT chip type=R maker=FTDI product=FT232R USB UART serial=FAKE0002 max_packet=64"
check "an FT232R has no MPSSE to answer" says ft232r "CLIENT mpsse=no"
check "... and the fake says why" says ft232r "bit mode 0x02 refused: this chip has no MPSSE"


# The dry run's writes: "level wait-iterations chip-ns", the wait being the
# one before the write.
for run in dry strobe; do
  awk '/^wait/ {wait = $2} /^write/ {split($6, t, "."); printf "%s %.0f %.0f\n", $3, wait, t[1] * 1000 + t[2]; wait = 0}' \
    $run.trace > $run.writes
done
wave() { sed -n "s/^E2E $1 wave: //p" sender.says; }
# run_wave RUN: the run's levels after the set-up's, which must be the rest
# level alone, driven first once MPSSE is on.
run_wave() {
  wave "$1" | awk -v run="$1" 'NR == 1 && $2 != "0xff" { printf "%s: the set-up drove %s first, not rest\n", run, $2 > "/dev/stderr"; exit 1 }
    NR > 1'
}
# same_as_dry_run RUN: every level of the dry run, in order, each at the
# chip tick the dry run gives, and each phase within one TCK cycle (two
# ticks) of its iterations times 2.345 ns. Says the largest phase error.
same_as_dry_run() {
  run_wave "$1" | awk -v run="$1" '
    NR == FNR { level[n] = $1; iterations[n] = $2; ns[n] = $3; n++; next }
    { tick = int(($1 * 3 + 25) / 50); if (m == 0) first = tick
      got[m] = $2; at[m] = tick - first; m++ }
    END {
      if (m != n) { printf "%s: %d levels, the dry run has %d\n", run, m, n; exit 1 }
      worst = 0
      for (i = 0; i < n; i++) {
        if (got[i] != level[i]) { printf "%s: level %d is %s, the dry run says %s\n", run, i, got[i], level[i]; exit 1 }
        if (at[i] != int((ns[i] * 3 + 25) / 50)) { printf "%s: level %d at tick %.0f, the dry run says %.0f ns\n", run, i, at[i], ns[i]; exit 1 }
        if (i == 0) continue
        error = (at[i] - at[i - 1]) * 50 / 3 - iterations[i] * 2.345; if (error < 0) error = -error
        if (error > worst) worst = error
        if (error > 100 / 3 + 0.01) { printf "%s: phase before level %d off by %.1f ns\n", run, i, error; exit 1 }
      }
      printf "%s: %d levels as the dry run has them; largest phase error %.1f ns (one TCK cycle: 33.3 ns)\n", run, m, worst
    }' dry.writes -
}
# stopped_at_rest_then_closing RUN: the run's levels are the dry run's first
# ones, then 0xff and 0x00 last, the rest as long as a count pulse's rest at
# the run's delay (1 500 000 iterations x 10 x 2.345 ns = 35.175 ms) within
# one TCK cycle, as the chip's ticks show it.
stopped_at_rest_then_closing() {
  run_wave "$1" | awk 'BEGIN { m = 0 } NR == FNR { level[n++] = $1; next } { got[m] = $2; tick[m++] = int(($1 * 3 + 25) / 50) }
    END { if (m < 3 || got[m - 2] != "0xff" || got[m - 1] != "0x00") exit 1
          for (i = 0; i < m - 2; i++) if (got[i] != level[i]) exit 1
          rest = (tick[m - 1] - tick[m - 2]) * 50 / 3; want = 1500000 * 10 * 2.345
          printf "the stop rested %.0f ns, a count pulse rests %.0f ns\n", rest, want
          if (rest - want > 100 / 3 + 0.01 || want - rest > 100 / 3 + 0.01) exit 1 }' dry.writes -
}
# The fake's own account of the held transfer in RUN (stall unless given):
# the chip idle mid-run, from tick A to B, as "A B" relative to the run's
# first level.
stall_idle() {
  local first run=${1:-stall}
  first=$(run_wave "$run" | awk 'NR == 1 { print int(($1 * 3 + 25) / 50) }')
  grep "^E2E $run event:" sender.says | awk -v first="${first:-0}" '
    /held back/ { held = 1 }
    held && /chip ran dry: idle from tick/ { for (i = 1; i <= NF; i++) if ($i == "from") { a = $(i + 2); b = $(i + 4) }
      if (a + 0 > first + 0) { print a - first, b - first; exit } }'
}
stall_seen_by_the_chip() { test -n "$(stall_idle "$@")"; }
# stall_named [RUN WRITES]: the sender's bound is no less than the chip's
# idle, and the phase it names is a level or a rest as the dry run has it at
# that moment.
stall_named() {
  local idle said run=${1:-stall} writes=${2:-dry.writes}
  idle=$(stall_idle "$run")
  said=$(sed -n "s/^E2E $run err: tarvolin-send: The run.s timing cannot be proven clean: the chip may have waited for the host.s data for up to \([0-9.]*\) ms in the \(level\|rest\) .*/\1 \2/p" sender.says)
  echo "the chip idled from tick ${idle% *} to ${idle#* } after the run's first level; the sender said: $said"
  [ -n "$idle" ] && [ -n "$said" ] || return 1
  awk -v idle="$idle" -v said="$said" 'BEGIN { split(idle, t, " "); split(said, w, " "); n = 0 }
    { ns[n] = $3; level[n++] = $1 }
    END {
      at = t[1] * 50 / 3; idled = (t[2] - t[1]) * 50 / 3 / 1e6
      if (w[1] + 0 < idled) { printf "a bound of %s ms under the %.3f ms the chip idled\n", w[1], idled; exit 1 }
      for (i = 0; i + 1 < n && ns[i + 1] <= at; i++) {}
      kind = level[i] == "0xff" ? "rest" : "level"
      if (kind != w[2]) { printf "the chip idled in a %s (write %d, %s), the sender names a %s\n", kind, i, level[i], w[2]; exit 1 }
    }' "$writes"
}
# levels_as_dry_run RUN: the dry run's levels in order, whatever their times.
levels_as_dry_run() {
  run_wave "$1" | awk 'NR == FNR { level[n++] = $1; next } { got[m++] = $2 }
    END { if (m != n) exit 1; for (i = 0; i < n; i++) if (got[i] != level[i]) exit 1 }' dry.writes -
}
# ran_dry_mid_run SESSION RUN: the fake's idle stretches (the chip waiting
# for the host) in its SESSION-th MPSSE session from RUN's first level on,
# "A B" a line in ticks; before that level the set-up's exchanges leave it
# idle, as they must.
ran_dry_mid_run() {
  local first
  first=$(run_wave "$2" | awk 'NR == 1 { print int(($1 * 3 + 25) / 50) }')
  [ -n "$first" ] || { echo "$2: no run levels"; return 0; }
  grep '^E2E plain event:' sender.says | awk -v session="$1" -v first="$first" '
    /MPSSE on/ { run++ }
    run == session && /ran dry: idle from tick/ { for (i = 1; i <= NF; i++) if ($i == "from") { a = $(i + 2); b = $(i + 4) }
      if (a + 0 >= first + 0) print a, b }'
}
# The chip waited for the host only before a run's first level, never after
# it: the stream was queued ahead (the whole runs, 1 and 2 after MPSSE on).
never_ran_dry_mid_run() {
  local idled
  idled=$(ran_dry_mid_run 1 idle; ran_dry_mid_run 2 busy)
  [ -z "$idled" ] || { echo "ran dry mid-run (ticks): $idled"; return 1; }
}
# The paused run, the plain chip's last session: the chip never waited, and
# the sender said so (exit 0) or, where it read every reply after its pause
# too late to tell, that it cannot prove it (exit 4 in those words), never
# anything else.
paused_as_the_chip_says() {
  local idled sessions verdict
  sessions=$(grep -c '^E2E plain event: .*MPSSE on' sender.says)
  idled=$(ran_dry_mid_run "$sessions" paused)
  [ -z "$idled" ] || { echo "the chip ran dry mid-run (ticks): $idled"; return 1; }
  if says sender "E2E paused exit=0"; then verdict="clean (exit 0)"
  elif says sender "E2E paused exit=4" && [ "$(grep -c '^E2E paused err: ' sender.says)" = 1 ] &&
    says sender "E2E paused err: tarvolin-send: The run's timing cannot be proven clean: the chip may have waited"
  then verdict="cannot be proven clean (exit 4): every reply after the pause read late"
  else verdict=""
  fi
  echo "the chip never waited; the sender's verdict: ${verdict:-neither clean nor unproven}"
  [ -n "$verdict" ]
}
check "the sender guest ran to the end" says sender "E2E done"
check "ports lists the FT232H as usable (tsv)" grep -q -P '^E2E ports: usb:FAKE0001\t-\t/dev/bus/usb/\d+/\d+\tMPSSE\tFT232H\tusable$' sender.says
check "a user without rights on the device file: ports says why and what to do, exit 1" sh -c "grep -q -P \
  '^E2E user ports: usb@\d+\.\d+\t-\t(\S+)\tMPSSE\tFT232H\tnot usable: no permission on \1: install the package' \
  sender.says && grep -q 'E2E user ports exit=1' sender.says"
check "... and a run is refused before anything is sent, exit 1" sh -c "grep -q 'E2E user send exit=1' sender.says && \
  grep -q 'E2E user send: tarvolin-send: --port: the FT232H at bus [0-9]* device [0-9]* cannot be opened: no permission on' sender.says"
check "a whole run ends well (exit 0)" says sender "E2E idle exit=0"
check "... every level at the dry run's tick, each phase within one TCK" same_as_dry_run idle
check "... --timing reports the read-back" says sender "E2E idle out: Read-back: the chip's read-back came"
check "beside two CPU-bound competitors: exit 0" says sender "E2E busy exit=0"
check "... every level at the dry run's tick, each phase within one TCK" same_as_dry_run busy
check "... neither run's chip ever waited for the host" never_ran_dry_mid_run
check "SIGTERM mid-run: status 143" says sender "E2E term exit=143"
check "... the levels so far, then rest (0xff), then closing (0x00) last" stopped_at_rest_then_closing term
check "... the commands the chip held were purged" sh -c "grep '^E2E plain event:' sender.says | awk '/MPSSE on/ { run++ }
  run == 3 && /purge: [1-9][0-9]* unprocessed command bytes dropped/ { found = 1 } END { exit !found }'"
if [ -n "$window" ]; then
  check "the window, offscreen: Port > usb:FAKE0001 chosen" says sender "E2E window out: title: Tarvolin (usb:FAKE0001)"
  check "... Program runs to the end with no box (exit 0)" says sender "E2E window exit=0"
  check "... every level at the dry run's tick, each phase within one TCK" same_as_dry_run window
fi
check "the sender paused 5 s mid-run while the chip played on: its pieces seen late" grep -q -E \
  "^E2E paused out: Transfers: [0-9]+ pieces, [0-9]+ perhaps after the chip reached it" sender.says
check "... the chip never waited, and the sender never says it did" paused_as_the_chip_says
check "... every level at the dry run's tick, each phase within one TCK" same_as_dry_run paused
check "a chip another tool left dirty: the run ends well (exit 0)" says sender "E2E dirty exit=0"
check "... every level at the dry run's tick: every mode it inherited was set" same_as_dry_run dirty
check "... the fake kept settings from before for the host to set" grep -q -E '^E2E dirty event: [0-9]+ ms: MPSSE settings kept from before: .*adaptive on.*drive-only-zero' sender.says
check "... no line undriven once set up, no clocked wait stuck on RTCK" sh -c "grep '^E2E dirty event:' sender.says |
  awk '/command 0xab:/ { setUp = 1 } (setUp && /undriven/) || /adaptive clocking: TCK waits/ { print; bad = 1 } END { exit bad }'"
check "commands costing 300 ns each: the run ends well (exit 0)" says sender "E2E cost exit=0"
check "... with the dry run's levels in order" levels_as_dry_run cost
check "commands costing 20 ms each: the run is found disturbed (exit 4)" says sender "E2E absurd exit=4"
check "... its length off, and said so" grep -q -E "^E2E absurd err: tarvolin-send: The run's timing was disturbed: .*the chip's read-back came .* % off" sender.says
check "... blaming the slow chip, not the host" grep -q -E "^E2E absurd err: .*The chip ran slower than its clock should, though the host fed it in time" sender.says
check "a transfer held back 9 s: the chip ran dry mid-run" stall_seen_by_the_chip
check "... and the run cannot be proven clean (exit 4)" says sender "E2E stall exit=4"
check "... naming the phase where the chip waited, by at most the bound it gives" stall_named
check "a transfer held back 2.2 s right after a strobe's set: the chip held the strobe" stall_seen_by_the_chip strobe
check "... and the run cannot be proven clean (exit 4)" says sender "E2E strobe exit=4"
check "... naming the strobe's level, by at most the bound it gives" stall_named strobe strobe.writes
check "D2 held low on the board: refused before the run (exit 1)" says sender "E2E shorted exit=1"
check "... naming the line" says sender "E2E shorted err: tarvolin-send: --port: the FT232H FAKE0001: at rest D2 reads low (the lines read back 0xfb where 0xff was driven)"
check "... and nothing of the run reached the chip" sh -c "test \"\$(sed -n 's/^E2E shorted wave: //p' sender.says | awk '\$2 != \"0xfb\"' | wc -l)\" = 0"
check "D7 held low on the board for half a second mid-run: found (exit 1)" says sender "E2E midrun exit=1"
check "... naming the phase it spoiled and the line" grep -q -E \
  "^E2E midrun err: tarvolin-send: usb:FAKE0001 read back 0x[0-7][0-9a-f] at the end of .* where 0x[89a-f][0-9a-f] was driven: D7 held low by what is wired to it" sender.says
check "unplugged mid-run: status 1" says sender "E2E unplug exit=1"
check "... with the reason" says sender "E2E unplug err: tarvolin-send: The FT232H FAKE0001 failed mid-run"
check "an FT2232H: ports lists both its channels as usable" sh -c "grep -q -P \
  '^E2E ft2232h ports: usb:FAKE0003:A\t-\t\S+\tMPSSE\tFT2232H channel A\tusable$' sender.says && grep -q -P \
  '^E2E ft2232h ports: usb:FAKE0003:B\t-\t\S+\tMPSSE\tFT2232H channel B\tusable$' sender.says"
check "... a whole run on channel A ends well (exit 0)" says sender "E2E ft2232h exit=0"
check "... every level at the dry run's tick, each phase within one TCK" same_as_dry_run ft2232h
check "... set up as an FT2232H: no command it lacks (0x9E) was sent" sh -c "! grep -q -i '^E2E ft2232h event: .*command 0x9e' sender.says && grep -q '^E2E ft2232h event: .*command 0xab' sender.says"
check "... its exchange with the chip traced for a report, from opening to closing" sh -c "
  grep -q -E '^E2E ft2232h trace: +[0-9.]+ ms  open the FT2232H FAKE0003 channel A at bus [0-9]+ device [0-9]+' sender.says &&
  grep -q -E '^E2E ft2232h trace: .* ms  bit mode 0x00 \(reset\), then 0x02 \(MPSSE\)$' sender.says &&
  grep -q -E '^E2E ft2232h trace: .* ms  in \(the sync found\) [0-9]+:( [0-9a-f]{2})* fa aa$' sender.says &&
  grep -q -E '^E2E ft2232h trace: .* ms  piece 0 at byte 0, out [0-9]+: 82 ' sender.says &&
  grep -q -E '^E2E ft2232h trace: .* ms  piece [0-9]+ seen taken [0-9.]+ ms after the hand-over$' sender.says &&
  grep -q -E '^E2E ft2232h trace: .* ms  in \(each phase.s end, then the read-back\) 75:( [0-9a-f]{2})* 00$' sender.says &&
  grep -q -E '^E2E ft2232h trace: .* ms  closed$' sender.says"
check "the FT232R is refused for --port usb (status 1)" says ft232r "E2E send exit=1"
check "... saying which adapter there is" says ft232r "E2E send: tarvolin-send: --port: no USB adapter with an FT232H or FT2232H is plugged in; the adapters here: FT232R usb:FAKE0002"
check "the FT232R named is refused with the reason" says ft232r "cannot carry a run: it has no MPSSE"
check "ports lists the FT232R as not usable, status 1" sh -c "grep -q -P '^E2E ports: usb:FAKE0002\t-\t\S+\t-\tFT232R\tnot usable: it has no MPSSE' ft232r.says && grep -q 'E2E ports exit=1' ft232r.says"
for run in idle busy ${window:+window} dirty; do same_as_dry_run $run; sed -n "s/^E2E $run \(err\|out\): //p" sender.says | grep -E 'bytes of commands|Read-back|Transfers|^(real|user|sys)'; done
stopped_at_rest_then_closing term
grep -E '^E2E (cost|absurd|stall|strobe) (err|exit)|^E2E (stall|strobe) (out: (Read-back|Transfers)|event: .*(held|ran dry))' sender.says
grep -E '^E2E (term|unplug) (err|exit)' sender.says
grep -E '^E2E paused (err|exit|out: (Read-back|Transfers))' sender.says
echo "from SIGTERM to the sender's exit (guest uptime, 10 ms steps): $(sed -n 's/^E2E term \(signalled\|ended\) at \([0-9.]*\) s/\2/p' sender.says | tr '\n' ' ')"
if ! cmp -s measured.levels expected.levels; then
  echo "levels differ (measured < > expected):"; diff measured.levels expected.levels | head -20
fi
echo "levels: $(wc -l < measured.levels) measured, $(wc -l < expected.levels) expected, last tick $(tail -n 1 expected.levels)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
