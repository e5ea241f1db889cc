#!/bin/bash
# Runs tarvolin-send inside an emulated PC on a real Linux kernel with its own
# parport_pc and ppdev drivers, and holds the bytes that reached the emulated
# port registers against what the program means to send.
#   run-e2e.sh STATIC_SENDER HOST_SENDER PPORTCTL WORKDIR
set -uo pipefail
sender_static=$1 sender_host=$2 pportctl=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work" || exit 2

. "$here/../e2e-kernel.sh"

# The settings of the two runs, shared by the guest and the dry runs here.
CASE1_ARGS="--weekday 3 --day 15 --month 6 --year 2011 --hour 13 --minute 37 --key1 4 --key2 8 --key-mode 5 --relay bi --delay 10"
CASE2_ARGS="--weekday 1 --day 1 --month 1 --year 2000 --hour 0 --minute 0 --key1 0 --key2 0 --delay 10"

unpack_kernel parport drivers/parport/parport.ko drivers/parport/parport_pc.ko drivers/char/ppdev.ko

# The guest's whole file system.
rm -rf root && mkdir -p root/bin root/modules root/tmp root/proc root/sys root/dev
cp /bin/busybox "$sender_static" "$pportctl" root/bin/
mv root/bin/"$(basename "$sender_static")" root/bin/tarvolin-send
plain_modules "$kernel_dir" root/modules || exit 2
cp "$here/guest-init.sh" root/init
printf 'CASE1_ARGS="%s"\nCASE2_ARGS="%s"\n' "$CASE1_ARGS" "$CASE2_ARGS" > root/settings.sh
chmod 755 root/init root/bin/* && chmod 1777 root/tmp
(cd root && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 > initrd.gz

boot() {  # boot SCENARIO PARALLEL-OPTIONS...
  local scenario=$1; shift
  rm -f "$scenario.console" "$scenario.trace"
  timeout 600 qemu-system-x86_64 -nodefaults -display none -no-reboot -m 256 \
    -kernel "$vmlinuz" -initrd initrd.gz -append "console=ttyS0 quiet panic=-1 e2e=$scenario" \
    -serial "file:$scenario.console" "$@" \
    -d trace:memory_region_ops_write -D "$scenario.trace" </dev/null
  tr -d '\r' < "$scenario.console" | grep '^E2E' > "$scenario.says"
  cat "$scenario.says"
}

started=$(date +%s%N)
boot ports -parallel null -parallel null -chardev null,id=card -device isa-parallel,chardev=card,iobase=0x3bc,irq=5
boot noport
echo "wall time of both boots: $(( ($(date +%s%N) - started) / 1000000 )) ms"

# Data-register writes of the two ports, in order, as "write 0x378 0xfb".
# (plain awk: no strtonum)
hex_awk='function hex(s,  i, v) { v = 0; s = tolower(substr(s, 3))
  for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }'
grep "name 'parallel'" ports.trace |
  awk "$hex_awk"' $7 == "0x378" || $7 == "0x278" || $7 == "0x3bc" { printf "write %s 0x%02x\n", $7, hex($9) }' > ports.writes
# Cut them at the marks: case N's bytes lie between mark N and mark N+1.
awk "$hex_awk"'
  { line[NR] = $0; port[NR] = $2; value[NR] = $3 }
  END {
    segment = 0
    for (i = 1; i <= NR; i++) {
      if (i + 2 <= NR && value[i] == "0x5a" && value[i+1] == "0xa5" && port[i] == port[i+1] && port[i] == port[i+2]) {
        segment = hex(value[i+2]); i += 2; continue
      }
      print line[i] > ("case" segment ".writes")
    }
  }' ports.writes
for n in 1 2 3 4 6 8 9 11; do touch "case$n.writes"; done

says() { grep -q -F -- "$2" "$1.says"; }
# A run sent whole: 0, or 4 when its own timing check found it disturbed, as
# software emulation's stalls may make it; the bytes are checked either way.
sent_whole() { grep -q -E -- "E2E $2 exit=(0|4) " "$1.says"; }
"$sender_host" $CASE1_ARGS --dry-run | grep '^write' > case1.expected
cp case1.expected case11.expected  # LPT1 again, by port instructions
"$sender_host" $CASE2_ARGS --port lpt2 --dry-run | grep '^write' > case2.expected
# The card's dry run is made in the guest, whose kernel lists the card.
sed -n 's/^E2E carddry: //p' ports.says > card.expected

check "the guest ran every case" says ports "E2E done"
check "case 1: LPT1 run is sent whole (exit 0 or 4)" sent_whole ports case1
check "case 1: the bytes on 0x378 are the dry run's, byte for byte" cmp -s case1.writes case1.expected
check "case 1: the port can be claimed again after the program" says ports "E2E reclaimed"
check "case 2: LPT2 run is sent whole (exit 0 or 4)" sent_whole ports case2
check "case 2: the select level 0xf8 reaches 0x278 first" test "$(head -n 1 case2.writes)" = "write 0x278 0xf8"
check "case 2: then the whole run reaches 0x278, and nothing 0x378" cmp -s case2.writes case2.expected
check "case 3: a user without rights gets exit 1" says ports "E2E case3 exit=1"
check "case 3: ... and the permission message" says ports "permission denied on /dev/parport"
check "case 3: ... and nothing is written" test ! -s case3.writes
check "case 4: a held port gives exit 1" says ports "E2E case4 exit=1"
check "case 4: ... and says it is held by another program" says ports "is held by another program"
check "case 4: ... within a few seconds" awk '/E2E case4 centiseconds=/ { split($2, a, "="); exit !(a[2] < 500) }' ports.says
check "case 4: ... and nothing is written" test ! -s case4.writes
check "case 5: no parallel port gives exit 1" says noport "E2E case5 exit=1"
check "case 5: ... and says there is no such port" says noport "no such port"
check "case 6: stderr closed, stopped by SIGTERM: exit 143" says ports "E2E case6 exit=143"
check "case 6: ... only frame levels reached the port" test -z "$(grep -v -E ' 0x(fb|fd|fe|ff|00)$' case6.writes)"
check "case 6: ... ending at rest, then the closing level" test "$(tail -n 2 case6.writes | tr '\n' ' ')" = "write 0x378 0xff write 0x378 0x00 "
check "claiming around a use was measured" says ports "E2E claimcost us="
check "the card's dry run was made" test -s card.expected
check "case 8: the card by its device file is sent whole (exit 0 or 4)" sent_whole ports case8
check "case 8: ... and its bytes are the dry run's, at 0x3bc, with no select level" cmp -s case8.writes card.expected
check "case 9: the card by its address is sent whole (exit 0 or 4)" sent_whole ports case9
check "case 9: ... and its bytes are the dry run's, at 0x3bc" cmp -s case9.writes card.expected
check "ports lists the three ports at their true addresses" \
  test "$(grep -c -E 'E2E survey: parport[0-9]+\s0x(378|278|3bc)' ports.says)" = 3
check "ports: all usable, exit 0" says ports "E2E survey exit=0"
check "ports: a user outside lp is told of the lp group, exit 1" \
  sh -c 'grep -q "E2E survey-user exit=1" ports.says && grep -q "E2E survey-user: .*permission denied.*lp" ports.says'
check "ports: without ppdev, the module to load, exit 1" \
  sh -c 'grep -q "E2E survey-noppdev exit=1" ports.says && grep -q "E2E survey-noppdev: .*modprobe ppdev" ports.says'
check "case 11: without the kernel's driver, as root, LPT1 answers the probe and is sent whole (exit 0 or 4)" \
  sent_whole ports case11
check "case 11: ... the bytes on 0x378 are the dry run's, by port instructions" cmp -s case11.writes case11.expected
check "case 12: without the driver, no port answers the probe: exit 1" says noport "E2E case12 exit=1"
check "case 12: ... and says so" \
  says noport "no port answers at 0x378: its control register read back 0xff where 0x0c was written"
check "case 12: ... and names the adapter's way, never root" \
  sh -c 'grep "E2E case12" noport.says | grep -q "USB adapter" && ! grep "E2E case12" noport.says | grep -q root'
check "the guest's run is recorded whole" test -s case1.writes

for n in 1 2 11; do
  if ! cmp -s "case$n.writes" "case$n.expected"; then
    echo "case $n differs (sent < > meant):"; diff "case$n.writes" "case$n.expected" | head -20
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
