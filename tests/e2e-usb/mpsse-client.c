/* Drives the fake FT232H from inside the emulated PC through the real
 * libftdi and the real kernel, as any MPSSE program would.
 *
 *   mpsse-client probe          every FTDI chip found: strings, type, and
 *                               whether an MPSSE answers the 0xAA sync
 *   mpsse-client run SERIAL STEPS
 *                               opens 0403:6014 by serial, syncs, sends the
 *                               steps' command stream, reads the high byte back
 *
 * A step per line: "set 0xVV [0xDD]" (0x82 value direction), "clock N"
 * (0x8E: N+1 bits), "clock8 N" (0x8F: (N+1)*8 bits), "divisor N" (0x86),
 * "div5 on|off" (0x8B/0x8A), "three on|off" (0x8C/0x8D), "purge" (send what
 * is queued, wait for the marks' replies, then purge the chip's receive
 * buffer), "mark" (0x83 0x87: a read of the high byte). A step after
 * "doomed" is sent, but the test expects the purge to drop it. Every line the host reads
 * starts with "CLIENT ". */
#include <ftdi.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char* const chip_names[] = {"AM", "BM", "2232C", "R", "2232H", "4232H", "232H", "230X"};

static const char* chip_name(enum ftdi_chip_type type) {
  return (unsigned)type < sizeof chip_names / sizeof chip_names[0] ? chip_names[type] : "unknown";
}

static double seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* libftdi returns 0 for a packet that held only the modem status, so a
 * reply is gathered until it is whole or the time is up. */
static int read_exactly(struct ftdi_context* ftdi, unsigned char* bytes, int wanted, double seconds) {
  int have = 0;
  double give_up = seconds_now() + seconds;
  while (have < wanted && seconds_now() < give_up) {
    int got = ftdi_read_data(ftdi, bytes + have, wanted - have);
    if (got < 0) return got;
    have += got;
  }
  return have;
}

/* Puts the chip in MPSSE mode and checks a bad command comes back as
 * 0xFA and itself, the way to know the command processor listens. */
static int sync_mpsse(struct ftdi_context* ftdi, double seconds) {
  unsigned char bad = 0xAA, reply[2] = {0, 0};
  if (ftdi_set_bitmode(ftdi, 0, BITMODE_RESET) < 0 || ftdi_set_bitmode(ftdi, 0, BITMODE_MPSSE) < 0 ||
      ftdi_tcioflush(ftdi) < 0 || ftdi_write_data(ftdi, &bad, 1) != 1) {
    return -1;
  }
  int got = read_exactly(ftdi, reply, 2, seconds);
  printf("CLIENT sync reply=%d bytes %02x %02x\n", got, reply[0], reply[1]);
  return got == 2 && reply[0] == 0xFA && reply[1] == 0xAA ? 0 : -1;
}

static int probe(void) {
  struct ftdi_context* ftdi = ftdi_new();
  struct ftdi_device_list* devices = NULL;
  int found = ftdi_usb_find_all(ftdi, &devices, 0, 0); /* libftdi's list of FTDI ids */
  printf("CLIENT found=%d\n", found);
  for (struct ftdi_device_list* d = devices; d != NULL; d = d->next) {
    char maker[64] = "", product[64] = "", serial[64] = "";
    ftdi_usb_get_strings(ftdi, d->dev, maker, sizeof maker, product, sizeof product, serial, sizeof serial);
    struct ftdi_context* chip = ftdi_new();
    if (ftdi_usb_open_dev(chip, d->dev) < 0) {
      printf("CLIENT open failed: %s\n", ftdi_get_error_string(chip));
    } else {
      printf("CLIENT chip type=%s maker=%s product=%s serial=%s max_packet=%u\n", chip_name(chip->type), maker, product,
             serial, chip->max_packet_size);
      printf("CLIENT mpsse=%s\n", sync_mpsse(chip, 1.0) == 0 ? "yes" : "no");
      ftdi_usb_close(chip);
    }
    ftdi_free(chip);
  }
  ftdi_list_free(&devices);
  ftdi_free(ftdi);
  return found > 0 ? 0 : 1;
}

struct stream {
  unsigned char bytes[1 << 16];
  int length;
  long total;
  int marks; /* high-byte reads asked for and not yet read */
};

static int send_stream(struct ftdi_context* ftdi, struct stream* s) {
  if (s->length > 0 && ftdi_write_data(ftdi, s->bytes, s->length) != s->length) return -1;
  s->total += s->length;
  s->length = 0;
  return 0;
}

static void add(struct stream* s, int count, unsigned a, unsigned b, unsigned c) {
  const unsigned char bytes[3] = {(unsigned char)a, (unsigned char)b, (unsigned char)c};
  memcpy(s->bytes + s->length, bytes, (size_t)count);
  s->length += count;
}

/* Sends what is queued, waits until the chip has answered every mark (so
 * it has worked through everything before the last one), then purges what
 * the chip has received and not yet processed. */
static int purge_after_marks(struct ftdi_context* ftdi, struct stream* s) {
  unsigned char levels[16];
  if (s->marks > (int)sizeof levels || send_stream(ftdi, s) != 0) return -1;
  int got = read_exactly(ftdi, levels, s->marks, 30.0);
  for (int i = 0; i < got; ++i) printf("CLIENT mark=0x%02x\n", levels[i]);
  if (got != s->marks) return -1;
  s->marks = 0;
  return ftdi_tcoflush(ftdi) == 0 ? 0 : -1;
}

/* Steps that are one command: the opcode ("on" picks the second) and how
 * the step's numbers follow it. */
enum layout { NO_NUMBER, BYTE, WORD_LOW_FIRST, VALUE_DIRECTION };
static const struct {
  const char* word;
  unsigned char opcode, opcode_on;
  enum layout layout;
} commands[] = {
    {"set", 0x82, 0x82, VALUE_DIRECTION},    {"clock", 0x8E, 0x8E, BYTE},     {"clock8", 0x8F, 0x8F, WORD_LOW_FIRST},
    {"divisor", 0x86, 0x86, WORD_LOW_FIRST}, {"div5", 0x8A, 0x8B, NO_NUMBER}, {"three", 0x8D, 0x8C, NO_NUMBER},
};

/* One step of the file into command bytes; -1 for a line it cannot read. */
static int add_step(struct ftdi_context* ftdi, struct stream* s, const char* line) {
  if (strncmp(line, "doomed ", 7) == 0) line += 7; /* sent all the same */
  char word[16] = "", option[8] = "";
  long a = 0, b = 0xFF;
  int numbers = sscanf(line, "%15s %li %li", word, &a, &b) - 1;
  if (numbers < 0) return 0; /* a blank line */
  sscanf(line, "%*s %7s", option);
  if (s->length > (int)sizeof s->bytes - 8 && send_stream(ftdi, s) != 0) return -1;
  if (strcmp(word, "purge") == 0) return purge_after_marks(ftdi, s);
  if (strcmp(word, "mark") == 0) {
    add(s, 2, 0x83, 0x87, 0);
    s->marks++;
    return 0;
  }
  for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
    if (strcmp(word, commands[i].word) != 0) continue;
    unsigned opcode = strcmp(option, "on") == 0 ? commands[i].opcode_on : commands[i].opcode;
    unsigned low = (unsigned)a & 0xFF, high = (unsigned)a >> 8 & 0xFF;
    switch (commands[i].layout) {
      case NO_NUMBER: add(s, 1, opcode, 0, 0); return 0;
      case BYTE: add(s, 2, opcode, low, 0); return numbers == 1 ? 0 : -1;
      case WORD_LOW_FIRST: add(s, 3, opcode, low, high); return numbers == 1 ? 0 : -1;
      case VALUE_DIRECTION: add(s, 3, opcode, low, (unsigned)b & 0xFF); return numbers >= 1 ? 0 : -1;
    }
  }
  return -1;
}

static int run(const char* serial, const char* steps_path) {
  struct ftdi_context* ftdi = ftdi_new();
  static struct stream stream;
  FILE* steps = fopen(steps_path, "r");
  if (steps == NULL) {
    perror(steps_path);
    return 1;
  }
  if (ftdi_usb_open_desc(ftdi, 0x0403, 0x6014, NULL, serial) < 0) {
    printf("CLIENT open failed: %s\n", ftdi_get_error_string(ftdi));
    return 1;
  }
  printf("CLIENT opened type=%s max_packet=%u\n", chip_name(ftdi->type), ftdi->max_packet_size);
  if (sync_mpsse(ftdi, 5.0) != 0) {
    printf("CLIENT no MPSSE answer\n");
    return 1;
  }
  char line[128];
  for (int number = 1; fgets(line, sizeof line, steps) != NULL; ++number) {
    if (add_step(ftdi, &stream, line) != 0) {
      printf("CLIENT step %d failed: %s", number, line);
      return 1;
    }
  }
  /* Read the high byte back: its reply proves the chip got through it all. */
  add(&stream, 2, 0x83, 0x87, 0);
  double started = seconds_now();
  if (send_stream(ftdi, &stream) != 0) {
    printf("CLIENT write failed: %s\n", ftdi_get_error_string(ftdi));
    return 1;
  }
  unsigned char level = 0;
  int got = read_exactly(ftdi, &level, 1, 30.0);
  printf("CLIENT sent=%ld bytes readback=%d 0x%02x after %.3f s\n", stream.total, got, level, seconds_now() - started);
  ftdi_set_bitmode(ftdi, 0, BITMODE_RESET);
  ftdi_usb_close(ftdi);
  ftdi_free(ftdi);
  fclose(steps);
  return got == 1 ? 0 : 1;
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (argc == 2 && strcmp(argv[1], "probe") == 0) return probe();
  if (argc == 4 && strcmp(argv[1], "run") == 0) return run(argv[2], argv[3]);
  fprintf(stderr, "usage: mpsse-client probe | mpsse-client run SERIAL STEPS\n");
  return 2;
}
