// A stand-in for a slow disk in benchmarks: fdatasync and fsync each wait
// TOLVA_BENCH_SYNC_MS milliseconds (5 by default) before the real call.
// Loaded into the server with LD_PRELOAD; never part of the product.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static void Wait(void) {
  const char* text = getenv("TOLVA_BENCH_SYNC_MS");
  const long ms = text ? atol(text) : 5;
  struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&delay, NULL);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  Wait();
  return real(fd);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  Wait();
  return real(fd);
}
