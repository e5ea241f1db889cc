/* The fake's command processor against the timings and replies of FTDI's
 * MPSSE application note: the fake judges other programs, so it is judged
 * here first. Exit status 0 when every case holds. */
#include <stdio.h>
#include <string.h>

#include "mpsse.h"

static int failures;

static void expect(int holds, const char* what) {
  if (!holds) {
    printf("FAIL %s\n", what);
    failures++;
  }
}

/* Runs a whole byte stream and returns the ticks it takes. */
static unsigned long long run(struct mpsse_state* state, const unsigned char* bytes, size_t length,
                              struct mpsse_effect* last) {
  unsigned long long ticks = 0;
  for (size_t at = 0; at < length;) {
    size_t command = mpsse_command_length(bytes + at, length - at);
    if (command == 0) return ~0ull;
    mpsse_execute(state, bytes + at, last);
    ticks += last->ticks;
    at += command;
  }
  return ticks;
}

static void clocked_waits(void) {
  /* TCK = 60 MHz / ((1 + divisor) * 2), or 12 MHz / ... with divide-by-5. */
  static const struct {
    const char* what;
    unsigned char bytes[12];
    size_t length;
    unsigned long long ticks;
  } cases[] = {
      {"0x8E 0 at 30 MHz: one bit, two ticks", {0x8A, 0x86, 0, 0, 0x8E, 0}, 6, 2},
      {"0x8E 7 at 30 MHz: eight bits", {0x8A, 0x86, 0, 0, 0x8E, 7}, 6, 16},
      {"0x8F 0 at 1 MHz: eight bits of 60 ticks", {0x8A, 0x86, 29, 0, 0x8F, 0, 0}, 7, 480},
      {"0x8F 0xFFFF at 30 MHz: 65536 bytes", {0x8A, 0x86, 0, 0, 0x8F, 0xFF, 0xFF}, 7, 65536ull * 8 * 2},
      {"divisor 0x1234 read low byte first", {0x8A, 0x86, 0x34, 0x12, 0x8E, 0}, 6, 0x1235ull * 2},
      {"divide-by-5 is the chip's default", {0x86, 0, 0, 0x8E, 0}, 5, 10},
      {"divide-by-5 on again", {0x8A, 0x8B, 0x86, 1, 0, 0x8E, 1}, 7, 2 * 2 * 5 * 2},
      {"three-phase: three half cycles a bit", {0x8A, 0x8C, 0x86, 0, 0, 0x8E, 3}, 7, 4 * 3},
      {"three-phase off", {0x8A, 0x8C, 0x8D, 0x86, 0, 0, 0x8E, 3}, 8, 4 * 2},
      {"levels and reads take no clock", {0x8A, 0x82, 1, 0xFF, 0x83, 0x80, 0, 0xFB, 0x81, 0x87}, 10, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct mpsse_state state;
    struct mpsse_effect last;
    mpsse_reset(&state);
    unsigned long long ticks = run(&state, cases[i].bytes, cases[i].length, &last);
    if (ticks != cases[i].ticks) printf("  %s: %llu ticks, not %llu\n", cases[i].what, ticks, cases[i].ticks);
    expect(ticks == cases[i].ticks, cases[i].what);
  }
}

static void levels_and_replies(void) {
  struct mpsse_state state;
  struct mpsse_effect effect;
  mpsse_reset(&state);
  const unsigned char set[] = {0x82, 0x0C, 0x0F};
  mpsse_execute(&state, set, &effect);
  expect(effect.high_set && effect.high_level == 0xFC, "0x82: inputs read high through the pull-ups");
  const unsigned char read_high[] = {0x83};
  mpsse_execute(&state, read_high, &effect);
  expect(effect.reply_length == 1 && effect.reply[0] == 0xFC && !effect.high_set, "0x83 answers the pins");
  const unsigned char bad[] = {0xAA};
  mpsse_execute(&state, bad, &effect);
  expect(effect.reply_length == 2 && effect.reply[0] == 0xFA && effect.reply[1] == 0xAA,
         "a bad command answers 0xFA and itself");
  const unsigned char immediate[] = {0x87};
  mpsse_execute(&state, immediate, &effect);
  expect(effect.send_now && effect.reply_length == 0, "0x87 sends at once");
}

static void incomplete_commands_wait(void) {
  static const struct {
    unsigned char bytes[3];
    size_t available, length;
  } cases[] = {{{0x82, 1}, 2, 0}, {{0x82, 1, 2}, 3, 3}, {{0x8F, 1}, 2, 0}, {{0x8E}, 1, 0}, {{0x8E, 1}, 2, 2},
               {{0x86}, 1, 0},    {{0x9E, 1}, 2, 0},    {{0x87}, 1, 1},    {{0xAA}, 1, 1}, {{0}, 0, 0}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    size_t length = mpsse_command_length(cases[i].bytes, cases[i].available);
    if (length != cases[i].length)
      printf("  command 0x%02x with %zu bytes: %zu\n", cases[i].bytes[0], cases[i].available, length);
    expect(length == cases[i].length, "a command waits for all its parameters");
  }
}

int main(void) {
  clocked_waits();
  levels_and_replies();
  incomplete_commands_wait();
  printf("%s\n", failures == 0 ? "all cases hold" : "some cases fail");
  return failures == 0 ? 0 : 1;
}
