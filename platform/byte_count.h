#pragma once
// A sound device's 32-bit count of bytes played, carried on in 64 bits: at
// 44100 Hz, 16-bit stereo, the count goes round about every 6.8 hours. The
// count only grows, so a reading below the last one means it went round once.
#include <cstdint>

struct ByteCount {
    uint32_t last = 0;
    uint64_t wraps = 0;
};

inline uint64_t CountOn(ByteCount& count, uint32_t reading)
{
    if (reading < count.last) {
        ++count.wraps;
    }
    count.last = reading;
    return (count.wraps << 32) | reading;
}
