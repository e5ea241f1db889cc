#include "chip.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "fake-log.h"

enum { MODE_RESET = 0x00, MODE_MPSSE = 0x02 };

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
  mpsse_reset(&chip->mpsse);
  return chip->commands != NULL && chip->arrived != NULL ? 0 : -1;
}

static uint64_t tick_of(const struct chip* chip, uint64_t ns) {
  return ns <= chip->epoch_ns ? 0 : (ns - chip->epoch_ns) * 3u / 50u;
}

static struct timespec deadline_of_ns(uint64_t ns) {
  struct timespec at = {.tv_sec = (time_t)(ns / 1000000000u), .tv_nsec = (long)(ns % 1000000000u)};
  return at;
}

size_t chip_wait_for_room(struct chip* chip) {
  pthread_mutex_lock(&chip->lock);
  while (chip->capacity - chip->count < 512u) pthread_cond_wait(&chip->changed, &chip->lock);
  size_t room = chip->capacity - chip->count;
  pthread_mutex_unlock(&chip->lock);
  return room;
}

void chip_receive(struct chip* chip, const uint8_t* bytes, size_t length) {
  pthread_mutex_lock(&chip->lock);
  if (!chip->mpsse_on) {
    /* Serial data for a UART that is not wired to anything here. */
    chip->discarded += length;
    fake_log_event("%zu bytes outside MPSSE mode ignored (%llu so far)", length, (unsigned long long)chip->discarded);
  } else {
    uint64_t tick = tick_of(chip, fake_monotonic_ns());
    for (size_t i = 0; i < length && chip->count < chip->capacity; ++i) {
      size_t at = (chip->head + chip->count++) % chip->capacity;
      chip->commands[at] = bytes[i];
      chip->arrived[at] = tick;
    }
  }
  pthread_cond_broadcast(&chip->changed);
  pthread_mutex_unlock(&chip->lock);
}

size_t chip_next_packet(struct chip* chip, uint8_t* packet, size_t max_packet) {
  pthread_mutex_lock(&chip->lock);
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
  if (chip->reply_count == 0) chip->send_now = false;
  pthread_mutex_unlock(&chip->lock);
  return take + 2u;
}

static void purge_locked(struct chip* chip, bool received, bool to_send) {
  if (received && chip->count > 0) {
    fake_log_event("purge: %zu unprocessed command bytes dropped", chip->count);
    chip->head = chip->count = 0;
  }
  if (to_send && chip->reply_count > 0) {
    fake_log_event("purge: %zu reply bytes dropped", chip->reply_count);
    chip->reply_count = 0;
    chip->send_now = false;
  }
  chip->purges++;
  pthread_cond_broadcast(&chip->changed);
}

void chip_purge(struct chip* chip, bool received, bool to_send) {
  pthread_mutex_lock(&chip->lock);
  purge_locked(chip, received, to_send);
  pthread_mutex_unlock(&chip->lock);
}

void chip_set_bit_mode(struct chip* chip, uint8_t mode, uint8_t direction) {
  pthread_mutex_lock(&chip->lock);
  uint64_t now = fake_monotonic_ns();
  if (mode == MODE_MPSSE && !chip->has_mpsse) {
    fake_log_event("bit mode 0x%02x refused: this chip has no MPSSE", mode);
  } else if (mode == MODE_MPSSE) {
    /* A fresh command processor whose clock starts now. */
    purge_locked(chip, true, false);
    mpsse_reset(&chip->mpsse);
    chip->mpsse_on = true;
    chip->epoch_ns = now;
    chip->busy_until = 0;
    fake_log_event("bit mode 0x02: MPSSE on, chip clock starts at tick 0");
  } else {
    if (chip->mpsse_on) {
      uint64_t tick = tick_of(chip, now);
      fake_log_event("bit mode 0x%02x at tick %llu (%llu ns): MPSSE off, %s; ACBUS0-7 released to the pull-ups", mode,
                     (unsigned long long)tick, (unsigned long long)((tick * 50u + 1u) / 3u),
                     chip->busy_until > tick ? "while still busy" : "idle");
      purge_locked(chip, true, false);
    }
    chip->mpsse_on = false;
    fake_log_event("bit mode 0x%02x (direction 0x%02x): %s", mode, direction,
                   mode == MODE_RESET ? "reset to serial" : "not modelled, treated as serial");
  }
  pthread_cond_broadcast(&chip->changed);
  pthread_mutex_unlock(&chip->lock);
}

void chip_set_latency(struct chip* chip, uint8_t milliseconds) {
  pthread_mutex_lock(&chip->lock);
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
 * start after busy_until means the host let the chip run dry. The processor
 * waits for the real time of that start, so a purge before it still drops
 * the command, as on the chip. */
void* chip_run_commands(void* argument) {
  struct chip* chip = argument;
  pthread_mutex_lock(&chip->lock);
  for (;;) {
    uint8_t command[MPSSE_LONGEST_COMMAND];
    uint64_t arrived = 0;
    size_t length = chip->mpsse_on ? peek_command(chip, command, &arrived) : 0;
    if (length == 0) {
      pthread_cond_wait(&chip->changed, &chip->lock);
      continue;
    }
    uint64_t start = arrived > chip->busy_until ? arrived : chip->busy_until;
    uint64_t purges = chip->purges;
    struct timespec deadline = deadline_of_ns(chip->epoch_ns + (start * 50u + 2u) / 3u);
    while (chip->purges == purges && chip->mpsse_on && tick_of(chip, fake_monotonic_ns()) < start) {
      pthread_cond_timedwait(&chip->changed, &chip->lock, &deadline);
    }
    if (chip->purges != purges || !chip->mpsse_on) continue;
    if (arrived > chip->busy_until && chip->busy_until > 0) {
      fake_log_event("chip ran dry: idle from tick %llu to %llu", (unsigned long long)chip->busy_until,
                     (unsigned long long)arrived);
    }
    chip->head = (chip->head + length) % chip->capacity;
    chip->count -= length;
    struct mpsse_effect effect;
    mpsse_execute(&chip->mpsse, command, &effect);
    if (effect.note != NULL)
      fake_log_event("tick %llu command 0x%02x: %s", (unsigned long long)start, command[0], effect.note);
    if (effect.high_set) fake_log_level(start, effect.high_level);
    chip->busy_until = start + effect.ticks;
    for (size_t i = 0; i < effect.reply_length && chip->reply_count < CHIP_REPLY_CAPACITY; ++i) {
      chip->replies[chip->reply_count++] = effect.reply[i];
    }
    if (effect.send_now) chip->send_now = true;
    pthread_cond_broadcast(&chip->changed);
  }
  return NULL;
}
