/* The end-to-end test's own hands inside the emulated PC: marks a port's
 * data register so the host can find the program's bytes between marks,
 * holds a port as another program would, checks that a port can be claimed
 * again, and runs a command as a user without rights. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static void on_alarm(int sig) { (void)sig; }

/* Claims the port within five seconds or fails. */
static int open_claimed(const char* device) {
  int fd = open(device, O_RDWR);
  if (fd < 0) {
    fprintf(stderr, "pportctl: %s: %s\n", device, strerror(errno));
    exit(3);
  }
  struct sigaction quiet;
  memset(&quiet, 0, sizeof quiet);
  quiet.sa_handler = on_alarm;
  sigaction(SIGALRM, &quiet, NULL);
  alarm(5);
  if (ioctl(fd, PPCLAIM) != 0) {
    fprintf(stderr, "pportctl: claim %s: %s\n", device, strerror(errno));
    exit(4);
  }
  alarm(0);
  return fd;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "mark") == 0) {
    int fd = open_claimed(argv[2]);
    for (int i = 3; i < argc; ++i) {
      unsigned char byte = (unsigned char)strtoul(argv[i], NULL, 0);
      if (ioctl(fd, PPWDATA, &byte) != 0) return 5;
    }
    ioctl(fd, PPRELEASE);
    close(fd);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "hold") == 0) {
    int fd = open_claimed(argv[2]);
    printf("holding %s\n", argv[2]);
    fflush(stdout);
    sleep((unsigned)atoi(argv[3]));
    close(fd);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "claim") == 0) {
    int fd = open_claimed(argv[2]);
    printf("claimed %s again\n", argv[2]);
    ioctl(fd, PPRELEASE);
    close(fd);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "claimcost") == 0) {
    /* What claiming around each use costs: claim and release, N times. */
    int fd = open_claimed(argv[2]);
    ioctl(fd, PPRELEASE);
    int times = atoi(argv[3]);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i < times; ++i) {
      if (ioctl(fd, PPCLAIM) != 0 || ioctl(fd, PPRELEASE) != 0) return 8;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double us = (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
    printf("claimcost us=%.1f\n", us / times);
    close(fd);
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "asuser") == 0) {
    uid_t id = (uid_t)atoi(argv[2]);
    if (setgroups(0, NULL) != 0 || setgid(id) != 0 || setuid(id) != 0) return 6;
    execv(argv[3], argv + 3);
    return 7;
  }
  fprintf(
      stderr,
      "usage: pportctl mark DEV BYTE... | hold DEV SECONDS | claim DEV | claimcost DEV N | asuser ID PROG ARGS...\n");
  return 2;
}
