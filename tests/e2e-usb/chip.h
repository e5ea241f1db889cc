/* The chip behind the USB endpoints: its receive buffer of MPSSE commands,
 * the command processor that works through them on the chip's own clock,
 * and its transmit buffer of replies. Shared by the threads that serve the
 * control endpoint and the two bulk endpoints. An FT2232H has one of these
 * for each channel. */
#ifndef FAKE_CHIP_H
#define FAKE_CHIP_H

#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "mpsse.h"

#define CHIP_REPLY_CAPACITY 4096u

struct chip {
  pthread_mutex_t lock;
  pthread_cond_t changed; /* bytes came or went, the mode changed, a purge */
  bool has_mpsse;         /* the chip being presented can run MPSSE */
  bool mpsse_on;
  uint64_t epoch_ns;   /* monotonic time of chip tick 0: MPSSE switched on */
  uint64_t busy_until; /* tick at which the command processor is free */
  uint64_t purges;     /* counts purges, so a waiting processor rechecks */
  struct mpsse_state mpsse;
  uint8_t* commands; /* ring buffer of received, unprocessed bytes */
  uint64_t* arrived; /* tick at which each of those bytes arrived */
  size_t capacity, head, count;
  uint64_t discarded; /* bytes received outside MPSSE mode */
  uint8_t replies[CHIP_REPLY_CAPACITY];
  size_t reply_count;
  bool send_now;
  uint8_t latency_ms;
  uint8_t modem_status[2];
  /* Set once by chip_configure, before any thread runs. */
  int channel;       /* 0: channel A or the only one, 1: channel B */
  const char* name;  /* leads each of its events: "" when it is alone */
  const char* buses; /* its pins in the log: "AD"/"AC" or "BD"/"BC" */
  struct mpsse_model model;
  uint8_t held_low_always, held_low_while; /* the fault's pins, for good and for a while */
  uint64_t held_from_tick, held_to_tick;
  bool keep_settings;   /* leaving MPSSE keeps the clock settings */
  bool report_undriven; /* log the ones drive-only-zero leaves undriven */
  /* Running state. */
  bool stalled;      /* a clocked command waits for an RTCK that never comes */
  uint64_t sessions; /* MPSSE switch-ons so far */
};

/* What a test asks of one chip; zeroed, the fake's long-standing chip. */
struct chip_options {
  int channel;      /* 0: channel A (or the only one), 1: channel B */
  const char* name; /* leads each event; NULL or "" when there is one channel */
  /* Start with what another program left (mpsse_left_dirty), keep the MPSSE
   * settings across bit-mode changes, stall on adaptive clocking, and log
   * the pins drive-only-zero leaves to their pull-ups. */
  bool dirty;
  bool has_drive_only_zero; /* the FT232H: 0x9E exists */
  uint64_t command_ticks;   /* the least time any command takes */
  uint8_t high_held_low;    /* high-byte pins a fault holds low */
  /* High-byte pins a fault holds low for a while only: from tick
   * held_from_tick to held_to_tick of each MPSSE session. */
  uint8_t high_held_low_while;
  uint64_t held_from_tick, held_to_tick;
};

int chip_init(struct chip* chip, bool has_mpsse, size_t capacity);
void chip_configure(struct chip* chip, const struct chip_options* options);
/* One event about this chip, led by its name. */
void chip_event(const struct chip* chip, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* Bytes from the bulk OUT endpoint; blocks while the buffer is full. */
size_t chip_wait_for_room(struct chip* chip);
/* Returns the chip tick at which the bytes arrived. */
uint64_t chip_receive(struct chip* chip, const uint8_t* bytes, size_t length);
/* The same with the arrival tick given, for a caller that keeps the time. */
void chip_receive_at(struct chip* chip, const uint8_t* bytes, size_t length, uint64_t tick);
/* The next bulk IN packet: two modem-status bytes, then replies. Waits for
 * a full packet, 0x87 or the latency timer, as the chip does. */
size_t chip_next_packet(struct chip* chip, uint8_t* packet, size_t max_packet);
/* Control-endpoint actions, each under the lock. */
void chip_purge(struct chip* chip, bool received, bool to_send);
void chip_set_bit_mode(struct chip* chip, uint8_t mode, uint8_t direction);
void chip_set_latency(struct chip* chip, uint8_t milliseconds);
uint8_t chip_latency(struct chip* chip);
uint8_t chip_low_pins(struct chip* chip);
/* Which MPSSE switch-on this is, counting from 1; 0 while MPSSE is off. */
uint64_t chip_mpsse_session(struct chip* chip);
/* With the lock held: the tick at which the next whole command can start,
 * false when none can (none whole, MPSSE off, or stalled). */
bool chip_next_start_locked(const struct chip* chip, uint64_t* start);
/* With the lock held: runs the next command as if its start had come,
 * false when none can run. */
bool chip_run_next_locked(struct chip* chip);
/* The command processor in step with real time; runs for ever. */
void* chip_run_commands(void* chip);

#endif
