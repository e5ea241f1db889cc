#!/bin/bash
# Boots an emulated PC on Debian's own kernel with a fake FTDI chip on its
# dummy USB controller, drives the fake through the real libftdi, and holds
# the waveform the fake recorded against the times the command stream asks
# for, to the master-clock tick.
#   run-e2e-usb.sh FAKE_STATIC CLIENT WORKDIR
set -uo pipefail
fake=$(realpath "$1") client=$(realpath "$2") work=$3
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
for lib in $(ldd "$client" | grep -o '/[^ ]*'); do
  mkdir -p "root$(dirname "$lib")" && cp -L "$lib" "root$lib"
done
find "$kernel_dir/lib" -name '*.ko' -exec cp {} root/modules/ \;
cp "$here/guest-init.sh" root/init
cp steps root/steps
chmod 755 root/init root/bin/* && chmod 1777 root/tmp
(cd root && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 > initrd.gz

boot() {  # boot SCENARIO
  rm -f "$1.console"
  timeout 600 qemu-system-x86_64 -nodefaults -display none -no-reboot -m 256 \
    -kernel "$vmlinuz" -initrd initrd.gz -append "console=ttyS0 quiet panic=-1 e2e=$1" \
    -serial "file:$1.console" </dev/null
  tr -d '\r' < "$1.console" | grep '^E2E' > "$1.says"
  grep -v -E '^E2E (wave|event):' "$1.says"
}
started=$(date +%s%N)
boot ft232h
boot ft232r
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
check "... the fake sees the unbind while its chip is busy" \
  sh -c 'grep -q "gadget event: disable" ft232h.says && grep -q "MPSSE off, while still busy" ft232h.says'
check "... and answers again once plugged back in" says ft232h "E2E replug: CLIENT mpsse=yes"
check "the FT232R guest ran to the end" says ft232r "E2E done"
check "libftdi sees an FT232R (bcdDevice 0x0600) at full speed" \
  says ft232r "CLIENT chip type=R maker=FTDI product=FT232R USB UART serial=FAKE0002 max_packet=64"
check "an FT232R has no MPSSE to answer" says ft232r "CLIENT mpsse=no"
check "... and the fake says why" says ft232r "bit mode 0x02 refused: this chip has no MPSSE"

if ! cmp -s measured.levels expected.levels; then
  echo "levels differ (measured < > expected):"; diff measured.levels expected.levels | head -20
fi
echo "levels: $(wc -l < measured.levels) measured, $(wc -l < expected.levels) expected, last tick $(tail -n 1 expected.levels)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
