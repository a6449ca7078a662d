// The platform's rand and srand: the Windows C runtime's generator, the same
// values whatever C library the build has.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/random.h"

namespace {

std::vector<int32_t> Draw(int count)
{
    std::vector<int32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(crt::rand());
    return values;
}

// The values a mingw-w64 build's own rand gives after the same srand.
TEST(Random, GivesTheWindowsRuntimesValues)
{
    struct Case {
        const char* name;
        uint32_t seed;
        std::vector<int32_t> want;
    };
    const Case cases[] = {
        {"seed 1, as at program start",
         1,
         {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}},
        {"seed 0", 0, {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285, 10450, 30612}},
        // The seed a clock reading gives, far from 0; the multiplication wraps at 32 bits.
        {"seed 5000000", 5'000'000, {9470, 29288, 29145, 11756, 13868, 25837, 19289, 9338, 1689, 8103}},
        {"seed 2^32 - 1", 0xFFFFFFFFu, {35, 29739, 3374, 11141, 31308, 7870, 5253, 2445, 26706, 3992}},
    };
    for (const Case& c : cases) {
        crt::srand(c.seed);
        EXPECT_EQ(Draw(10), c.want) << c.name;
    }
}

TEST(Random, SeedingAgainRepeatsTheSequenceAndValuesStayWithin15Bits)
{
    crt::srand(4242);
    const std::vector<int32_t> first = Draw(2000);
    crt::srand(4242);
    EXPECT_EQ(Draw(2000), first);
    int32_t low = crt::RAND_LIMIT, high = 0;
    for (int32_t v : first) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, 0);
    EXPECT_LE(high, crt::RAND_LIMIT);
    EXPECT_GT(high, crt::RAND_LIMIT - 100) << "the whole range is used";
    EXPECT_LT(low, 100);
}

}  // namespace
