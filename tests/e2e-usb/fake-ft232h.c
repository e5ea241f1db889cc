/* A fake FTDI FT232H for an emulated PC: a FunctionFS function of a USB
 * gadget on dummy_udc, so the real kernel and the real libftdi on the host
 * side see a chip. It runs the MPSSE command stream on its own virtual
 * 60 MHz clock and records the exact levels ACBUS0-7 would take, with their
 * times, whatever the host's timing.
 *
 *   fake-ft232h FFS_DIR [-w WAVEFORM] [-e EVENTS] [-d BCD_DEVICE] [-b BUFFER_BYTES]
 *                       [-W WAVEFORM_B] [--channels 1|2] [--dirty] [--command-ns N]
 *                       [--hold-transfer [A:|B:]K:MS]... [--held-low MASK]
 *                       [--held-low-while MASK:FROM_MS:TO_MS]
 *
 * FFS_DIR is where the function's FunctionFS is mounted. BCD_DEVICE says
 * which chip the gadget presents (0x0900 FT232H, 0x0700 FT2232H, 0x0600
 * FT232R): only the H series gets an MPSSE. README.md tells what each of
 * the other options lets a test catch. */
#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "chip.h"
#include "fake-log.h"
#include "ffs-descriptors.h"
#include "ftdi-requests.h"
#include "transfer-hold.h"

#define MOST_HOLDS 16u
#define LONGEST_COMMAND_NS 1000000000000ull /* a thousand seconds */

struct endpoints {
  struct chip* chip;
  int in;  /* bulk IN: replies to the host (0x81 on channel A) */
  int out; /* bulk OUT: commands from the host (0x02 on channel A) */
  const struct transfer_hold* holds;
  size_t hold_count;
  uint8_t buffer[16384];
};

/* A real chip and libftdi work in whole packets: the size the host chose
 * when it enumerated us (512 at high speed, 64 at full speed). */
static size_t max_packet(int endpoint) {
  struct usb_endpoint_descriptor descriptor;
  if (ioctl(endpoint, FUNCTIONFS_ENDPOINT_DESC, &descriptor) != 0) return 512;
  size_t size = le16toh(descriptor.wMaxPacketSize) & 0x7FFu;
  return size >= 8 && size <= 512 ? size : 512;
}

static void sleep_ms(unsigned long milliseconds) {
  struct timespec left = {.tv_sec = (time_t)(milliseconds / 1000u), .tv_nsec = (long)(milliseconds % 1000u) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) continue;
}

/* Transfers count from 1 at each MPSSE switch-on. One named by a hold is
 * not taken from the host for that long: the host's transfer stays pending,
 * as when the host itself sends it late, so the chip sees none of its bytes
 * and nothing behind it gets through meanwhile. Returns the transfer's
 * number where it was held, else 0. */
static unsigned long hold_if_asked(struct endpoints* endpoints, uint64_t session, unsigned long transfers) {
  if (endpoints->hold_count == 0) return 0;
  uint64_t now = chip_mpsse_session(endpoints->chip);
  if (now == 0) return 0;
  unsigned long next = (now == session ? transfers : 0) + 1;
  unsigned long milliseconds =
      transfer_hold_ms(endpoints->holds, endpoints->hold_count, endpoints->chip->channel, next);
  if (milliseconds == 0) return 0;
  chip_event(endpoints->chip, "bulk OUT transfer %lu of this MPSSE session held back for %lu ms before it is taken",
             next, milliseconds);
  sleep_ms(milliseconds);
  return next;
}

static void* serve_out(void* argument) {
  struct endpoints* endpoints = argument;
  uint64_t session = 0;
  unsigned long transfers = 0;
  for (;;) {
    size_t room = chip_wait_for_room(endpoints->chip);
    size_t want = room < sizeof endpoints->buffer ? room - room % 512u : sizeof endpoints->buffer;
    unsigned long held = hold_if_asked(endpoints, session, transfers);
    ssize_t got = read(endpoints->out, endpoints->buffer, want);
    if (got < 0) {
      /* The host went away (unbound, disabled): wait for it to come back. */
      fake_log_event("bulk OUT: %s", strerror(errno));
      usleep(20000);
      continue;
    }
    uint64_t now = chip_mpsse_session(endpoints->chip);
    if (got > 0 && now != 0) {
      if (now != session) {
        session = now;
        transfers = 0;
      }
      ++transfers;
    }
    uint64_t tick = chip_receive(endpoints->chip, endpoints->buffer, (size_t)got);
    if (held)
      chip_event(endpoints->chip, "held bulk OUT transfer %lu (%zd bytes) reached the chip at tick %llu", held, got,
                 (unsigned long long)tick);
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

/* The UDC may not give the numbers asked for (dummy_udc has no bulk IN 3
 * or OUT 4): say which the host was given, since FTDI's drivers expect
 * 0x81/0x02 and 0x83/0x04. */
static void log_endpoint_addresses(const struct endpoints* channels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    struct usb_endpoint_descriptor in, out;
    if (ioctl(channels[i].in, FUNCTIONFS_ENDPOINT_DESC, &in) != 0 ||
        ioctl(channels[i].out, FUNCTIONFS_ENDPOINT_DESC, &out) != 0)
      continue;
    chip_event(channels[i].chip, "endpoints as the host sees them: IN 0x%02x, OUT 0x%02x (FTDI's: %s)",
               in.bEndpointAddress, out.bEndpointAddress, i == 0 ? "0x81, 0x02" : "0x83, 0x04");
  }
}

/* Endpoint 0: FunctionFS's events, and the vendor requests among them. */
static void serve_control(int ep0, struct chip* const* chips, const struct endpoints* channels, size_t count) {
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
        ftdi_answer_request(ep0, chips, count, &events[i].u.setup);
        continue;
      }
      fake_log_event("gadget event: %s", event_name(events[i].type));
      if (events[i].type == FUNCTIONFS_ENABLE && count > 1) log_endpoint_addresses(channels, count);
      if (events[i].type == FUNCTIONFS_DISABLE || events[i].type == FUNCTIONFS_UNBIND) {
        /* Unplugged: the chip loses power, its mode and both buffers. */
        for (size_t c = 0; c < count; ++c) {
          chip_set_bit_mode(chips[c], 0x00, 0x00);
          chip_purge(chips[c], true, true);
        }
      }
    }
  }
}

static void usage(void) {
  fprintf(stderr,
          "usage: fake-ft232h FFS_DIR [-w WAVEFORM] [-e EVENTS] [-d BCD_DEVICE] [-b BUFFER_BYTES]\n"
          "                   [-W WAVEFORM_B] [--channels 1|2] [--dirty] [--command-ns N]\n"
          "                   [--hold-transfer [A:|B:]K:MS]... [--held-low MASK]\n"
          "                   [--held-low-while MASK:FROM_MS:TO_MS]\n");
}

enum { OPTION_CHANNELS = 256, OPTION_DIRTY, OPTION_COMMAND_NS, OPTION_HOLD, OPTION_HELD_LOW, OPTION_HELD_LOW_WHILE };

int main(int argc, char** argv) {
  static const struct option long_options[] = {
      {"channels", required_argument, NULL, OPTION_CHANNELS},
      {"dirty", no_argument, NULL, OPTION_DIRTY},
      {"command-ns", required_argument, NULL, OPTION_COMMAND_NS},
      {"hold-transfer", required_argument, NULL, OPTION_HOLD},
      {"held-low", required_argument, NULL, OPTION_HELD_LOW},
      {"held-low-while", required_argument, NULL, OPTION_HELD_LOW_WHILE},
      {NULL, 0, NULL, 0},
  };
  const char *waveform = "-", *events = "-", *waveform_b = NULL;
  unsigned long bcd_device = 0x0900, buffer_bytes = 65536, channels = 1;
  unsigned long long command_ns = 0;
  unsigned long held_low = 0, held_low_while = 0, held_from_ms = 0, held_to_ms = 0;
  bool buffer_given = false, dirty = false;
  struct transfer_hold holds[MOST_HOLDS];
  size_t hold_count = 0;
  char* end = NULL;
  int option;
  while ((option = getopt_long(argc, argv, "w:e:d:b:W:", long_options, NULL)) != -1) {
    switch (option) {
      case 'w': waveform = optarg; break;
      case 'e': events = optarg; break;
      case 'd': bcd_device = strtoul(optarg, NULL, 0); break;
      case 'b':
        buffer_bytes = strtoul(optarg, NULL, 0);
        buffer_given = true;
        break;
      case 'W': waveform_b = optarg; break;
      case OPTION_CHANNELS:
        channels = strtoul(optarg, &end, 10);
        if (*end != '\0' || (channels != 1 && channels != 2)) {
          fprintf(stderr, "fake-ft232h: --channels takes 1 or 2\n");
          return 2;
        }
        break;
      case OPTION_DIRTY: dirty = true; break;
      case OPTION_COMMAND_NS:
        errno = 0;
        command_ns = strtoull(optarg, &end, 10);
        if (optarg[0] < '0' || optarg[0] > '9' || *end != '\0' || errno != 0 || command_ns > LONGEST_COMMAND_NS) {
          fprintf(stderr, "fake-ft232h: --command-ns takes nanoseconds, 0 to %llu\n", LONGEST_COMMAND_NS);
          return 2;
        }
        break;
      case OPTION_HELD_LOW:
        errno = 0;
        held_low = strtoul(optarg, &end, 16);
        if (optarg[0] == '\0' || *end != '\0' || errno != 0 || held_low > 0xFF) {
          fprintf(stderr, "fake-ft232h: --held-low takes a mask of ACBUS pins, 0x00 to 0xff\n");
          return 2;
        }
        break;
      case OPTION_HELD_LOW_WHILE: {
        int read = 0;
        if (sscanf(optarg, "%lx:%lu:%lu%n", &held_low_while, &held_from_ms, &held_to_ms, &read) != 3 ||
            optarg[read] != '\0' || held_low_while > 0xFF || held_from_ms >= held_to_ms) {
          fprintf(stderr,
                  "fake-ft232h: --held-low-while takes MASK:FROM_MS:TO_MS, a mask of ACBUS pins and two "
                  "times since MPSSE went on, the first the earlier\n");
          return 2;
        }
        break;
      }
      case OPTION_HOLD:
        if (hold_count == MOST_HOLDS || !transfer_hold_parse(optarg, &holds[hold_count])) {
          fprintf(stderr, "fake-ft232h: --hold-transfer takes [A:|B:]K:MS (K from 1, MS up to %lu), %u at most\n",
                  TRANSFER_HOLD_LONGEST_MS, MOST_HOLDS);
          return 2;
        }
        hold_count++;
        break;
      default: usage(); return 2;
    }
  }
  if (!buffer_given && channels == 2) buffer_bytes = 4096; /* each FT2232H channel's receive buffer */
  if (optind + 1 != argc || buffer_bytes < 512) {
    fprintf(stderr, "fake-ft232h: one FunctionFS directory and a buffer of at least 512 bytes\n");
    return 2;
  }
  if (channels == 2 && bcd_device != 0x0700) {
    fprintf(stderr, "fake-ft232h: --channels 2 needs the FT2232H (-d 0x0700)\n");
    return 2;
  }
  for (size_t i = 0; i < hold_count; ++i) {
    if (holds[i].channel >= (int)channels) {
      fprintf(stderr, "fake-ft232h: a hold on channel B needs --channels 2\n");
      return 2;
    }
  }
  if (waveform_b != NULL && channels != 2) {
    fprintf(stderr, "fake-ft232h: -W is channel B's waveform and needs --channels 2\n");
    return 2;
  }
  const char* directory = argv[optind];
  if (fake_log_open(waveform, events) != 0 || (waveform_b != NULL && fake_log_open_channel_b(waveform_b) != 0)) {
    perror("fake-ft232h: log");
    return 1;
  }
  /* Only the H series (FT2232H 0x0700, FT4232H 0x0800, FT232H 0x0900) has
   * the MPSSE with clocked waits that this fake models. */
  bool has_mpsse = bcd_device == 0x0700 || bcd_device == 0x0800 || bcd_device == 0x0900;
  static struct chip chip_a, chip_b;
  struct chip* chips[2] = {&chip_a, &chip_b};
  for (size_t c = 0; c < channels; ++c) {
    struct chip_options options = {
        .channel = (int)c,
        .name = channels == 2 ? (c == 0 ? "channel A: " : "channel B: ") : "",
        .dirty = dirty,
        .has_drive_only_zero = bcd_device == 0x0900, /* 0x9E is the FT232H's alone */
        .command_ticks = mpsse_ticks_covering_ns(command_ns),
        .high_held_low = (uint8_t)held_low,
        .high_held_low_while = (uint8_t)held_low_while,
        .held_from_tick = (uint64_t)held_from_ms * (MPSSE_TICK_HZ / 1000),
        .held_to_tick = (uint64_t)held_to_ms * (MPSSE_TICK_HZ / 1000),
    };
    if (chip_init(chips[c], has_mpsse, buffer_bytes) != 0) {
      fprintf(stderr, "fake-ft232h: out of memory\n");
      return 1;
    }
    chip_configure(chips[c], &options);
  }
  int ep0 = open_in(directory, "ep0", O_RDWR);
  if (ep0 < 0) return 1;
  const char* name = channels == 2 ? "Dual RS232-HS" : has_mpsse ? "Single RS232-HS" : "FT232R USB UART";
  int written = ffs_write_descriptors(ep0, name, channels);
  if (written != 0) {
    fprintf(stderr, "fake-ft232h: descriptors refused: %s\n", strerror(errno));
    return 1;
  }
  static struct endpoints served[2];
  static const char* const files[2][2] = {{"ep1", "ep2"}, {"ep3", "ep4"}};
  for (size_t c = 0; c < channels; ++c) {
    served[c].chip = chips[c];
    served[c].in = open_in(directory, files[c][0], O_RDWR);
    served[c].out = open_in(directory, files[c][1], O_RDWR);
    served[c].holds = holds;
    served[c].hold_count = hold_count;
    if (served[c].in < 0 || served[c].out < 0) return 1;
  }
  fake_log_event("presenting bcdDevice 0x%04lx (%s MPSSE), receive buffer %lu bytes", bcd_device,
                 has_mpsse ? "with" : "without", buffer_bytes);
  if (channels == 2) fake_log_event("both FT2232H channels served, each with its own receive buffer and clock");
  if (dirty)
    fake_log_event("dirty start: the MPSSE holds what another program left, and keeps its settings across modes");
  if (held_low != 0) fake_log_event("high-byte pins 0x%02lx are held low by a fault on the board", held_low);
  if (held_low_while != 0)
    fake_log_event("high-byte pins 0x%02lx are held low by a fault from %lu ms to %lu ms after MPSSE goes on",
                   held_low_while, held_from_ms, held_to_ms);
  if (command_ns > 0)
    fake_log_event("every MPSSE command takes at least %llu ns (%llu ticks)", command_ns,
                   (unsigned long long)mpsse_ticks_covering_ns(command_ns));
  for (size_t i = 0; i < hold_count; ++i)
    chip_event(chips[holds[i].channel], "bulk OUT transfer %lu of each MPSSE session will be held %lu ms",
               holds[i].transfer, holds[i].milliseconds);
  for (size_t c = 0; c < channels; ++c) {
    pthread_t threads[3];
    if (pthread_create(&threads[0], NULL, chip_run_commands, chips[c]) != 0 ||
        pthread_create(&threads[1], NULL, serve_out, &served[c]) != 0 ||
        pthread_create(&threads[2], NULL, serve_in, &served[c]) != 0) {
      fprintf(stderr, "fake-ft232h: cannot start threads\n");
      return 1;
    }
  }
  serve_control(ep0, chips, served, channels);
  return 1;
}
