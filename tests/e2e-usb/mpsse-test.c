/* The fake's command processor against the timings and replies of FTDI's
 * MPSSE application note: the fake judges other programs, so it is judged
 * here first. Exit status 0 when every case holds. */
#include <stdbool.h>
#include <stdio.h>
#include <string.h>

#include "mpsse.h"

/* Plays short, hand-written command streams into the command processor of mpsse.c and compares
   ticks, replies, pin levels and stall positions with values worked out by hand. The case
   functions that execute commands first set up their own chip state, with mpsse_reset or
   mpsse_left_dirty, then go through run, run_as or a direct mpsse_execute call. The outcome of a
   check goes to expect, which counts misses in this shared counter. A miss stops nothing, so one
   run lists every case that fails, and main turns the counter into the exit status at the end. */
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
  /* The step is taken inside the loop because commands are one to three bytes long and only
     mpsse_command_length knows where the next one starts. */
  for (size_t at = 0; at < length;) {
    size_t command = mpsse_command_length(bytes + at, length - at);
    /* Length 0 means the stream ends in the middle of a command. Without this return the offset
       would stop moving and the loop would never end. The all-ones value matches no expected tick
       count in the tables, so a mistyped stream shows up as a failed case there. */
    if (command == 0) return ~0ull;
    /* The effect is cleared at the start of each command, so after the loop the caller sees what
       the last command did and nothing of those before it. */
    mpsse_execute(state, bytes + at, last);
    ticks += last->ticks;
    at += command;
  }
  return ticks;
}

/* The same under a model; a stall ends the stream there, and *stalled_at
 * says after how many bytes (the stream's length when nothing stalled). */
static unsigned long long run_as(const struct mpsse_model* model, struct mpsse_state* state, const unsigned char* bytes,
                                 size_t length, size_t* stalled_at) {
  unsigned long long ticks = 0;
  struct mpsse_effect effect;
  *stalled_at = length;
  for (size_t at = 0; at < length;) {
    size_t command = mpsse_command_length(bytes + at, length - at);
    if (command == 0) return ~0ull;
    mpsse_execute_as(model, state, bytes + at, &effect);
    /* Checked before anything is added or advanced, so the result holds the ticks of the commands
       that did finish, and the reported offset is the first byte of the command that hangs. */
    if (effect.stalled) {
      *stalled_at = at;
      return ticks;
    }
    ticks += effect.ticks;
    at += command;
  }
  return ticks;
}

/* Checks the bit-time arithmetic from the reset state, which is divisor 0 with divide-by-5 on. For
   the 1 MHz row, 0x8A drops the factor of 5 and divisor 29 gives a half cycle of 30 ticks, so a
   bit takes 60 and the eight bits of 0x8F 0 take 480. */
static void clocked_waits(void) {
  /* TCK = 60 MHz / ((1 + divisor) * 2), or 12 MHz / ... with divide-by-5. */
  static const struct {
    const char* what;
    unsigned char bytes[12];
    /* Has to be given by hand: the unused tail of the array is zero, and zero is also a valid
       parameter byte, so the end cannot be found from the data. */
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
    /* A fresh chip for each row, otherwise a divisor or three-phase setting from one row would
       change the ticks of the next. */
    mpsse_reset(&state);
    unsigned long long ticks = run(&state, cases[i].bytes, cases[i].length, &last);
    /* Prints the two numbers here because expect is told only whether the case held and its name. */
    if (ticks != cases[i].ticks) printf("  %s: %llu ticks, not %llu\n", cases[i].what, ticks, cases[i].ticks);
    expect(ticks == cases[i].ticks, cases[i].what);
  }
}

/* One state is carried through the whole function, so the 0x83 read depends on the 0x82 write
   before it. */
static void levels_and_replies(void) {
  struct mpsse_state state;
  struct mpsse_effect effect;
  mpsse_reset(&state);
  /* Value 0x0C with direction 0x0F drives pins 2 and 3 high and pins 0 and 1 low. Pins 4 to 7 are
     inputs and read 1, which gives 0xFC. */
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

/* Pins down the meaning of length 0: wait for more bytes. An unknown opcode such as 0xAA counts as
   a whole one-byte command, so it can be answered at once. With no bytes available the answer is 0
   whatever the buffer holds. */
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

/* What a host inherits from a chip another program used, and what each of
 * the clean-up commands it may or may not send takes away. The leftover
 * clock is 12 MHz / ((1 + 5) * 2) with three half cycles a bit: 90 ticks. */
static void leftover_settings(void) {
  static const struct {
    const char* what;
    bool rtck_undriven;
    unsigned char bytes[16];
    size_t length;
    unsigned long long ticks;
    /* On a stall, the offset of the hanging command. In 0x97, 0x8E 0, 0x96, 0x8E 0 the second 0x8E
       starts at byte 4, and the 90 ticks are those of the first one. */
    size_t stalled_at; /* the stream's length: no stall */
  } cases[] = {
      {"no clean-up, RTCK following: the leftover clock", false, {0x8E, 0}, 2, 90, 2},
      {"no clean-up: adaptive clocking waits for RTCK for ever", true, {0x8E, 0}, 2, 0, 0},
      {"0x8F stalls as 0x8E does", true, {0x8F, 0, 0}, 3, 0, 0},
      {"levels, reads and 0x87 need no clock and run", true, {0x80, 0, 0xFB, 0x82, 1, 0xFF, 0x81, 0x83, 0x87}, 9, 0, 9},
      {"what ran before the stall still counts", true, {0x97, 0x8E, 0, 0x96, 0x8E, 0}, 6, 90, 4},
      {"0x97 alone: the leftover clock", true, {0x97, 0x8E, 0}, 3, 90, 3},
      {"0x97 0x8A: 60 MHz, divisor 5, three-phase", true, {0x97, 0x8A, 0x8E, 0}, 4, 18, 4},
      {"0x97 0x8A 0x86: divisor 0, three-phase", true, {0x97, 0x8A, 0x86, 0, 0, 0x8E, 0}, 7, 3, 7},
      {"every clean-up: 30 MHz, two ticks a bit",
       true,
       {0x97, 0x8A, 0x86, 0, 0, 0x8D, 0x85, 0x9E, 0, 0, 0x8E, 7},
       12,
       16,
       12},
      {"0x97 with divide-by-5 left on", true, {0x97, 0x86, 0, 0, 0x8D, 0x8E, 0}, 7, 10, 7},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct mpsse_state state;
    /* The fields not named here are zero, so the rows differ from the default model in RTCK alone. */
    struct mpsse_model model = {.rtck_undriven = cases[i].rtck_undriven};
    size_t stalled_at = 0;
    /* The drive-only-zero mask is left on too, but it has no part in the tick count. */
    mpsse_left_dirty(&state, true);
    unsigned long long ticks = run_as(&model, &state, cases[i].bytes, cases[i].length, &stalled_at);
    if (ticks != cases[i].ticks || stalled_at != cases[i].stalled_at)
      printf("  %s: %llu ticks, stopped at byte %zu\n", cases[i].what, ticks, stalled_at);
    expect(ticks == cases[i].ticks && stalled_at == cases[i].stalled_at, cases[i].what);
  }

  /* A clean chip that the host itself puts in adaptive clocking stalls the
   * same way when played strictly, and runs on when not. */
  static const unsigned char adaptive[] = {0x8A, 0x96, 0x8E, 0};
  for (int strict = 0; strict <= 1; ++strict) {
    struct mpsse_state state;
    struct mpsse_model model = {.rtck_undriven = strict == 1};
    size_t stalled_at = 0;
    mpsse_reset(&state);
    unsigned long long ticks = run_as(&model, &state, adaptive, sizeof adaptive, &stalled_at);
    /* The tick count is compared only in the lenient run: divisor 0 at 60 MHz makes the single bit
       2 ticks. In the strict run the stream must stop at byte 2, where 0x8E starts. */
    expect(strict ? stalled_at == 2 : stalled_at == sizeof adaptive && ticks == 2,
           "0x96 from the host stalls only a strictly played chip");
  }

  struct mpsse_state ft232h, ft2232h;
  mpsse_left_dirty(&ft232h, true);
  mpsse_left_dirty(&ft2232h, false);
  expect(ft232h.divide_by_5 && ft232h.divisor != 0 && ft232h.three_phase && ft232h.adaptive && ft232h.loopback &&
             ft232h.drive_only_zero == 0xFF00 && ft232h.high_direction == 0,
         "the leftover chip: every clock setting on, drive-only-zero on ACBUS, the high byte inputs");
  expect(ft2232h.drive_only_zero == 0 && ft2232h.adaptive, "an FT2232H has no 0x9E to have left on");
  struct mpsse_effect effect;
  static const unsigned char read_high[] = {0x83};
  /* The latch still holds 0xA5, but with direction 0 none of it reaches the pins, so the read must
     give 0xFF. */
  mpsse_execute(&ft232h, read_high, &effect);
  expect(effect.reply_length == 1 && effect.reply[0] == 0xFF,
         "leftover high-byte inputs read high, whatever the latch");

  struct mpsse_state released;
  mpsse_left_dirty(&released, true);
  /* Makes some pins of both bytes outputs first. The leftover state has both directions at 0
     already, so without this the release would have nothing to change and the check would prove
     nothing. */
  static const unsigned char drive[] = {0x80, 0x0B, 0x0B, 0x82, 0x0F, 0xFF};
  run(&released, drive, sizeof drive, &effect);
  mpsse_release_pins(&released);
  expect(released.low_direction == 0 && released.high_direction == 0 && released.divisor == 5 && released.three_phase &&
             released.adaptive && released.loopback && released.drive_only_zero == 0xFF00,
         "leaving MPSSE releases the pins and keeps every clock setting");
}

/* Drive-only-zero: a 1 on such a pin is left to the pull-up. It reads the
 * same; the effect says which pins nobody drives. */
static void drive_only_zero(void) {
  static const struct {
    const char* what;
    unsigned char bytes[9];
    size_t length;
    /* The undriven masks belong to the last command of the row: 0x80 reports the low byte only,
       0x82 the high byte only, and 0x9E both. */
    unsigned char low_undriven, high_undriven, high_level;
  } cases[] = {
      {"all high-byte ones undriven", {0x9E, 0x00, 0xFF, 0x82, 0xFF, 0xFF}, 6, 0x00, 0xFF, 0xFF},
      {"zeros and inputs are not undriven ones", {0x9E, 0x00, 0xFF, 0x82, 0x0F, 0xF0}, 6, 0x00, 0x00, 0x0F},
      {"only the masked pins", {0x9E, 0x00, 0x03, 0x82, 0xFF, 0xFF}, 6, 0x00, 0x03, 0xFF},
      {"the low byte has its own mask", {0x9E, 0x0B, 0x00, 0x80, 0x0B, 0x0B}, 6, 0x0B, 0x00, 0xFF},
      {"0x9E 0 0 turns it off", {0x9E, 0x00, 0xFF, 0x9E, 0x00, 0x00, 0x82, 0xFF, 0xFF}, 9, 0x00, 0x00, 0xFF},
      {"0x9E itself lets go of pins driven high", {0x82, 0xF0, 0xFF, 0x9E, 0x00, 0x30}, 6, 0x00, 0x30, 0xF0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct mpsse_state state;
    struct mpsse_effect last;
    mpsse_reset(&state);
    run(&state, cases[i].bytes, cases[i].length, &last);
    /* Worked out from the state because effect.high_level is filled in only by 0x82, and some rows
       end in 0x80 or 0x9E. */
    unsigned char level = mpsse_pin_level(state.high_value, state.high_direction);
    if (last.low_undriven != cases[i].low_undriven || last.high_undriven != cases[i].high_undriven ||
        level != cases[i].high_level)
      printf("  %s: undriven 0x%02x 0x%02x, level 0x%02x\n", cases[i].what, last.low_undriven, last.high_undriven,
             level);
    expect(last.low_undriven == cases[i].low_undriven && last.high_undriven == cases[i].high_undriven &&
               level == cases[i].high_level,
           cases[i].what);
  }
}

/* The least time a command takes, and nanoseconds to ticks rounded up. */
static void command_cost(void) {
  static const struct {
    const char* what;
    /* A floor for each command, not an extra charge. With 5, the commands 0x8A and 0x86 take 5
       each and the 2-tick wait is raised to 5, making 15, while a wait of 80 ticks stays 80. */
    unsigned long long least;
    unsigned char bytes[8];
    size_t length;
    unsigned long long ticks;
  } cases[] = {
      {"no cost: a 0x80/0x82 pair takes nothing", 0, {0x80, 0, 0xFB, 0x82, 1, 0xFF}, 6, 0},
      {"each of a 0x80/0x82 pair takes the cost", 7, {0x80, 0, 0xFB, 0x82, 1, 0xFF}, 6, 14},
      {"a wait shorter than the cost takes the cost", 5, {0x8A, 0x86, 0, 0, 0x8E, 0}, 6, 5 + 5 + 5},
      {"a wait longer than the cost keeps its length", 5, {0x8E, 7}, 2, 8 * 10},
      {"a bad command costs the same", 3, {0xAA}, 1, 3},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct mpsse_state state;
    struct mpsse_model model = {.least_ticks = cases[i].least};
    /* Not checked here, but run_as writes through the pointer in every call, so it needs a real
       variable. */
    size_t stalled_at = 0;
    mpsse_reset(&state);
    unsigned long long ticks = run_as(&model, &state, cases[i].bytes, cases[i].length, &stalled_at);
    if (ticks != cases[i].ticks) printf("  %s: %llu ticks, not %llu\n", cases[i].what, ticks, cases[i].ticks);
    expect(ticks == cases[i].ticks, cases[i].what);
  }

  static const struct {
    /* A tick is 16.67 ns, so 16 ns fit in one tick and 17 ns need two. The last row goes past 32
       bits and would fail if the conversion were done in a narrower type. */
    unsigned long long ns, ticks;
  } conversions[] = {{0, 0},  {1, 1},     {16, 1},    {17, 2},
                     {50, 3}, {1000, 60}, {1001, 61}, {1000000000000ull, 60000000000ull}};
  for (size_t i = 0; i < sizeof conversions / sizeof conversions[0]; ++i) {
    unsigned long long ticks = mpsse_ticks_covering_ns(conversions[i].ns);
    if (ticks != conversions[i].ticks) printf("  %llu ns: %llu ticks\n", conversions[i].ns, ticks);
    expect(ticks == conversions[i].ticks, "nanoseconds become the ticks that cover them");
  }
}

/* A pin held low by the board reads low and shows low, whatever is driven;
 * the other pins are untouched. */
static void pins_held_low(void) {
  struct mpsse_state state;
  /* Holds pin 2 low. The mask is applied to what is shown and read, not to the latch, so 0xFF
     driven comes out as 0xFB both times. */
  struct mpsse_model model = {.high_held_low = 0x04};
  mpsse_reset(&state);
  const unsigned char rest[] = {0x82, 0xFF, 0xFF};
  struct mpsse_effect effect;
  mpsse_execute_as(&model, &state, rest, &effect);
  expect(effect.high_set && effect.high_level == 0xFB, "a held pin shows low where 0xff is driven");
  const unsigned char read[] = {0x83};
  mpsse_execute_as(&model, &state, read, &effect);
  expect(effect.reply_length == 1 && effect.reply[0] == 0xFB, "and reads back low");
  const unsigned char closing[] = {0x82, 0x00, 0xFF};
  mpsse_execute_as(&model, &state, closing, &effect);
  expect(effect.high_level == 0x00, "a low level is low either way");
}

int main(void) {
  clocked_waits();
  levels_and_replies();
  incomplete_commands_wait();
  leftover_settings();
  drive_only_zero();
  command_cost();
  pins_held_low();
  printf("%s\n", failures == 0 ? "all cases hold" : "some cases fail");
  /* Only zero or non-zero is passed on, since a raw count could wrap to 0 in an exit status. */
  return failures == 0 ? 0 : 1;
}
