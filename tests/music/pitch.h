// The fundamental of a steady tone, from its rising zero crossings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace musictest {

// Frequency in Hz of the left channel of interleaved stereo frames, from
// `skip` frames on; 0 when fewer than two crossings are found.
inline double Fundamental(const std::vector<int16_t>& frames, double rate, size_t skip)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (size_t k = skip + 1; 2 * k < frames.size(); ++k) {
        const double a = frames[2 * (k - 1)];
        const double b = frames[2 * k];
        if (a < 0.0 && b >= 0.0) {
            const double at = static_cast<double>(k - 1) + (-a) / (b - a);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * rate / (last - first);
}

}  // namespace musictest
