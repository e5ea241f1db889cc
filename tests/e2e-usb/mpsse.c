#include "mpsse.h"

#include <string.h>

enum {
  SET_LOW = 0x80,
  READ_LOW = 0x81,
  SET_HIGH = 0x82,
  READ_HIGH = 0x83,
  LOOPBACK_ON = 0x84,
  LOOPBACK_OFF = 0x85,
  SET_DIVISOR = 0x86,
  SEND_IMMEDIATE = 0x87,
  DIVIDE_BY_5_OFF = 0x8A,
  DIVIDE_BY_5_ON = 0x8B,
  THREE_PHASE_ON = 0x8C,
  THREE_PHASE_OFF = 0x8D,
  CLOCK_BITS = 0x8E,
  CLOCK_BYTES = 0x8F,
  ADAPTIVE_ON = 0x96,
  ADAPTIVE_OFF = 0x97,
  DRIVE_ONLY_ZERO = 0x9E,
  BAD_COMMAND_REPLY = 0xFA,
};

void mpsse_reset(struct mpsse_state* state) {
  memset(state, 0, sizeof *state);
  state->divide_by_5 = true; /* H chips start compatible with the FT2232D */
}

void mpsse_left_dirty(struct mpsse_state* state, bool has_drive_only_zero) {
  mpsse_reset(state);
  state->divisor = 0x0005;
  state->three_phase = true;
  state->adaptive = true;
  state->loopback = true;
  /* A JTAG or I2C tool that let go of the high byte: all inputs, whatever
   * it last wrote still in the latch. */
  state->high_value = 0xA5;
  state->high_direction = 0x00;
  if (has_drive_only_zero) state->drive_only_zero = 0xFF00;
}

void mpsse_release_pins(struct mpsse_state* state) {
  state->low_direction = 0;
  state->high_direction = 0;
}

uint64_t mpsse_ticks_covering_ns(uint64_t ns) { return (ns * 3u + 49u) / 50u; }

size_t mpsse_command_length(const uint8_t* bytes, size_t available) {
  if (available == 0) return 0;
  size_t length = 1;
  switch (bytes[0]) {
    case SET_LOW:
    case SET_HIGH:
    case SET_DIVISOR:
    case CLOCK_BYTES:
    case DRIVE_ONLY_ZERO: length = 3; break;
    case CLOCK_BITS: length = 2; break;
    default: break;
  }
  return available >= length ? length : 0;
}

uint8_t mpsse_pin_level(uint8_t value, uint8_t direction) {
  return (uint8_t)((value & direction) | (uint8_t)~direction);
}

/* One TCK cycle in master-clock ticks: TCK = base / ((1 + divisor) * 2), and
 * three-phase clocking stretches every bit to three half cycles. */
static uint64_t ticks_per_bit(const struct mpsse_state* state) {
  uint64_t half = (uint64_t)(1u + state->divisor) * (state->divide_by_5 ? 5u : 1u);
  return half * (state->three_phase ? 3u : 2u);
}

/* Pins driven high whose drive-only-zero bit is set: nothing drives them,
 * the pull-up holds them. */
static void note_undriven(const struct mpsse_state* state, struct mpsse_effect* effect) {
  effect->low_undriven = (uint8_t)(state->low_value & state->low_direction & state->drive_only_zero);
  effect->high_undriven = (uint8_t)(state->high_value & state->high_direction & (state->drive_only_zero >> 8));
}

/* With adaptive clocking TCK waits for RTCK to follow it. Nothing drives
 * GPIOL3 here, so it sits at its pull-up and never follows both edges. */
static void waits_for_rtck(const struct mpsse_model* model, const struct mpsse_state* state,
                           struct mpsse_effect* effect) {
  if (!model->rtck_undriven || !state->adaptive) return;
  effect->stalled = true;
  effect->ticks = 0;
  effect->note = "adaptive clocking: TCK waits for RTCK on GPIOL3, which nothing drives; the chip stalls here for ever";
}

void mpsse_execute(struct mpsse_state* state, const uint8_t* command, struct mpsse_effect* effect) {
  static const struct mpsse_model as_always;
  mpsse_execute_as(&as_always, state, command, effect);
}

void mpsse_execute_as(const struct mpsse_model* model, struct mpsse_state* state, const uint8_t* command,
                      struct mpsse_effect* effect) {
  memset(effect, 0, sizeof *effect);
  switch (command[0]) {
    case SET_LOW:
      state->low_value = command[1];
      state->low_direction = command[2];
      note_undriven(state, effect);
      effect->high_undriven = 0;
      break;
    case SET_HIGH:
      state->high_value = command[1];
      state->high_direction = command[2];
      effect->high_set = true;
      effect->high_level = (uint8_t)(mpsse_pin_level(command[1], command[2]) & ~model->high_held_low);
      note_undriven(state, effect);
      effect->low_undriven = 0;
      break;
    case READ_LOW:
      effect->reply[effect->reply_length++] = mpsse_pin_level(state->low_value, state->low_direction);
      break;
    case READ_HIGH:
      effect->reply[effect->reply_length++] =
          (uint8_t)(mpsse_pin_level(state->high_value, state->high_direction) & ~model->high_held_low);
      break;
    case LOOPBACK_ON:
    case LOOPBACK_OFF: state->loopback = command[0] == LOOPBACK_ON; break;
    case SET_DIVISOR: state->divisor = (uint16_t)(command[1] | command[2] << 8); break;
    case SEND_IMMEDIATE: effect->send_now = true; break;
    case DIVIDE_BY_5_OFF:
    case DIVIDE_BY_5_ON: state->divide_by_5 = command[0] == DIVIDE_BY_5_ON; break;
    case THREE_PHASE_ON:
    case THREE_PHASE_OFF: state->three_phase = command[0] == THREE_PHASE_ON; break;
    case ADAPTIVE_ON:
      state->adaptive = true;
      effect->note = model->rtck_undriven
                         ? "adaptive clocking on: clocked commands now wait for RTCK on GPIOL3, which nothing drives"
                         : "adaptive clocking on: RTCK taken to follow TCK";
      break;
    case ADAPTIVE_OFF: state->adaptive = false; break;
    case CLOCK_BITS:
      /* Lengths 0..7 mean 1..8 bits; the chip reads only those three bits. */
      if (command[1] > 7) effect->note = "0x8E length above 7: only its low three bits count";
      effect->ticks = (uint64_t)((command[1] & 7u) + 1u) * ticks_per_bit(state);
      waits_for_rtck(model, state, effect);
      break;
    case CLOCK_BYTES:
      effect->ticks = ((uint64_t)(command[1] | command[2] << 8) + 1u) * 8u * ticks_per_bit(state);
      waits_for_rtck(model, state, effect);
      break;
    case DRIVE_ONLY_ZERO:
      /* Pins that drive only zero float to the pull-up for a one: the same
       * level this fake records, so the mask only says who holds it. */
      state->drive_only_zero = (uint16_t)(command[1] | command[2] << 8);
      note_undriven(state, effect);
      break;
    default:
      effect->reply[effect->reply_length++] = BAD_COMMAND_REPLY;
      effect->reply[effect->reply_length++] = command[0];
      effect->note = "bad command (or one this fake does not model): answered 0xFA";
      break;
  }
  /* Fetching and decoding a command takes the chip some time of its own. */
  if (!effect->stalled && effect->ticks < model->least_ticks) effect->ticks = model->least_ticks;
}
