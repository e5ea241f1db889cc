/*
 * Plays an FTDI chip's MPSSE command processor in software, on a 60 MHz tick count that restarts
 * at 0 on each entry into MPSSE. Bytes from the host go into a ring with their arrival tick beside
 * them; chip_run_commands waits for the real time at which the next whole command may start, and
 * chip_run_next_locked executes it, logs pin levels and queues replies for chip_next_packet. The
 * state is shared under chip->lock, and chip->changed wakes whoever waits for bytes, room or
 * replies. Functions ending in _locked need the lock held by the caller. chip_init comes first,
 * then chip_configure, before any traffic.
 */
#include "chip.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "fake-log.h"

/* A mode other than MODE_MPSSE turns MPSSE off; MODE_RESET only decides how the event is worded. */
enum { MODE_RESET = 0x00, MODE_MPSSE = 0x02 };

/* Returns 0, or -1 when the lock, the condition or either array can't be had. The two arrays are
   the caller's to free. Capacity counts command bytes and has to be at least 512, or
   chip_wait_for_room would wait for ever. */
int chip_init(struct chip* chip, bool has_mpsse, size_t capacity) {
  memset(chip, 0, sizeof *chip);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC); /* deadlines are chip times */
  if (pthread_mutex_init(&chip->lock, NULL) != 0 || pthread_cond_init(&chip->changed, &attributes) != 0) return -1;
  pthread_condattr_destroy(&attributes);
  chip->has_mpsse = has_mpsse;
  chip->capacity = capacity;
  chip->commands = malloc(capacity);
  chip->arrived = malloc(capacity * sizeof *chip->arrived);
  chip->latency_ms = 16; /* the chip's power-on default */
  /* CTS and DSR up, transmitter empty: what an idle FT232H reports. */
  chip->modem_status[0] = 0x32;
  chip->modem_status[1] = 0x60;
  chip->name = "";
  chip->buses = "ADAC";
  mpsse_reset(&chip->mpsse);
  return chip->commands != NULL && chip->arrived != NULL ? 0 : -1;
}

/* Only the name pointer is kept, so the string has to outlive the chip. */
void chip_configure(struct chip* chip, const struct chip_options* options) {
  chip->channel = options->channel;
  chip->name = options->name != NULL ? options->name : "";
  /* The first two letters name the low bus and the last two the high bus: from "BDBC" the log
     prints BDBUS and, starting at buses + 2, BCBUS. */
  chip->buses = options->channel == 1 ? "BDBC" : "ADAC";
  chip->model.least_ticks = options->command_ticks;
  chip->model.high_held_low = options->high_held_low;
  /* Kept apart from the model's own copy, which chip_run_next_locked rebuilds before each command
     from this mask and the timed one. */
  chip->held_low_always = options->high_held_low;
  chip->held_low_while = options->high_held_low_while;
  chip->held_from_tick = options->held_from_tick;
  chip->held_to_tick = options->held_to_tick;
  chip->model.rtck_undriven = options->dirty;
  chip->keep_settings = options->dirty;
  chip->report_undriven = options->dirty;
  if (options->dirty) mpsse_left_dirty(&chip->mpsse, options->has_drive_only_zero);
}

/* Puts the channel's name in front of the message. Text beyond 511 characters is cut. */
void chip_event(const struct chip* chip, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  fake_log_event("%s%s", chip->name, text);
}

/* Rounds down, 3 ticks per 50 ns: 16 ns is still tick 0, 17 ns is tick 1, 1000 ns is tick 60. A
   time at or before the epoch gives 0, where the unsigned subtraction would otherwise wrap to a
   huge tick. */
static uint64_t tick_of(const struct chip* chip, uint64_t ns) {
  return ns <= chip->epoch_ns ? 0 : (ns - chip->epoch_ns) * 3u / 50u;
}

static struct timespec deadline_of_ns(uint64_t ns) {
  struct timespec at = {.tv_sec = (time_t)(ns / 1000000000u), .tv_nsec = (long)(ns % 1000000000u)};
  return at;
}

/* Blocks until at least 512 bytes are free, which for a stalled chip with a full ring means until
   a purge or a mode change. The lock is dropped before returning, so the result holds only for a
   caller that is the sole sender; running commands can only add room. */
size_t chip_wait_for_room(struct chip* chip) {
  pthread_mutex_lock(&chip->lock);
  while (chip->capacity - chip->count < 512u) pthread_cond_wait(&chip->changed, &chip->lock);
  size_t room = chip->capacity - chip->count;
  pthread_mutex_unlock(&chip->lock);
  return room;
}

/* The bytes of one call share one arrival tick. What does not fit in the ring is not stored, so
   the room has to be asked for beforehand. */
static void receive_locked(struct chip* chip, const uint8_t* bytes, size_t length, uint64_t tick) {
  if (!chip->mpsse_on) {
    /* Serial data for a UART that is not wired to anything here. */
    chip->discarded += length;
    chip_event(chip, "%zu bytes outside MPSSE mode ignored (%llu so far)", length, (unsigned long long)chip->discarded);
  } else {
    for (size_t i = 0; i < length && chip->count < chip->capacity; ++i) {
      /* The slot behind the last queued byte, wrapped at the end: head 4094 with 3 bytes queued in
         a ring of 4096 gives slot 1. */
      size_t at = (chip->head + chip->count++) % chip->capacity;
      chip->commands[at] = bytes[i];
      chip->arrived[at] = tick;
    }
  }
  pthread_cond_broadcast(&chip->changed);
}

uint64_t chip_receive(struct chip* chip, const uint8_t* bytes, size_t length) {
  pthread_mutex_lock(&chip->lock);
  /* Read under the lock, so a mode change can't move the epoch between reading the clock and
     storing the bytes. */
  uint64_t tick = tick_of(chip, fake_monotonic_ns());
  receive_locked(chip, bytes, length, tick);
  pthread_mutex_unlock(&chip->lock);
  return tick;
}

void chip_receive_at(struct chip* chip, const uint8_t* bytes, size_t length, uint64_t tick) {
  pthread_mutex_lock(&chip->lock);
  receive_locked(chip, bytes, length, tick);
  pthread_mutex_unlock(&chip->lock);
}

/* Returns early once the replies fill a packet or send_now is set, otherwise when the latency time
   is up, and then possibly with the two status bytes alone. max_packet has to be at least 2. With
   512 and 600 replies waiting, 510 go out and 90 move to the front. */
size_t chip_next_packet(struct chip* chip, uint8_t* packet, size_t max_packet) {
  pthread_mutex_lock(&chip->lock);
  /* Fixed once before the loop, so wake-ups for other changes don't stretch the wait. */
  struct timespec deadline = deadline_of_ns(fake_monotonic_ns() + (uint64_t)chip->latency_ms * 1000000u);
  while (chip->reply_count + 2u < max_packet && !chip->send_now) {
    if (pthread_cond_timedwait(&chip->changed, &chip->lock, &deadline) != 0) break;
  }
  size_t take = chip->reply_count < max_packet - 2u ? chip->reply_count : max_packet - 2u;
  packet[0] = chip->modem_status[0];
  packet[1] = chip->modem_status[1];
  memcpy(packet + 2, chip->replies, take);
  memmove(chip->replies, chip->replies + take, chip->reply_count - take);
  chip->reply_count -= take;
  /* send_now stays set while replies remain, so the rest of a long answer follows in the next
     packets without waiting out the latency time. */
  if (chip->reply_count == 0) chip->send_now = false;
  pthread_mutex_unlock(&chip->lock);
  return take + 2u;
}

/* The directions are the chip's: received means command bytes from the host, to_send means replies
   to it. */
static void purge_locked(struct chip* chip, bool received, bool to_send) {
  if (received && chip->count > 0) {
    chip_event(chip, "purge: %zu unprocessed command bytes dropped", chip->count);
    chip->head = chip->count = 0;
  }
  if (to_send && chip->reply_count > 0) {
    chip_event(chip, "purge: %zu reply bytes dropped", chip->reply_count);
    chip->reply_count = 0;
    chip->send_now = false;
  }
  /* Counted even when nothing was dropped. chip_run_commands compares the count to learn that the
     command it was waiting for may be gone. */
  chip->purges++;
  pthread_cond_broadcast(&chip->changed);
}

void chip_purge(struct chip* chip, bool received, bool to_send) {
  pthread_mutex_lock(&chip->lock);
  purge_locked(chip, received, to_send);
  pthread_mutex_unlock(&chip->lock);
}

/* What a host inherits when it does not set the clock up itself. */
static void log_kept_settings(const struct chip* chip) {
  const struct mpsse_state* s = &chip->mpsse;
  chip_event(chip,
             "MPSSE settings kept from before: divide-by-5 %s, divisor 0x%04x, three-phase %s, adaptive %s, "
             "loopback %s, drive-only-zero %sDBUS 0x%02x %sCBUS 0x%02x",
             s->divide_by_5 ? "on" : "off", s->divisor, s->three_phase ? "on" : "off", s->adaptive ? "on" : "off",
             s->loopback ? "on" : "off", chip->channel == 1 ? "B" : "A", s->drive_only_zero & 0xFFu,
             chip->channel == 1 ? "B" : "A", s->drive_only_zero >> 8);
}

/* Asking for MPSSE while it is already on restarts it: queued commands go, a stall ends and the
   clock returns to 0. A refused request leaves the current mode as it was. */
void chip_set_bit_mode(struct chip* chip, uint8_t mode, uint8_t direction) {
  pthread_mutex_lock(&chip->lock);
  uint64_t now = fake_monotonic_ns();
  if (mode == MODE_MPSSE && !chip->has_mpsse) {
    chip_event(chip, "bit mode 0x%02x refused: this chip has no MPSSE", mode);
  } else if (mode == MODE_MPSSE) {
    /* A fresh command processor whose clock starts now; unless the chip is
     * played strictly, its settings start afresh too. */
    purge_locked(chip, true, false);
    if (!chip->keep_settings) mpsse_reset(&chip->mpsse);
    chip->mpsse_on = true;
    chip->stalled = false;
    chip->sessions++;
    chip->epoch_ns = now;
    /* Belongs with the new epoch. An old value such as 5000 would hold the first commands back
       until tick 5000 of the new count. */
    chip->busy_until = 0;
    chip_event(chip, "bit mode 0x02: MPSSE on, chip clock starts at tick 0");
    if (chip->keep_settings) log_kept_settings(chip);
  } else {
    if (chip->mpsse_on) {
      uint64_t tick = tick_of(chip, now);
      /* Busy too with a whole command waiting its turn: the processor may
       * wake for it a little after its start, and the chip is not idle
       * meanwhile. */
      uint64_t next = 0;
      /* Has to be asked before purge_locked empties the ring and while mpsse_on is still set,
         since the answer is false without either. */
      const bool queued = chip_next_start_locked(chip, &next);
      chip_event(chip, "bit mode 0x%02x at tick %llu (%llu ns): MPSSE off, %s; %.2sBUS0-7 released to the pull-ups",
                 mode, (unsigned long long)tick, (unsigned long long)((tick * 50u + 1u) / 3u),
                 chip->stalled                       ? "while stalled waiting for RTCK"
                 : chip->busy_until > tick || queued ? "while still busy"
                                                     : "idle",
                 chip->buses + 2);
      purge_locked(chip, true, false);
      if (chip->keep_settings) mpsse_release_pins(&chip->mpsse);
    }
    chip->mpsse_on = false;
    chip->stalled = false;
    chip_event(chip, "bit mode 0x%02x (direction 0x%02x): %s", mode, direction,
               mode == MODE_RESET ? "reset to serial" : "not modelled, treated as serial");
  }
  pthread_cond_broadcast(&chip->changed);
  pthread_mutex_unlock(&chip->lock);
}

void chip_set_latency(struct chip* chip, uint8_t milliseconds) {
  pthread_mutex_lock(&chip->lock);
  /* Zero would put the deadline of chip_next_packet at the present moment, and it would return
     without waiting for replies. */
  chip->latency_ms = milliseconds == 0 ? 1 : milliseconds;
  pthread_mutex_unlock(&chip->lock);
}

uint8_t chip_latency(struct chip* chip) {
  pthread_mutex_lock(&chip->lock);
  uint8_t value = chip->latency_ms;
  pthread_mutex_unlock(&chip->lock);
  return value;
}

uint8_t chip_low_pins(struct chip* chip) {
  pthread_mutex_lock(&chip->lock);
  uint8_t value = mpsse_pin_level(chip->mpsse.low_value, chip->mpsse.low_direction);
  pthread_mutex_unlock(&chip->lock);
  return value;
}

uint64_t chip_mpsse_session(struct chip* chip) {
  pthread_mutex_lock(&chip->lock);
  uint64_t session = chip->mpsse_on ? chip->sessions : 0;
  pthread_mutex_unlock(&chip->lock);
  return session;
}

/* The next whole command, copied out of the ring, and the tick its last
 * byte arrived at; 0 while it is incomplete. */
static size_t peek_command(const struct chip* chip, uint8_t* command, uint64_t* arrived) {
  size_t available = chip->count < MPSSE_LONGEST_COMMAND ? chip->count : MPSSE_LONGEST_COMMAND;
  for (size_t i = 0; i < available; ++i) command[i] = chip->commands[(chip->head + i) % chip->capacity];
  size_t length = mpsse_command_length(command, available);
  if (length > 0) *arrived = chip->arrived[(chip->head + length - 1u) % chip->capacity];
  return length;
}

/* A command starts when the processor is free and the command is there; a
 * start after busy_until means the host let the chip run dry. */
bool chip_next_start_locked(const struct chip* chip, uint64_t* start) {
  uint8_t command[MPSSE_LONGEST_COMMAND];
  uint64_t arrived = 0;
  if (!chip->mpsse_on || chip->stalled || peek_command(chip, command, &arrived) == 0) return false;
  *start = arrived > chip->busy_until ? arrived : chip->busy_until;
  return true;
}

/* Does not look at the real time; when to call it is up to the caller. Returns false and changes
   nothing when MPSSE is off, the chip is stalled or no whole command is queued. */
bool chip_run_next_locked(struct chip* chip) {
  uint8_t command[MPSSE_LONGEST_COMMAND];
  uint64_t arrived = 0;
  if (!chip->mpsse_on || chip->stalled) return false;
  size_t length = peek_command(chip, command, &arrived);
  if (length == 0) return false;
  uint64_t start = arrived > chip->busy_until ? arrived : chip->busy_until;
  /* busy_until is 0 after entering MPSSE, so the time before the first command isn't reported as
     idle. */
  if (arrived > chip->busy_until && chip->busy_until > 0) {
    chip_event(chip, "chip ran dry: idle from tick %llu to %llu", (unsigned long long)chip->busy_until,
               (unsigned long long)arrived);
  }
  /* The command leaves the ring before it runs, so a command that stalls is not among the bytes
     still queued. */
  chip->head = (chip->head + length) % chip->capacity;
  chip->count -= length;
  struct mpsse_effect effect;
  /* The window includes its first tick and excludes its last, so equal bounds, as in zeroed
     options, hold nothing. */
  const bool held = start >= chip->held_from_tick && start < chip->held_to_tick;
  chip->model.high_held_low = (uint8_t)(chip->held_low_always | (held ? chip->held_low_while : 0));
  mpsse_execute_as(&chip->model, &chip->mpsse, command, &effect);
  if (effect.note != NULL)
    chip_event(chip, "tick %llu command 0x%02x: %s", (unsigned long long)start, command[0], effect.note);
  if (chip->report_undriven && (effect.low_undriven | effect.high_undriven) != 0) {
    chip_event(chip,
               "tick %llu command 0x%02x: drive-only-zero leaves %.2sBUS 0x%02x %.2sBUS 0x%02x undriven, "
               "high only through the pull-ups",
               (unsigned long long)start, command[0], chip->buses, effect.low_undriven, chip->buses + 2,
               effect.high_undriven);
  }
  /* The level is stamped with the start of the command, not its end. */
  if (effect.high_set) fake_log_level_on(chip->channel, start, effect.high_level);
  if (effect.stalled) {
    /* Nothing further runs and nothing more is recorded: the receive
     * buffer fills and the host's writes stop, as on the bench. */
    chip->stalled = true;
    chip->busy_until = start;
  } else {
    /* A wait of 16 ticks that starts at 1000 frees the processor at 1016, the earliest start of
       the next command. */
    chip->busy_until = start + effect.ticks;
  }
  for (size_t i = 0; i < effect.reply_length && chip->reply_count < CHIP_REPLY_CAPACITY; ++i) {
    chip->replies[chip->reply_count++] = effect.reply[i];
  }
  if (effect.send_now) chip->send_now = true;
  pthread_cond_broadcast(&chip->changed);
  return true;
}

/* The processor waits for the real time of each start, so a purge before
 * it still drops the command, as on the chip. */
void* chip_run_commands(void* argument) {
  struct chip* chip = argument;
  pthread_mutex_lock(&chip->lock);
  for (;;) {
    uint64_t start = 0;
    if (!chip_next_start_locked(chip, &start)) {
      pthread_cond_wait(&chip->changed, &chip->lock);
      continue;
    }
    uint64_t purges = chip->purges;
    /* Rounded up, unlike the log's rounding, so that tick_of has reached start at the deadline:
       tick 62 gives 1034 ns, which converts back to 62, while 1033 ns would still be tick 61. */
    struct timespec deadline = deadline_of_ns(chip->epoch_ns + (start * 50u + 2u) / 3u);
    /* Other changes signal the same condition, so the clock is checked again after each wake-up. A
       new epoch also comes with a purge, which ends the loop before start is measured against the
       wrong clock. */
    while (chip->purges == purges && chip->mpsse_on && tick_of(chip, fake_monotonic_ns()) < start) {
      pthread_cond_timedwait(&chip->changed, &chip->lock, &deadline);
    }
    /* The awaited command may have been dropped, so the next start is worked out again from the
       ring. */
    if (chip->purges != purges || !chip->mpsse_on) continue;
    chip_run_next_locked(chip);
  }
  return NULL;
}
