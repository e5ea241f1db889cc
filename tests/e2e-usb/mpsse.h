/* The MPSSE command processor of an FTDI H-series chip (FTDI application
 * note AN_108), as a pure function of its state and the command bytes: it
 * says how long each command keeps the chip busy and what it drives, and
 * leaves real time and USB to its caller. */
#ifndef FAKE_MPSSE_H
#define FAKE_MPSSE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Every time in the fake counts ticks of the chip's 60 MHz master clock, so
 * clocked waits add up exactly, with no rounding. */
#define MPSSE_TICK_HZ 60000000u
#define MPSSE_LONGEST_COMMAND 3u

struct mpsse_state {
  uint16_t divisor;
  bool divide_by_5; /* 12 MHz base in place of 60 MHz, the chip's default */
  bool three_phase;
  bool adaptive;
  bool loopback;
  uint8_t low_value, low_direction;
  uint8_t high_value, high_direction;
  uint16_t drive_only_zero; /* low byte: ADBUS mask, high byte: ACBUS mask */
};

/* How strictly the chip is played where the fake's long-standing defaults
 * are kinder than the silicon. A zeroed model is those defaults. */
struct mpsse_model {
  /* Adaptive clocking makes TCK wait for RTCK on GPIOL3, and nothing on
   * this bench drives it: a clocked command never finishes. When false,
   * RTCK is taken to follow TCK at once. */
  bool rtck_undriven;
  /* No command keeps the chip busy for less than this many ticks. */
  uint64_t least_ticks;
  /* High-byte pins a fault on the board (a short to ground, a load that
   * sinks more than the pin can source) holds low: they read and show 0
   * whatever the chip drives, as a pin's level is read at the pin. */
  uint8_t high_held_low;
};

struct mpsse_effect {
  uint64_t ticks;   /* how long the command keeps the chip busy */
  uint8_t reply[2]; /* bytes for the host, in order */
  size_t reply_length;
  bool send_now;      /* 0x87: hand the replies over without waiting */
  bool high_set;      /* the high byte was written: a level to record */
  uint8_t high_level; /* ACBUS0-7 (BCBUS0-7 on channel B) as they then stand */
  bool stalled;       /* the command never finishes; ticks mean nothing */
  /* Pins the host asks to drive high that drive-only-zero leaves to the
   * pull-up instead (the level reads the same; nothing holds it there). */
  uint8_t low_undriven, high_undriven;
  const char* note; /* something the log should show, or NULL */
};

void mpsse_reset(struct mpsse_state* state);
/* The settings another program could have left in the chip: divide-by-5,
 * a divisor, three-phase and adaptive clocking and loopback all on, the
 * high byte all inputs over a stale latch, and (on an FT232H, the only
 * chip with 0x9E) drive-only-zero on every high-byte pin. */
void mpsse_left_dirty(struct mpsse_state* state, bool has_drive_only_zero);
/* Leaving MPSSE lets every pin go to its pull-up. AN_108 documents no reset
 * of the clock, loopback or drive-only-zero settings there, so they stay. */
void mpsse_release_pins(struct mpsse_state* state);
/* Length of the command that starts at bytes[0], or 0 while its parameters
 * have not all arrived. */
size_t mpsse_command_length(const uint8_t* bytes, size_t available);
/* Runs one whole command (mpsse_command_length bytes), as the fake always
 * has: the zeroed model. */
void mpsse_execute(struct mpsse_state* state, const uint8_t* command, struct mpsse_effect* effect);
void mpsse_execute_as(const struct mpsse_model* model, struct mpsse_state* state, const uint8_t* command,
                      struct mpsse_effect* effect);
/* Level of eight pins: inputs read high through the chip's pull-ups. */
uint8_t mpsse_pin_level(uint8_t value, uint8_t direction);
/* The master-clock ticks that cover ns nanoseconds, rounded up. */
uint64_t mpsse_ticks_covering_ns(uint64_t ns);

#endif
