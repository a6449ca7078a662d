/* Preloaded into vantorel by bench/stress/startup_time.py and intro_cpu.py:
 * writes the monotonic clock and the CPU time the process has used so far
 * (both in ns) at the moment the first frame's pixels are handed to SDL (its
 * first SDL_UpdateTexture: the black screen before it is a plain clear) to
 * the file named by FIRST_FRAME_PROBE_FILE. When
 * FIRST_FRAME_PROBE_COUNT_FILE names a file as well, the number of frames so
 * far and the clock are written over its one line every 30 frames, so that a
 * reader can take the frame rate over any stretch of the run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*UpdateTexture)(void* texture, const void* rect, const void* pixels, int pitch);

static long long frames = 0;
static int countFile = -2; /* -2: not yet opened, -1: none */

static long long Reading(clockid_t clock) {
  struct timespec now;
  clock_gettime(clock, &now);
  return (long long)now.tv_sec * 1000000000LL + (long long)now.tv_nsec;
}

static long long Now(void) { return Reading(CLOCK_MONOTONIC); }

static void Count(long long now) {
  if (countFile == -2) {
    const char* path = getenv("FIRST_FRAME_PROBE_COUNT_FILE");
    countFile = path != NULL ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
  }
  if (countFile >= 0 && frames % 30 == 0) {
    char line[64];
    const int length = snprintf(line, sizeof line, "%20lld %20lld\n", frames, now);
    if (pwrite(countFile, line, (size_t)length, 0) != length) {
      close(countFile);
      countFile = -1;
    }
  }
}

int SDL_UpdateTexture(void* texture, const void* rect, const void* pixels, int pitch) {
  static UpdateTexture real = NULL;
  if (real == NULL) {
    *(void**)(&real) = dlsym(RTLD_NEXT, "SDL_UpdateTexture");
    if (real == NULL) abort();
  }
  const long long now = Now();
  if (frames == 0) {
    const char* path = getenv("FIRST_FRAME_PROBE_FILE");
    FILE* file = path != NULL ? fopen(path, "w") : NULL;
    if (file != NULL) {
      fprintf(file, "%lld %lld\n", now, Reading(CLOCK_PROCESS_CPUTIME_ID));
      fclose(file);
    }
  }
  ++frames;
  Count(now);
  return real(texture, rect, pixels, pitch);
}
