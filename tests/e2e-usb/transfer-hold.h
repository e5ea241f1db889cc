/* A delay injected on the host's side of the cable: a chosen bulk OUT
 * transfer is held back before the chip gets its bytes, as a busy host, a
 * preempted writer or a slow hub would, so a test sees whether the host
 * had fed the chip far enough ahead to ride it out. */
#ifndef FAKE_TRANSFER_HOLD_H
#define FAKE_TRANSFER_HOLD_H

#include <stdbool.h>
#include <stddef.h>

#define TRANSFER_HOLD_LONGEST_MS 600000ul

struct transfer_hold {
  int channel;            /* 0: channel A (or the only one), 1: channel B */
  unsigned long transfer; /* counts from 1 at each MPSSE switch-on */
  unsigned long milliseconds;
};

/* "K:MS" holds the K-th transfer of channel A for MS ms; "A:K:MS" says the
 * same, "B:K:MS" is channel B's. False for anything else, K = 0, or MS over
 * TRANSFER_HOLD_LONGEST_MS. */
bool transfer_hold_parse(const char* text, struct transfer_hold* hold);
/* How long the given transfer is held: the longest of the holds that name
 * it, 0 when none does. */
unsigned long transfer_hold_ms(const struct transfer_hold* holds, size_t count, int channel, unsigned long transfer);

#endif
