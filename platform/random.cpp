#include "platform/random.h"

namespace crt {

namespace {

uint32_t state = 1;  // as a program starts, before any srand

}  // namespace

void srand(uint32_t seed)
{
    state = seed;
}

// A linear congruential step modulo 2^32 (unsigned, so it wraps), then bits 16..30.
int32_t rand()
{
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

}  // namespace crt
