// The millisecond clock: the test clock as tests set it, the real one as the
// system's monotonic clock truncated to 32 bits.
#include <ctime>

#include "platform/backend.h"
#include "platform/clock.h"
#include "tests/platform/platform_support.h"

namespace {

// Each reading returns the current value and only then adds the step, so with a step of 10 the
// three last readings give 1025, 1035 and 1045.
TEST(TestClock, ReadsWhatWasSetAndStepsAfterEachReading)
{
    testbackend::Reset();
    EXPECT_EQ(timeGetTime(), 0u);
    testbackend::SetClock(1000);
    EXPECT_EQ(timeGetTime(), 1000u);
    EXPECT_EQ(timeGetTime(), 1000u) << "no step: the clock stands";
    testbackend::AdvanceClock(25);
    EXPECT_EQ(timeGetTime(), 1025u);
    testbackend::SetClockStep(10);
    EXPECT_EQ(timeGetTime(), 1025u);
    EXPECT_EQ(timeGetTime(), 1035u);
    EXPECT_EQ(timeGetTime(), 1045u);
}

TEST(TestClock, WrapsAt32BitsSoSignedDifferencesStayRight)
{
    testbackend::Reset();
    // Adding 0x20 to 0xFFFFFFF0 gives 0x100000010, which keeps only 0x10 in 32 bits. Unsigned
    // subtraction wraps the same way, so after - before is still 0x20.
    testbackend::SetClock(0xFFFFFFF0u);
    testbackend::SetClockStep(0x20);
    const uint32_t before = timeGetTime();
    const uint32_t after = timeGetTime();
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(static_cast<int32_t>(after - before), 0x20);
}

TEST(RealClock, IsTheMonotonicClockInMilliseconds)
{
    UseRealBackend();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Computed in 64 bits and cut to 32 only for the comparison. It is sampled before the first
    // reading, so the lead cannot be negative.
    const uint64_t expected =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    const uint32_t first = timeGetTime();
    const int32_t lead = static_cast<int32_t>(first - static_cast<uint32_t>(expected));
    EXPECT_GE(lead, 0);
    EXPECT_LE(lead, 1000) << "read right after the system's clock";
    uint32_t previous = first;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t reading = timeGetTime();
        // Compared as a signed difference, so a wrap during the loop does not fail the test.
        EXPECT_GE(static_cast<int32_t>(reading - previous), 0);
        previous = reading;
    }
    testbackend::Reset();
}

}  // namespace
