// Nearest-neighbour enlargement by a whole factor: a row is widened once, then
// copied factor - 1 times below itself.
#include "tools/capture/enlarge.h"

#include <algorithm>
#include <cstddef>

void EnlargeFrame(const uint32_t* source, int32_t width, int32_t height, int32_t factor,
                  uint32_t* destination)
{
    const size_t outWidth = static_cast<size_t>(width) * static_cast<size_t>(factor);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* in = source + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint32_t* first = destination + static_cast<size_t>(y) * static_cast<size_t>(factor) * outWidth;
        uint32_t* out = first;
        for (int32_t x = 0; x < width; ++x) {
            out = std::fill_n(out, factor, in[x]);
        }
        for (int32_t copy = 1; copy < factor; ++copy) {
            std::copy(first, first + outWidth, first + static_cast<size_t>(copy) * outWidth);
        }
    }
}
