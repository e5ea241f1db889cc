/* The fake's two records: the waveform the chip drives, and everything
 * else that happened (vendor requests, mode changes, faults). Both are
 * flushed line by line, so a test reads them whole even if the run dies. */
#ifndef FAKE_LOG_H
#define FAKE_LOG_H

#include <stdint.h>

int fake_log_open(const char* waveform_path, const char* events_path);
/* One level on ACBUS0-7 at a chip time in master-clock ticks. */
void fake_log_level(uint64_t tick, uint8_t level);
void fake_log_event(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint64_t fake_monotonic_ns(void);

#endif
