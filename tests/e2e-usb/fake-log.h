/* The fake's two records: the waveform the chip drives, and everything
 * else that happened (vendor requests, mode changes, faults). Both are
 * flushed line by line, so a test reads them whole even if the run dies. */
#ifndef FAKE_LOG_H
#define FAKE_LOG_H

#include <stdint.h>

int fake_log_open(const char* waveform_path, const char* events_path);
/* Gives an FT2232H's channel B a waveform of its own, in the same form as
 * the first. Without one, its levels go to the first, each line led by
 * "B ". */
int fake_log_open_channel_b(const char* waveform_path);
/* Closes whatever fake_log_open* opened (standard streams stay open). */
void fake_log_close(void);
/* One level on ACBUS0-7 at a chip time in master-clock ticks. */
void fake_log_level(uint64_t tick, uint8_t level);
/* The same for a channel: 0 is A (or the only one), 1 is B (BCBUS0-7). */
void fake_log_level_on(int channel, uint64_t tick, uint8_t level);
void fake_log_event(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint64_t fake_monotonic_ns(void);

#endif
