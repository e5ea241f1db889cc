#!/bin/busybox sh
# /init of the emulated PC for the fake FTDI chip: loads the USB gadget
# stack with dummy_hcd (gadget and host side in one kernel), presents the
# fake as a configfs gadget, drives it through libftdi, and prints "E2E ..."
# lines (the client's report, the fake's waveform and events) for the host.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

scenario=$(sed -n 's/.* e2e=\([a-z0-9]*\).*/\1/p' /proc/cmdline)
# The FT232R is a full-speed chip: dummy_hcd then offers full speed only.
speed=
[ "$scenario" = ft232r ] && speed=is_high_speed=0
# In dependency order (the modules' own "depends" fields).
for module in configfs usb-common usbcore udc-core libcomposite usb_f_fs; do
  insmod /modules/$module.ko || echo "E2E insmod $module failed"
done
insmod /modules/dummy_hcd.ko $speed || echo "E2E insmod dummy_hcd failed"
mount -t configfs none /sys/kernel/config

# gadget PID BCD SERIAL PRODUCT: one configuration, one FunctionFS function
# served by the fake, bound to dummy_udc.0 once the fake has written its
# descriptors; returns when the host side has enumerated it.
gadget() {
  g=/sys/kernel/config/usb_gadget/fake
  mkdir $g && cd $g || return 1
  echo 0x0403 > idVendor; echo "$1" > idProduct; echo "$2" > bcdDevice; echo 0x0200 > bcdUSB
  mkdir strings/0x409
  echo FTDI > strings/0x409/manufacturer; echo "$4" > strings/0x409/product; echo "$3" > strings/0x409/serialnumber
  mkdir configs/c.1 functions/ffs.fake
  echo 90 > configs/c.1/MaxPower
  ln -s functions/ffs.fake configs/c.1/
  cd /
  mkdir -p /dev/ffs-fake && mount -t functionfs fake /dev/ffs-fake
  fake-ft232h /dev/ffs-fake -w /tmp/waveform -e /tmp/events -d "$2" 2>/tmp/fake-stderr &
  for _ in $(seq 100); do [ -e /dev/ffs-fake/ep2 ] && break; sleep 0.1; done
  echo dummy_udc.0 > $g/UDC || return 1
  for _ in $(seq 200); do
    grep -q "${1#0x}" /sys/bus/usb/devices/*/idProduct 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

report() {  # report: everything the host checks, each line tagged
  [ -e /tmp/waveform-run ] || cp /tmp/waveform /tmp/waveform-run
  sed 's/^/E2E client: /' /tmp/client
  sed 's/^/E2E wave: /' /tmp/waveform-run
  sed 's/^/E2E event: /' /tmp/events /tmp/fake-stderr
}

case "$scenario" in
  ft232h)
    gadget 0x6014 0x0900 FAKE0001 "Single RS232-HS" && echo "E2E enumerated"
    mpsse-client run FAKE0001 /steps > /tmp/client 2>&1
    echo "E2E run exit=$?"
    mpsse-client probe >> /tmp/client 2>&1
    echo "E2E probe exit=$?"
    cp /tmp/waveform /tmp/waveform-run
    # Unplugged mid-run: the gadget unbound once the chip drives its first
    # level of a second run; then plugged in again.
    levels=$(wc -l < /tmp/waveform)
    mpsse-client run FAKE0001 /steps > /tmp/client-unplug 2>&1 &
    client=$!
    for _ in $(seq 200); do [ "$(wc -l < /tmp/waveform)" -gt "$levels" ] && break; sleep 0.05; done
    echo "" > /sys/kernel/config/usb_gadget/fake/UDC
    wait $client
    echo "E2E unplug exit=$?"
    sed 's/^/E2E unplug: /' /tmp/client-unplug
    echo dummy_udc.0 > /sys/kernel/config/usb_gadget/fake/UDC
    for _ in $(seq 200); do grep -q 6014 /sys/bus/usb/devices/*/idProduct 2>/dev/null && break; sleep 0.1; done
    mpsse-client probe | sed 's/^/E2E replug: /'
    report
    ;;
  ft232r)
    gadget 0x6001 0x0600 FAKE0002 "FT232R USB UART" && echo "E2E enumerated"
    mpsse-client probe > /tmp/client 2>&1
    echo "E2E probe exit=$?"
    report
    ;;
esac
echo "E2E done"
poweroff -f
