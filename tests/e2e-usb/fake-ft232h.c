/* A fake FTDI FT232H for an emulated PC: a FunctionFS function of a USB
 * gadget on dummy_udc, so the real kernel and the real libftdi on the host
 * side see a chip. It runs the MPSSE command stream on its own virtual
 * 60 MHz clock and records the exact levels ACBUS0-7 would take, with their
 * times, whatever the host's timing.
 *
 *   fake-ft232h FFS_DIR [-w WAVEFORM] [-e EVENTS] [-d BCD_DEVICE] [-b BUFFER_BYTES]
 *
 * FFS_DIR is where the function's FunctionFS is mounted. BCD_DEVICE says
 * which chip the gadget presents (0x0900 FT232H, 0x0700 FT2232H, 0x0600
 * FT232R): only the H series gets an MPSSE. */
#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "chip.h"
#include "fake-log.h"
#include "ffs-descriptors.h"
#include "ftdi-requests.h"

struct endpoints {
  struct chip* chip;
  int in;  /* bulk IN 0x81: replies to the host */
  int out; /* bulk OUT 0x02: commands from the host */
};

/* A real chip and libftdi work in whole packets: the size the host chose
 * when it enumerated us (512 at high speed, 64 at full speed). */
static size_t max_packet(int endpoint) {
  struct usb_endpoint_descriptor descriptor;
  if (ioctl(endpoint, FUNCTIONFS_ENDPOINT_DESC, &descriptor) != 0) return 512;
  size_t size = le16toh(descriptor.wMaxPacketSize) & 0x7FFu;
  return size >= 8 && size <= 512 ? size : 512;
}

static void* serve_out(void* argument) {
  struct endpoints* endpoints = argument;
  static uint8_t buffer[16384];
  for (;;) {
    size_t room = chip_wait_for_room(endpoints->chip);
    size_t want = room < sizeof buffer ? room - room % 512u : sizeof buffer;
    ssize_t got = read(endpoints->out, buffer, want);
    if (got < 0) {
      /* The host went away (unbound, disabled): wait for it to come back. */
      fake_log_event("bulk OUT: %s", strerror(errno));
      usleep(20000);
      continue;
    }
    chip_receive(endpoints->chip, buffer, (size_t)got);
  }
  return NULL;
}

static void* serve_in(void* argument) {
  struct endpoints* endpoints = argument;
  uint8_t packet[512];
  for (;;) {
    size_t length = chip_next_packet(endpoints->chip, packet, max_packet(endpoints->in));
    if (write(endpoints->in, packet, length) < 0) {
      fake_log_event("bulk IN: %s", strerror(errno));
      usleep(20000);
    }
  }
  return NULL;
}

static int open_in(const char* directory, const char* name, int flags) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", directory, name);
  int fd = open(path, flags);
  if (fd < 0) fprintf(stderr, "fake-ft232h: %s: %s\n", path, strerror(errno));
  return fd;
}

static const char* event_name(unsigned type) {
  static const char* const names[] = {"bind", "unbind", "enable", "disable", "setup", "suspend", "resume"};
  return type < sizeof names / sizeof names[0] ? names[type] : "unknown";
}

/* Endpoint 0: FunctionFS's events, and the vendor requests among them. */
static void serve_control(int ep0, struct chip* chip) {
  struct usb_functionfs_event events[8];
  for (;;) {
    ssize_t got = read(ep0, events, sizeof events);
    if (got < 0) {
      if (errno == EINTR) continue;
      fake_log_event("ep0: %s", strerror(errno));
      return;
    }
    for (size_t i = 0; i < (size_t)got / sizeof events[0]; ++i) {
      if (events[i].type == FUNCTIONFS_SETUP) {
        ftdi_answer_request(ep0, chip, &events[i].u.setup);
        continue;
      }
      fake_log_event("gadget event: %s", event_name(events[i].type));
      if (events[i].type == FUNCTIONFS_DISABLE || events[i].type == FUNCTIONFS_UNBIND) {
        /* Unplugged: the chip loses power, its mode and both buffers. */
        chip_set_bit_mode(chip, 0x00, 0x00);
        chip_purge(chip, true, true);
      }
    }
  }
}

int main(int argc, char** argv) {
  const char *waveform = "-", *events = "-";
  unsigned long bcd_device = 0x0900, buffer_bytes = 65536;
  int option;
  while ((option = getopt(argc, argv, "w:e:d:b:")) != -1) {
    switch (option) {
      case 'w': waveform = optarg; break;
      case 'e': events = optarg; break;
      case 'd': bcd_device = strtoul(optarg, NULL, 0); break;
      case 'b': buffer_bytes = strtoul(optarg, NULL, 0); break;
      default:
        fprintf(stderr, "usage: fake-ft232h FFS_DIR [-w WAVEFORM] [-e EVENTS] [-d BCD_DEVICE] [-b BUFFER_BYTES]\n");
        return 2;
    }
  }
  if (optind + 1 != argc || buffer_bytes < 512) {
    fprintf(stderr, "fake-ft232h: one FunctionFS directory and a buffer of at least 512 bytes\n");
    return 2;
  }
  const char* directory = argv[optind];
  if (fake_log_open(waveform, events) != 0) {
    perror("fake-ft232h: log");
    return 1;
  }
  /* Only the H series (FT2232H 0x0700, FT4232H 0x0800, FT232H 0x0900) has
   * the MPSSE with clocked waits that this fake models. */
  bool has_mpsse = bcd_device == 0x0700 || bcd_device == 0x0800 || bcd_device == 0x0900;
  struct chip chip;
  if (chip_init(&chip, has_mpsse, buffer_bytes) != 0) {
    fprintf(stderr, "fake-ft232h: out of memory\n");
    return 1;
  }
  int ep0 = open_in(directory, "ep0", O_RDWR);
  if (ep0 < 0) return 1;
  if (ffs_write_descriptors(ep0, has_mpsse ? "Single RS232-HS" : "FT232R USB UART") != 0) {
    fprintf(stderr, "fake-ft232h: descriptors refused: %s\n", strerror(errno));
    return 1;
  }
  struct endpoints endpoints = {
      .chip = &chip, .in = open_in(directory, "ep1", O_RDWR), .out = open_in(directory, "ep2", O_RDWR)};
  if (endpoints.in < 0 || endpoints.out < 0) return 1;
  fake_log_event("presenting bcdDevice 0x%04lx (%s MPSSE), receive buffer %lu bytes", bcd_device,
                 has_mpsse ? "with" : "without", buffer_bytes);
  pthread_t threads[3];
  if (pthread_create(&threads[0], NULL, chip_run_commands, &chip) != 0 ||
      pthread_create(&threads[1], NULL, serve_out, &endpoints) != 0 ||
      pthread_create(&threads[2], NULL, serve_in, &endpoints) != 0) {
    fprintf(stderr, "fake-ft232h: cannot start threads\n");
    return 1;
  }
  serve_control(ep0, &chip);
  return 1;
}
