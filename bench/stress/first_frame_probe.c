/* Preloaded into vantorel by bench/stress/startup_time.py: writes the
 * monotonic clock (in ns) at the moment the first frame's pixels are handed
 * to SDL (its first SDL_UpdateTexture: the black screen before it is a plain
 * clear) to the file named by FIRST_FRAME_PROBE_FILE, then steps aside. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef int (*UpdateTexture)(void* texture, const void* rect, const void* pixels, int pitch);

static int stamped = 0;

int SDL_UpdateTexture(void* texture, const void* rect, const void* pixels, int pitch) {
  static UpdateTexture real = NULL;
  if (real == NULL) {
    *(void**)(&real) = dlsym(RTLD_NEXT, "SDL_UpdateTexture");
    if (real == NULL) abort();
  }
  if (!stamped) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    stamped = 1;
    const char* path = getenv("FIRST_FRAME_PROBE_FILE");
    FILE* file = path != NULL ? fopen(path, "w") : NULL;
    if (file != NULL) {
      fprintf(file, "%lld\n", (long long)now.tv_sec * 1000000000LL + (long long)now.tv_nsec);
      fclose(file);
    }
  }
  return real(texture, rect, pixels, pitch);
}
