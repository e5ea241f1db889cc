/* The chip behind the USB endpoints: its receive buffer of MPSSE commands,
 * the command processor that works through them on the chip's own clock,
 * and its transmit buffer of replies. Shared by the threads that serve the
 * control endpoint and the two bulk endpoints. */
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
};

int chip_init(struct chip* chip, bool has_mpsse, size_t capacity);
/* Bytes from the bulk OUT endpoint; blocks while the buffer is full. */
size_t chip_wait_for_room(struct chip* chip);
void chip_receive(struct chip* chip, const uint8_t* bytes, size_t length);
/* The next bulk IN packet: two modem-status bytes, then replies. Waits for
 * a full packet, 0x87 or the latency timer, as the chip does. */
size_t chip_next_packet(struct chip* chip, uint8_t* packet, size_t max_packet);
/* Control-endpoint actions, each under the lock. */
void chip_purge(struct chip* chip, bool received, bool to_send);
void chip_set_bit_mode(struct chip* chip, uint8_t mode, uint8_t direction);
void chip_set_latency(struct chip* chip, uint8_t milliseconds);
uint8_t chip_latency(struct chip* chip);
uint8_t chip_low_pins(struct chip* chip);
/* The command processor; runs for ever. */
void* chip_run_commands(void* chip);

#endif
