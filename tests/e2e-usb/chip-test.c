/* The chip around the command processor: its settings across mode changes,
 * stalls, command cost, late arrivals, channel B's own state and waveform,
 * the routing of vendor requests, and the transfer holds. Commands arrive
 * at ticks the test names and run without waiting for real time, so
 * nothing here depends on how fast the machine is. Exit status 0 when
 * every case holds. */
#include <endian.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "chip.h"
#include "fake-log.h"
#include "ftdi-requests.h"
#include "transfer-hold.h"

static int failures;
static char directory[512];
static char waveform_path[600], waveform_b_path[600], events_path[600];

static void expect(int holds, const char* what) {
  if (!holds) {
    printf("FAIL %s\n", what);
    failures++;
  }
}

/* Fresh record files for one case. */
static void begin(const char* name, bool channel_b_file) {
  snprintf(waveform_path, sizeof waveform_path, "%s/%s.waveform", directory, name);
  snprintf(waveform_b_path, sizeof waveform_b_path, "%s/%s.waveform-b", directory, name);
  snprintf(events_path, sizeof events_path, "%s/%s.events", directory, name);
  if (fake_log_open(waveform_path, events_path) != 0 ||
      (channel_b_file && fake_log_open_channel_b(waveform_b_path) != 0)) {
    printf("cannot open the records in %s\n", directory);
    exit(2);
  }
}

/* The whole of a record file; an empty string when there is none. */
static char* slurp(const char* path) {
  static char empty[1];
  FILE* file = fopen(path, "r");
  if (file == NULL) return empty;
  static char text[65536];
  size_t length = fread(text, 1, sizeof text - 1, file);
  text[length] = '\0';
  fclose(file);
  return text;
}

static bool events_say(const char* words) { return strstr(slurp(events_path), words) != NULL; }

static void new_chip(struct chip* chip, const struct chip_options* options) {
  if (chip_init(chip, true, 4096) != 0) {
    printf("out of memory\n");
    exit(2);
  }
  chip_configure(chip, options);
}

static void free_chip(struct chip* chip) {
  free(chip->commands);
  free(chip->arrived);
}

static void run_all(struct chip* chip) {
  pthread_mutex_lock(&chip->lock);
  while (chip_run_next_locked(chip)) continue;
  pthread_mutex_unlock(&chip->lock);
}

static void arrive(struct chip* chip, const unsigned char* bytes, size_t length, uint64_t tick) {
  chip_receive_at(chip, bytes, length, tick);
  run_all(chip);
}

/* A waveform line as the fake writes it for a tick. */
static const char* line_at(char* buffer, size_t size, const char* lead, uint64_t tick, unsigned level) {
  snprintf(buffer, size, "%s%llu 0x%02x\n", lead, (unsigned long long)((tick * 50u + 1u) / 3u), level);
  return buffer;
}

/* What the host set before a bit-mode reset, and how long a one-bit wait
 * takes after it comes back into MPSSE (0: the chip stalls). A 0x82 sent
 * with the wait shows, on the waveform, when the wait ended. */
static void settings_across_a_reset(void) {
  static const struct {
    const char* what;
    bool dirty;
    unsigned char before[8];
    size_t length;
    uint64_t wait_ticks;
  } cases[] = {
      {"a clean chip forgets the host's settings", false, {0x8A, 0x86, 0x10, 0x00, 0x8C, 0x97}, 6, 10},
      {"a dirty chip keeps them", true, {0x8A, 0x86, 0x10, 0x00, 0x8C, 0x97}, 6, 17 * 3},
      {"a dirty chip keeps what the other program left", true, {0x97}, 1, 6 * 5 * 3},
      {"left adaptive clocking stalls the wait", true, {0x8A, 0x86, 0x00, 0x00, 0x8D}, 5, 0},
      {"cleaned up before the reset, it stays clean", true, {0x97, 0x8A, 0x86, 0, 0, 0x8D, 0x85}, 7, 2},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct chip chip;
    struct chip_options options = {.dirty = cases[i].dirty, .has_drive_only_zero = true};
    begin("reset", false);
    new_chip(&chip, &options);
    chip_set_bit_mode(&chip, 0x02, 0);
    arrive(&chip, cases[i].before, cases[i].length, 10);
    chip_set_bit_mode(&chip, 0x00, 0);
    chip_set_bit_mode(&chip, 0x02, 0);
    static const unsigned char wait_then_level[] = {0x8E, 0x00, 0x82, 0x01, 0xFF};
    arrive(&chip, wait_then_level, sizeof wait_then_level, 1000);
    fake_log_close();
    char expected[64] = "";
    if (cases[i].wait_ticks > 0) line_at(expected, sizeof expected, "", 1000 + cases[i].wait_ticks, 0x01);
    const char* waveform = slurp(waveform_path);
    if (strcmp(waveform, expected) != 0)
      printf("  %s: waveform \"%s\", not \"%s\"\n", cases[i].what, waveform, expected);
    expect(strcmp(waveform, expected) == 0, cases[i].what);
    expect(events_say("MPSSE settings kept from before") == cases[i].dirty,
           "only a dirty chip says what it kept on entering MPSSE");
    free_chip(&chip);
  }
}

/* Leaving MPSSE lets the pins go. A dirty chip, played strictly, shows it
 * on the read-pins request; the fake's default keeps answering with the
 * last MPSSE levels there, as it always has. Back in MPSSE, both read
 * their inputs high until the host drives them again. */
static void released_pins(void) {
  static const struct {
    const char* what;
    bool dirty;
    unsigned char read_pins_after_off;
  } cases[] = {
      {"default: read pins as MPSSE left them", false, 0x00},
      {"dirty: read pins released to the pull-ups", true, 0xFF},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct chip chip;
    struct chip_options options = {.dirty = cases[i].dirty, .has_drive_only_zero = true};
    begin("released", false);
    new_chip(&chip, &options);
    chip_set_bit_mode(&chip, 0x02, 0);
    static const unsigned char drive_low[] = {0x80, 0x00, 0xFF, 0x82, 0x00, 0xFF};
    arrive(&chip, drive_low, sizeof drive_low, 10);
    chip_set_bit_mode(&chip, 0x00, 0);
    unsigned char pins = chip_low_pins(&chip);
    chip_set_bit_mode(&chip, 0x02, 0);
    static const unsigned char read_both[] = {0x81, 0x83};
    arrive(&chip, read_both, sizeof read_both, 20);
    fake_log_close();
    expect(pins == cases[i].read_pins_after_off, cases[i].what);
    expect(chip.reply_count == 2 && chip.replies[0] == 0xFF && chip.replies[1] == 0xFF,
           "back in MPSSE, undriven pins read high");
    free_chip(&chip);
  }
}

/* Leaving MPSSE, or entering it afresh, ends the wait; the settings stay,
 * so a host that then turns adaptive clocking off gets the leftover clock. */
static void stall_for_ever(void) {
  for (int through_reset = 0; through_reset <= 1; ++through_reset) {
    struct chip chip;
    struct chip_options options = {.dirty = true, .has_drive_only_zero = true};
    char expected[64];
    begin("stall", false);
    new_chip(&chip, &options);
    chip_set_bit_mode(&chip, 0x02, 0);
    static const unsigned char stream[] = {0x82, 0x01, 0xFF, 0x8E, 0x00, 0x82, 0x02, 0xFF, 0x87};
    arrive(&chip, stream, sizeof stream, 100);
    expect(chip.count == 4 && !chip.send_now, "nothing after the stalled wait runs, not even 0x87");
    pthread_mutex_lock(&chip.lock);
    uint64_t start = 0;
    expect(!chip_next_start_locked(&chip, &start) && !chip_run_next_locked(&chip),
           "a stalled chip offers no next command although one is whole");
    pthread_mutex_unlock(&chip.lock);
    expect(strcmp(slurp(waveform_path), line_at(expected, sizeof expected, "", 100, 0x01)) == 0,
           "the level before the stall is recorded, none after it");
    expect(events_say("tick 100 command 0x8e: adaptive clocking: TCK waits for RTCK"),
           "the stall is logged at the tick it began");
    if (through_reset) {
      chip_set_bit_mode(&chip, 0x00, 0);
      expect(events_say("MPSSE off, while stalled waiting for RTCK"), "leaving MPSSE says the chip was stalled");
    }
    chip_set_bit_mode(&chip, 0x02, 0);
    static const unsigned char recovered[] = {0x97, 0x8E, 0x00, 0x82, 0x03, 0xFF};
    arrive(&chip, recovered, sizeof recovered, 200);
    fake_log_close();
    char both[128];
    line_at(both, sizeof both, "", 100, 0x01);
    strcat(both, line_at(expected, sizeof expected, "", 200 + 90, 0x03));
    expect(strcmp(slurp(waveform_path), both) == 0, through_reset
                                                        ? "after bit mode 0 then 2, and 0x97, the chip runs again"
                                                        : "bit mode 2 again, and 0x97, and the chip runs again");
    free_chip(&chip);
  }
}

/* Back-to-back level changes are as far apart as one command takes. */
static void command_cost(void) {
  static const struct {
    unsigned long long ns;
    uint64_t ticks;
  } cases[] = {{0, 0}, {17, 2}, {1000, 60}, {250000, 15000}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct chip chip;
    struct chip_options options = {.command_ticks = mpsse_ticks_covering_ns(cases[i].ns)};
    begin("cost", false);
    new_chip(&chip, &options);
    chip_set_bit_mode(&chip, 0x02, 0);
    static const unsigned char pair[] = {0x80, 0x00, 0xFB, 0x82, 0x01, 0xFF, 0x82, 0x02, 0xFF};
    arrive(&chip, pair, sizeof pair, 600);
    fake_log_close();
    char expected[128], second[64];
    line_at(expected, sizeof expected, "", 600 + cases[i].ticks, 0x01);
    strcat(expected, line_at(second, sizeof second, "", 600 + 2 * cases[i].ticks, 0x02));
    const char* waveform = slurp(waveform_path);
    if (strcmp(waveform, expected) != 0) printf("  %llu ns: waveform \"%s\"\n", cases[i].ns, waveform);
    expect(strcmp(waveform, expected) == 0, "each command takes the command cost");
    free_chip(&chip);
  }
}

/* Bytes that reach the chip late, as a held transfer's do: the chip runs
 * dry only when they come after it finished what it had. */
static void late_arrivals(void) {
  static const struct {
    const char* what;
    uint64_t arrival;
    const char* event; /* NULL: no ran-dry event */
    uint64_t level_tick;
  } cases[] = {
      {"fed ahead: no idle", 1010, NULL, 1016},
      {"fed just in time: no idle", 1016, NULL, 1016},
      {"held past the end of the wait: idle reported", 5000, "chip ran dry: idle from tick 1016 to 5000", 5000},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct chip chip;
    struct chip_options options = {0};
    begin("late", false);
    new_chip(&chip, &options);
    chip_set_bit_mode(&chip, 0x02, 0);
    static const unsigned char wait[] = {0x8A, 0x86, 0x00, 0x00, 0x8F, 0x00, 0x00}; /* 8 bits at 30 MHz */
    static const unsigned char level[] = {0x82, 0x01, 0xFF};
    chip_receive_at(&chip, wait, sizeof wait, 1000);
    chip_receive_at(&chip, level, sizeof level, cases[i].arrival);
    run_all(&chip);
    fake_log_close();
    char expected[64];
    line_at(expected, sizeof expected, "", cases[i].level_tick, 0x01);
    expect(strcmp(slurp(waveform_path), expected) == 0, cases[i].what);
    expect(cases[i].event != NULL ? events_say(cases[i].event) : !events_say("chip ran dry"), cases[i].what);
    free_chip(&chip);
  }
}

/* Two channels, each with its own state; their levels are told apart. */
static void channel_b(void) {
  for (int own_file = 0; own_file <= 1; ++own_file) {
    struct chip a, b;
    struct chip_options options_a = {.channel = 0, .name = "channel A: "};
    struct chip_options options_b = {.channel = 1, .name = "channel B: "};
    begin("channels", own_file == 1);
    new_chip(&a, &options_a);
    new_chip(&b, &options_b);
    chip_set_bit_mode(&b, 0x02, 0);
    static const unsigned char level_b[] = {0x8A, 0x82, 0x5A, 0xFF, 0x8E, 0x00, 0x82, 0x0F, 0xFF};
    arrive(&a, level_b, sizeof level_b, 50); /* channel A is not in MPSSE: ignored */
    arrive(&b, level_b, sizeof level_b, 50);
    chip_set_bit_mode(&a, 0x02, 0);
    static const unsigned char level_a[] = {0x82, 0x33, 0xFF};
    arrive(&a, level_a, sizeof level_a, 70);
    fake_log_close();
    char a_line[64], b_first[64], b_second[64], together[256];
    line_at(a_line, sizeof a_line, "", 70, 0x33);
    if (own_file) {
      line_at(b_first, sizeof b_first, "", 50, 0x5A);
      strcat(b_first, line_at(b_second, sizeof b_second, "", 52, 0x0F));
      expect(strcmp(slurp(waveform_path), a_line) == 0, "with -W, the first waveform holds channel A alone");
      expect(strcmp(slurp(waveform_b_path), b_first) == 0, "with -W, channel B's levels in their own file, same form");
    } else {
      line_at(together, sizeof together, "B ", 50, 0x5A);
      strcat(together, line_at(b_second, sizeof b_second, "B ", 52, 0x0F));
      strcat(together, a_line);
      expect(strcmp(slurp(waveform_path), together) == 0, "without -W, channel B's lines are led by \"B \"");
    }
    expect(events_say("channel B: bit mode 0x02: MPSSE on") && events_say("channel A: 9 bytes outside MPSSE mode"),
           "each channel's events carry its name");
    expect(a.mpsse.divide_by_5 && !b.mpsse.divide_by_5, "channel B's 0x8A leaves channel A's clock alone");
    free_chip(&a);
    free_chip(&b);
  }
}

/* With a dirty start the log names the pins that drive-only-zero leaves to
 * the pull-ups; the waveform reads the same as when driven. */
static void undriven_pins(void) {
  static const struct {
    const char* what;
    bool dirty, has_drive_only_zero;
    int channel;
    unsigned char bytes[6];
    size_t length;
    const char* event; /* NULL: no such event */
    unsigned level;
  } cases[] = {
      {"dirty FT232H: ones on ACBUS undriven",
       true,
       true,
       0,
       {0x82, 0xF0, 0xFF},
       3,
       "drive-only-zero leaves ADBUS 0x00 ACBUS 0xf0 undriven",
       0xF0},
      {"dirty FT2232H channel B: no 0x9E left on", true, false, 1, {0x82, 0xF0, 0xFF}, 3, NULL, 0xF0},
      {"dirty FT2232H channel B: the host's own 0x9E",
       true,
       false,
       1,
       {0x9E, 0x00, 0x81, 0x82, 0xFF, 0xFF},
       6,
       "drive-only-zero leaves BDBUS 0x00 BCBUS 0x81 undriven",
       0xFF},
      {"a clean chip logs nothing of it", false, true, 0, {0x9E, 0x00, 0xFF, 0x82, 0xFF, 0xFF}, 6, NULL, 0xFF},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct chip chip;
    struct chip_options options = {
        .channel = cases[i].channel, .dirty = cases[i].dirty, .has_drive_only_zero = cases[i].has_drive_only_zero};
    begin("undriven", true);
    new_chip(&chip, &options);
    chip_set_bit_mode(&chip, 0x02, 0);
    arrive(&chip, cases[i].bytes, cases[i].length, 30);
    fake_log_close();
    char expected[64];
    line_at(expected, sizeof expected, "", 30, cases[i].level);
    const char* waveform = slurp(cases[i].channel == 1 ? waveform_b_path : waveform_path);
    expect(strcmp(waveform, expected) == 0, cases[i].what);
    expect(cases[i].event != NULL ? events_say(cases[i].event) : !events_say("undriven"), cases[i].what);
    free_chip(&chip);
  }
}

/* With no new option, the records read exactly as they always have. */
static void defaults_unchanged(void) {
  struct chip chip;
  struct chip_options options = {0};
  begin("defaults", false);
  new_chip(&chip, &options);
  chip_set_bit_mode(&chip, 0x02, 0);
  static const unsigned char stream[] = {0x8A, 0x96, 0x8E, 0x00, 0x82, 0x01, 0xFF, 0x9E, 0x00, 0xFF, 0x82, 0xFF, 0xFF};
  arrive(&chip, stream, sizeof stream, 60);
  chip_set_bit_mode(&chip, 0x00, 0);
  fake_log_close();
  expect(strcmp(slurp(waveform_path), "1033 0x01\n1033 0xff\n") == 0, "default waveform lines: t_ns 0xNN");
  expect(events_say("ms: bit mode 0x02: MPSSE on, chip clock starts at tick 0\n"), "default mode line, no prefix");
  expect(events_say("command 0x96: adaptive clocking on: RTCK taken to follow TCK"), "default adaptive clocking note");
  expect(events_say("; ACBUS0-7 released to the pull-ups\n"), "default release line");
  expect(!events_say("undriven") && !events_say("kept") && !events_say("stall"), "no new events by default");
  free_chip(&chip);
}

static void sessions(void) {
  struct chip chip;
  struct chip_options options = {0};
  begin("sessions", false);
  new_chip(&chip, &options);
  uint64_t seen[5];
  seen[0] = chip_mpsse_session(&chip);
  chip_set_bit_mode(&chip, 0x02, 0);
  seen[1] = chip_mpsse_session(&chip);
  chip_set_bit_mode(&chip, 0x00, 0);
  seen[2] = chip_mpsse_session(&chip);
  chip_set_bit_mode(&chip, 0x02, 0);
  seen[3] = chip_mpsse_session(&chip);
  chip_set_bit_mode(&chip, 0x01, 0);
  seen[4] = chip_mpsse_session(&chip);
  fake_log_close();
  expect(seen[0] == 0 && seen[1] == 1 && seen[2] == 0 && seen[3] == 2 && seen[4] == 0,
         "MPSSE sessions count from 1, 0 while MPSSE is off");
  free_chip(&chip);
}

/* Leaving MPSSE (an unplug) says whether the chip was still at work: a
 * whole command that has arrived and not yet run counts, though the
 * processor has not woken for it, as a loaded machine's may not have. */
static void leaving_mid_run(void) {
  static const unsigned char level_and_wait[] = {0x82, 0x01, 0xFF, 0x8F, 0xFF, 0xFF};
  static const struct {
    const char* name;
    size_t arrived; /* bytes of level_and_wait that came, none run */
    const char* says;
  } cases[] = {
      {"nothing came: idle", 0, "MPSSE off, idle"},
      {"half a command came: idle", 2, "MPSSE off, idle"},
      {"commands came, none run yet: busy", sizeof level_and_wait, "MPSSE off, while still busy"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct chip chip;
    struct chip_options options = {0};
    begin("leaving", false);
    new_chip(&chip, &options);
    chip_set_bit_mode(&chip, 0x02, 0);
    chip_receive_at(&chip, level_and_wait, cases[i].arrived, 0);
    chip_set_bit_mode(&chip, 0x00, 0);
    fake_log_close();
    expect(events_say(cases[i].says), cases[i].name);
    free_chip(&chip);
  }
}

static void request_routing(void) {
  static const struct {
    unsigned char request;
    unsigned short index;
    size_t chips;
    int channel;
  } cases[] = {
      {0x0B, 0x0001, 1, 0}, {0x0B, 0x0002, 1, 0},  {0x0B, 0x0000, 2, 0}, {0x0B, 0x0001, 2, 0},
      {0x0B, 0x0002, 2, 1}, {0x0B, 0x0003, 2, -1}, {0x03, 0x0202, 2, 1}, {0x03, 0x0201, 2, 0},
      {0x09, 0x0002, 2, 1}, {0x90, 0x0002, 2, 0},  {0x90, 0x0003, 2, 0}, {0x05, 0x0002, 2, 1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    int channel = ftdi_channel_of(cases[i].request, cases[i].index, cases[i].chips);
    if (channel != cases[i].channel)
      printf("  request 0x%02x index 0x%04x with %zu channels: %d\n", cases[i].request, cases[i].index, cases[i].chips,
             channel);
    expect(channel == cases[i].channel, "a request goes to the channel in its wIndex");
  }

  /* Through the request handler itself, /dev/null standing in for ep0. */
  int ep0 = open("/dev/null", O_RDWR);
  struct chip a, b;
  struct chip_options options_a = {.channel = 0, .name = "channel A: "};
  struct chip_options options_b = {.channel = 1, .name = "channel B: "};
  begin("routing", false);
  new_chip(&a, &options_a);
  new_chip(&b, &options_b);
  struct chip* chips[2] = {&a, &b};
  struct usb_ctrlrequest latency_b = {
      .bRequestType = 0x40, .bRequest = 0x09, .wValue = htole16(5), .wIndex = htole16(2)};
  struct usb_ctrlrequest mpsse_b = {
      .bRequestType = 0x40, .bRequest = 0x0B, .wValue = htole16(0x0200), .wIndex = htole16(2)};
  struct usb_ctrlrequest mpsse_c = {
      .bRequestType = 0x40, .bRequest = 0x0B, .wValue = htole16(0x0200), .wIndex = htole16(3)};
  ftdi_answer_request(ep0, chips, 2, &latency_b);
  ftdi_answer_request(ep0, chips, 2, &mpsse_b);
  ftdi_answer_request(ep0, chips, 2, &mpsse_c);
  expect(chip_latency(&b) == 5 && chip_latency(&a) == 16, "channel B's latency timer is its own");
  expect(b.mpsse_on && !a.mpsse_on, "index 2 switches channel B into MPSSE, and only it");
  ftdi_answer_request(ep0, chips, 1, &mpsse_b);
  expect(a.mpsse_on, "a one-channel chip takes every index as its own, as before");
  fake_log_close();
  expect(events_say("for channel 3, which this chip does not have: stalled"), "a request for channel C is stalled");
  close(ep0);
  free_chip(&a);
  free_chip(&b);
}

static void transfer_holds(void) {
  static const struct {
    const char* text;
    bool valid;
    int channel;
    unsigned long transfer, milliseconds;
  } cases[] = {
      {"3:20", true, 0, 3, 20},
      {"A:1:0", true, 0, 1, 0},
      {"B:12:600000", true, 1, 12, 600000},
      {"0:20", false, 0, 0, 0},
      {"3:600001", false, 0, 0, 0},
      {"3", false, 0, 0, 0},
      {"3:", false, 0, 0, 0},
      {":20", false, 0, 0, 0},
      {"C:3:20", false, 0, 0, 0},
      {"3:20:1", false, 0, 0, 0},
      {"-3:20", false, 0, 0, 0},
      {"3:2x", false, 0, 0, 0},
      {"99999999999999999999999:1", false, 0, 0, 0},
      {"b:3:20", false, 0, 0, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct transfer_hold hold = {.channel = -1};
    bool valid = transfer_hold_parse(cases[i].text, &hold);
    bool right =
        valid == cases[i].valid && (!valid || (hold.channel == cases[i].channel && hold.transfer == cases[i].transfer &&
                                               hold.milliseconds == cases[i].milliseconds));
    if (!right) printf("  \"%s\": %s\n", cases[i].text, valid ? "taken" : "refused");
    expect(right, "a hold reads [A:|B:]K:MS and nothing else");
  }

  static const struct transfer_hold holds[] = {{0, 3, 20}, {1, 3, 70}, {0, 3, 50}, {0, 5, 10}};
  static const struct {
    int channel;
    unsigned long transfer, milliseconds;
  } lookups[] = {{0, 3, 50}, {1, 3, 70}, {0, 5, 10}, {1, 5, 0}, {0, 4, 0}, {0, 1, 0}};
  for (size_t i = 0; i < sizeof lookups / sizeof lookups[0]; ++i) {
    unsigned long milliseconds = transfer_hold_ms(holds, 4, lookups[i].channel, lookups[i].transfer);
    if (milliseconds != lookups[i].milliseconds)
      printf("  channel %d transfer %lu: %lu ms\n", lookups[i].channel, lookups[i].transfer, milliseconds);
    expect(milliseconds == lookups[i].milliseconds, "a transfer is held the longest of the holds naming it");
  }
}

int main(void) {
  const char* base = getenv("TMPDIR");
  snprintf(directory, sizeof directory, "%s/fake-chip-test-XXXXXX", base != NULL && base[0] != '\0' ? base : "/tmp");
  if (mkdtemp(directory) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  settings_across_a_reset();
  released_pins();
  stall_for_ever();
  command_cost();
  late_arrivals();
  channel_b();
  undriven_pins();
  defaults_unchanged();
  sessions();
  leaving_mid_run();
  request_routing();
  transfer_holds();
  printf("%s\n", failures == 0 ? "all cases hold" : "some cases fail");
  return failures == 0 ? 0 : 1;
}
