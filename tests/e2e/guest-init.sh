#!/bin/busybox sh
# /init of the emulated PC: loads the parallel-port drivers, then plays the
# scenario named on the kernel command line, printing "E2E ..." lines for the
# host. Marks (0x5a 0xa5 N on every port) split the port trace into the cases.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
. /settings.sh

# With ports, parport_pc is told the three addresses: its own search takes
# the firmware's two and stops there. (Told of an address, it trusts it, so
# the PC without ports gets none.)
io=
case " $(cat /proc/cmdline) " in *" e2e=ports "*) io=io=0x278,0x378,0x3bc ;; esac
insmod /modules/parport.ko || echo "E2E insmod parport failed"
insmod /modules/parport_pc.ko $io || echo "E2E insmod parport_pc failed"
insmod /modules/ppdev.ko || echo "E2E insmod ppdev failed"

device_at() {
  for port in /proc/sys/dev/parport/parport*; do
    [ -f "$port/base-addr" ] && [ "$(cut -f1 "$port/base-addr")" = "$1" ] && echo "/dev/${port##*/}"
  done
}
LPT1=$(device_at 888)
LPT2=$(device_at 632)
CARD=$(device_at 956)
echo "E2E ports lpt1=$LPT1 lpt2=$LPT2 card=$CARD"

mark() {
  for device in $LPT1 $LPT2; do pportctl mark "$device" 0x5a 0xa5 "$1"; done
}
uptime_cs() { cut -d' ' -f1 /proc/uptime | tr -d .; }
say() { echo "E2E $1 exit=$2 says: $(tr '\n' ' ' < "$3")"; }

case " $(cat /proc/cmdline) " in
  *" e2e=ports "*)
    mark 1
    start=$(uptime_cs)
    tarvolin-send $CASE1_ARGS --quiet 2>/tmp/err1
    rc=$?
    say case1 $rc /tmp/err1
    echo "E2E case1 centiseconds=$(( $(uptime_cs) - start ))"
    mark 2
    pportctl claim "$LPT1" && pportctl claim "$LPT2" && echo "E2E reclaimed"
    tarvolin-send $CASE2_ARGS --port lpt2 --quiet 2>/tmp/err2
    say case2 $? /tmp/err2
    mark 3
    pportctl asuser 1000 /bin/tarvolin-send $CASE1_ARGS --quiet 2>/tmp/err3
    say case3 $? /tmp/err3
    mark 4
    pportctl hold "$LPT1" 60 >/tmp/hold &
    holder=$!
    while ! grep -q holding /tmp/hold; do sleep 0.1; done
    start=$(uptime_cs)
    tarvolin-send $CASE1_ARGS --quiet 2>/tmp/err4
    rc=$?
    echo "E2E case4 centiseconds=$(( $(uptime_cs) - start ))"
    say case4 $rc /tmp/err4
    kill $holder
    wait $holder
    mark 6
    # Started with standard error closed, as cron may start it, and stopped
    # mid-run: no message may reach the port in place of the stderr it lacks.
    tarvolin-send $CASE1_ARGS --quiet 2>&- &
    sender=$!
    sleep 3
    kill -TERM $sender
    wait $sender
    echo "E2E case6 exit=$?"
    mark 7
    echo "E2E $(pportctl claimcost "$LPT1" 1000)"
    # The third port, at 0x3bc, by device file and by address.
    mark 8
    tarvolin-send $CASE2_ARGS --port "$CARD" --quiet 2>/tmp/err8
    say case8 $? /tmp/err8
    mark 9
    tarvolin-send $CASE2_ARGS --port 0x3bc --quiet 2>/tmp/err9
    say case9 $? /tmp/err9
    mark 10
    tarvolin-send $CASE2_ARGS --port 0x3bc --dry-run | grep '^write' | sed 's/^/E2E carddry: /'
    # What the survey says: everything usable; then for a user outside lp;
    # then with ppdev gone.
    tarvolin-send ports --format tsv >/tmp/ports
    echo "E2E survey exit=$?"
    sed 's/^/E2E survey: /' /tmp/ports
    pportctl asuser 1000 /bin/tarvolin-send ports >/tmp/ports
    echo "E2E survey-user exit=$?"
    sed 's/^/E2E survey-user: /' /tmp/ports
    mark 11
    rmmod ppdev
    tarvolin-send ports >/tmp/ports
    echo "E2E survey-noppdev exit=$?"
    sed 's/^/E2E survey-noppdev: /' /tmp/ports
    # Without the kernel's parallel-port support, as root: the port is
    # probed, answers, and is written with port instructions.
    rmmod parport_pc && rmmod parport || echo "E2E rmmod failed"
    tarvolin-send $CASE1_ARGS --quiet 2>/tmp/err11
    say case11 $? /tmp/err11

    ;;
  *" e2e=noport "*)
    tarvolin-send $CASE1_ARGS --quiet 2>/tmp/err5
    say case5 $? /tmp/err5
    # The same PC without the kernel's support, as root: no port answers
    # the probe, and nothing is written.
    rmmod ppdev && rmmod parport_pc && rmmod parport || echo "E2E rmmod failed"
    tarvolin-send $CASE1_ARGS --quiet 2>/tmp/err12
    say case12 $? /tmp/err12
    ;;
esac
echo "E2E done"
poweroff -f
