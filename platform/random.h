#pragma once
// rand and srand, which the bubbles draw from, as one generator on every
// system: the Windows C runtime's, whose values the intro was made with. With
// each C library's own the bubbles would differ from system to system (glibc's
// rand is another generator); with this one the picture depends on the clock
// alone. Its state is the main thread's: nothing else draws from it.
#include <cstdint>

namespace crt {

constexpr int32_t RAND_LIMIT = 32767;  // rand gives 0..RAND_LIMIT (15 bits)

void srand(uint32_t seed);
int32_t rand();

}  // namespace crt
