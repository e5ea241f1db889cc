#include "fake-log.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

static FILE* waveform;
static FILE* waveform_b; /* NULL: channel B shares the first waveform */
static FILE* events;
static uint64_t started_ns;

uint64_t fake_monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

static FILE* open_or_std(const char* path, FILE* fallback) {
  if (path == NULL || path[0] == '\0' || (path[0] == '-' && path[1] == '\0')) return fallback;
  return fopen(path, "w");
}

int fake_log_open(const char* waveform_path, const char* events_path) {
  started_ns = fake_monotonic_ns();
  waveform = open_or_std(waveform_path, stdout);
  events = open_or_std(events_path, stderr);
  if (waveform == NULL || events == NULL) return -1;
  setvbuf(waveform, NULL, _IOLBF, 0);
  setvbuf(events, NULL, _IOLBF, 0);
  return 0;
}

int fake_log_open_channel_b(const char* waveform_path) {
  waveform_b = open_or_std(waveform_path, stdout);
  if (waveform_b == NULL) return -1;
  setvbuf(waveform_b, NULL, _IOLBF, 0);
  return 0;
}

static void close_unless_std(FILE** file) {
  if (*file != NULL && *file != stdout && *file != stderr) fclose(*file);
  *file = NULL;
}

void fake_log_close(void) {
  close_unless_std(&waveform_b);
  close_unless_std(&waveform);
  close_unless_std(&events);
}

static void write_level(FILE* file, const char* lead, uint64_t tick, uint8_t level) {
  /* Nanoseconds rounded to the nearest: 60 ticks are exactly 1000 ns, so a
   * reader gets the tick back as round(ns * 3 / 50). */
  uint64_t ns = (tick * 50u + 1u) / 3u;
  fprintf(file, "%s%llu 0x%02x\n", lead, (unsigned long long)ns, level);
}

void fake_log_level(uint64_t tick, uint8_t level) { write_level(waveform, "", tick, level); }

void fake_log_level_on(int channel, uint64_t tick, uint8_t level) {
  if (channel == 0)
    write_level(waveform, "", tick, level);
  else if (waveform_b != NULL)
    write_level(waveform_b, "", tick, level);
  else
    write_level(waveform, "B ", tick, level);
}

void fake_log_event(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  /* Both channels' threads log: keep each line whole. */
  flockfile(events);
  fprintf(events, "%llu ms: ", (unsigned long long)((fake_monotonic_ns() - started_ns) / 1000000u));
  vfprintf(events, format, arguments);
  fputc('\n', events);
  funlockfile(events);
  va_end(arguments);
}
