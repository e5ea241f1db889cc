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

# gadget PID BCD SERIAL PRODUCT [BUFFER]: one configuration, one FunctionFS function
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
  fake_args="-d $2 ${5:+-b $5}"
  start_fake && bind_fake "$1"
}
start_fake() {  # start_fake [OPTIONS...]: the fake on the function, fresh records
  # shellcheck disable=SC2086
  fake-ft232h /dev/ffs-fake -w /tmp/waveform -e /tmp/events $fake_args "$@" 2>/tmp/fake-stderr &
  fake_pid=$!
  for _ in $(seq 100); do [ -e /dev/ffs-fake/ep2 ] && return 0; sleep 0.1; done
  return 1
}
bind_fake() {  # bind_fake PID: the gadget bound; returns once the host has enumerated it
  echo dummy_udc.0 > /sys/kernel/config/usb_gadget/fake/UDC || return 1
  for _ in $(seq 200); do
    grep -q "${1#0x}" /sys/bus/usb/devices/*/idProduct 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# refake NAME [OPTIONS...]: the fake restarted with these options, as if the
# adapter were unplugged and another one, in that state, plugged in; the
# last one's events first, tagged with its name.
refake() {
  sed "s/^/E2E $fake_name event: /" /tmp/events /tmp/fake-stderr
  fake_name=$1; shift
  echo "" > /sys/kernel/config/usb_gadget/fake/UDC
  kill "$fake_pid"; wait "$fake_pid"
  umount /dev/ffs-fake && mount -t functionfs fake /dev/ffs-fake
  start_fake "$@" && bind_fake 0x6014 && echo "E2E $fake_name plugged in"
}
fake_name=plain
# replug_as PID BCD SERIAL PRODUCT BUFFER NAME: another chip plugged in, with
# its own ids, strings and receive buffer, the fake started afresh as it.
replug_as() {
  g=/sys/kernel/config/usb_gadget/fake
  sed "s/^/E2E $fake_name event: /" /tmp/events /tmp/fake-stderr
  echo "" > $g/UDC 2>/dev/null
  kill "$fake_pid"; wait "$fake_pid"
  echo "$1" > $g/idProduct; echo "$2" > $g/bcdDevice
  echo "$3" > $g/strings/0x409/serialnumber; echo "$4" > $g/strings/0x409/product
  fake_args="-d $2 -b $5"; fake_name=$6
  umount /dev/ffs-fake && mount -t functionfs fake /dev/ffs-fake
  start_fake && bind_fake "$1" && echo "E2E $fake_name plugged in"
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
    tarvolin-send --port usb $(cat /run-args) > /tmp/send 2>&1
    echo "E2E send exit=$?"
    sed 's/^/E2E send: /' /tmp/send
    tarvolin-send --port usb:FAKE0002 $(cat /run-args) > /tmp/send 2>&1
    echo "E2E named exit=$?"
    sed 's/^/E2E named: /' /tmp/send
    tarvolin-send ports --format tsv > /tmp/ports 2>&1
    echo "E2E ports exit=$?"
    sed 's/^/E2E ports: /' /tmp/ports
    report
    ;;
  sender)
    # tarvolin-send itself on the fake FT232H: whole runs (alone, then beside
    # two CPU-bound competitors), a SIGTERM and an unplug mid-run. Each run's
    # levels are cut out of the fake's waveform for the host. The fake takes
    # 1 KiB ahead, as the real chip does, so the host must keep it fed.
    gadget 0x6014 0x0900 FAKE0001 "Single RS232-HS" 1024 && echo "E2E enumerated"
    tarvolin-send ports --format tsv > /tmp/ports 2>&1
    echo "E2E ports exit=$?"
    sed 's/^/E2E ports: /' /tmp/ports
    # A user the device file is not open to.
    pportctl asuser 1000 /bin/tarvolin-send ports --format tsv > /tmp/ports 2>&1
    echo "E2E user ports exit=$?"
    sed 's/^/E2E user ports: /' /tmp/ports
    pportctl asuser 1000 /bin/tarvolin-send --port usb $(cat /run-args) > /tmp/send 2>&1
    echo "E2E user send exit=$?"
    sed 's/^/E2E user send: /' /tmp/send
    levels() { wc -l < /tmp/waveform; }
    port=usb:FAKE0001
    # send NAME [ARGS...]: a run in the background, its levels from here on;
    # whole runs under time(1) for their CPU time, the others alone so that
    # a signal reaches the sender itself. The run's settings are /run-args,
    # or the file in $settings.
    send() {
      name=$1; shift
      start=$(levels)
      case $name in
        idle|busy) time tarvolin-send --port "$port" $(cat "${settings:-/run-args}") "$@" > /tmp/$name.out 2> /tmp/$name.err & ;;
        *) tarvolin-send --port "$port" $(cat "${settings:-/run-args}") "$@" > /tmp/$name.out 2> /tmp/$name.err & ;;
      esac
      pid=$!
    }
    finish() {  # finish: the run's status, output and levels
      wait $pid
      echo "E2E $name exit=$?"
      echo "E2E $name ended at $(cut -d' ' -f1 /proc/uptime) s"
      sleep 1  # the chip's last levels, after the stop's purge
      sed "s/^/E2E $name out: /" /tmp/$name.out
      sed "s/^/E2E $name err: /" /tmp/$name.err
      sed -n "$((start + 1)),\$p" /tmp/waveform | sed "s/^/E2E $name wave: /"
    }
    after_levels() {  # after_levels N: once the run's chip has set N levels
      for _ in $(seq 400); do [ "$(levels)" -ge $((start + $1)) ] && return; sleep 0.05; done
    }
    send idle --timing; finish
    hogs=""
    for _ in 1 2; do (while :; do :; done) & hogs="$hogs $!"; done
    send busy --timing; finish
    kill $hogs
    send term; after_levels 20
    echo "E2E term signalled at $(cut -d' ' -f1 /proc/uptime) s"
    kill -TERM $pid; finish
    if [ -x /bin/window-on-adapter ]; then
      # The window, offscreen, on the same adapter: Port > usb:FAKE0001, Program.
      name=window start=$(levels)
      QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORM_PLUGIN_PATH=/qt-plugins/platforms XDG_RUNTIME_DIR=/tmp \
        window-on-adapter usb:FAKE0001 $(cat /window-args) > /tmp/window.out 2> /tmp/window.err &
      pid=$!
      finish
    fi
    # Last on this chip, so the runs before keep their places in its events.
    # The sender stopped for 5 s mid-run (Ctrl-Z, then fg) while the chip
    # plays on what the kernel holds queued: the chip's own events say
    # whether it ever waited for the host.
    send paused --timing; after_levels 10; kill -STOP $pid; sleep 5; kill -CONT $pid; finish
    # Chips harder to drive: one another tool left dirty, commands that
    # cost time (a realistic cost and an absurd one), and a transfer held
    # back on its way, which the run must find.
    refake dirty --dirty
    send dirty --timing; finish
    refake cost --command-ns 300
    send cost; finish
    refake absurd --command-ns 20000000
    send absurd; finish
    # A piece of the run mid-way: the set-up writes four times, then times
    # three reads of the lines, and the run's first piece is the eighth
    # transfer (its first two pieces here, 512 bytes and a short one, reach
    # the fake as one transfer: the gadget sees no end between them).
    refake stall --hold-transfer 9:9000
    send stall --timing; finish
    # The run's third piece, the tenth transfer, held where it starts right
    # after a separator strobe's set: the chip holds the strobe's level while
    # it waits.
    refake strobe --hold-transfer 10:2200
    settings=/strobe-args
    send strobe --timing; finish
    settings=
    refake shorted --held-low 0x04
    send shorted; finish
    refake midrun --held-low-while 0x80:3000:3500
    send midrun; finish
    refake replug
    send unplug; after_levels 20; echo "" > /sys/kernel/config/usb_gadget/fake/UDC; finish
    # An FT2232H: its own product id, bcdDevice (no 0x9E) and 4 KiB buffer,
    # run on channel A, whose endpoints are the FT232H's. Channel B's
    # endpoints do not exist on the emulated controller: it is listed only.
    replug_as 0x6010 0x0700 FAKE0003 "Dual RS232-HS" 4096 ft2232h
    tarvolin-send ports --format tsv > /tmp/ports 2>&1
    echo "E2E ft2232h ports exit=$?"
    sed 's/^/E2E ft2232h ports: /' /tmp/ports
    port=usb:FAKE0003:A
    export TARVOLIN_USB_TRACE=/tmp/trace
    send ft2232h --timing; finish
    unset TARVOLIN_USB_TRACE
    sed 's/^/E2E ft2232h trace: /' /tmp/trace
    sed "s/^/E2E $fake_name event: /" /tmp/events /tmp/fake-stderr
    ;;
esac
echo "E2E done"
poweroff -f
