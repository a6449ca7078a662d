// The intro's resource callbacks: the memory stream over a resource of the
// program, its reads and seeks held inside the resource.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "app/resource_stream.h"
#include "platform/test_backend.h"

namespace {

// The resource stream over a 100-byte resource holding 0, 1, ..., 99.
class ResourceStreamTest : public ::testing::Test {
protected:
    // Below 256, so every offset fits in a byte and each byte's value equals its position in the
    // resource.
    static constexpr int32_t SIZE = 100;

    void SetUp() override
    {
        testbackend::Reset();
        std::vector<uint8_t> bytes(SIZE);
        for (int32_t i = 0; i < SIZE; ++i) {
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        }
        // Has to come before ResourceOpen, which looks the name up, and after Reset.
        testbackend::OverrideResource("STREAM", "RCDATA", bytes);
        stream = ResourceOpen("STREAM");
        // A fatal failure in SetUp keeps the test body from running, so no test reads through a
        // null stream.
        ASSERT_NE(stream, nullptr);
    }

    void TearDown() override { ResourceClose(stream); }

    void* stream = nullptr;
};

TEST_F(ResourceStreamTest, OpenFindsTheResourceAtPositionZero)
{
    // The opaque handle points to a ResourceStream, which lets the test read the size directly.
    const auto* record = static_cast<const ResourceStream*>(stream);
    EXPECT_EQ(record->size, SIZE);
    EXPECT_EQ(ResourceTell(stream), 0);
    uint8_t bytes[4] = {};
    ResourceRead(bytes, 4, stream);
    EXPECT_EQ(bytes[3], 3);
    EXPECT_EQ(ResourceTell(stream), 4);
}

TEST_F(ResourceStreamTest, AReadPastTheEndCopiesWhatIsLeftAndThenNothing)
{
    // From position 60 only 40 bytes are left: a request for 100 puts 60 to 99 into destination[0]
    // to [39]. The filler 0xEE is 238, a value the resource never holds, so destination[40] shows
    // that nothing was written past them.
    ResourceSeek(stream, SIZE - 40, 0);
    std::vector<uint8_t> destination(100, 0xEE);
    ResourceRead(destination.data(), 100, stream);
    EXPECT_EQ(ResourceTell(stream), SIZE);
    EXPECT_EQ(destination[0], SIZE - 40);
    EXPECT_EQ(destination[39], SIZE - 1);
    EXPECT_EQ(destination[40], 0xEE);

    std::vector<uint8_t> again(10, 0xEE);
    ResourceRead(again.data(), 10, stream);
    EXPECT_EQ(ResourceTell(stream), SIZE);
    EXPECT_EQ(again, std::vector<uint8_t>(10, 0xEE));
}

TEST_F(ResourceStreamTest, ANegativeCountReadsNothing)
{
    // Starts in the middle, so that a count of -20 moving the position back to 30 would show.
    ResourceSeek(stream, 50, 0);
    uint8_t destination[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ResourceRead(destination, -20, stream);
    EXPECT_EQ(ResourceTell(stream), 50);
    EXPECT_EQ(destination[0], 0xEE);
}

// Origin 0 counts from the start, 1 from the current position, 2 from the end; any other value
// leaves the position alone.
struct SeekCase {
    const char* name;
    int32_t start;
    int32_t offset;
    uint8_t origin;
    int32_t expected;
};

class ResourceSeekTest : public ResourceStreamTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(ResourceSeekTest, SeekIsHeldToTheResource)
{
    const SeekCase& c = GetParam();
    // Gives the second seek a known position to start from; with origins 0 and 2 it must not
    // affect the result.
    ResourceSeek(stream, c.start, 0);
    ResourceSeek(stream, c.offset, c.origin);
    EXPECT_EQ(ResourceTell(stream), c.expected);
}

// Results are held to 0 through 100: 20 - 21 gives 0, and 100 - 10 gives 90. 20 + INT32_MAX does
// not fit in 32 bits, so a wrapped sum would land at 0 instead of 100.
INSTANTIATE_TEST_SUITE_P(
    Origins, ResourceSeekTest,
    ::testing::Values(SeekCase{"FromStart", 7, 30, 0, 30}, SeekCase{"FromStartBeyondTheEnd", 7, 105, 0, 100},
                      SeekCase{"FromStartNegative", 7, -1, 0, 0}, SeekCase{"FromCurrent", 20, 15, 1, 35},
                      SeekCase{"FromCurrentBelowZero", 20, -21, 1, 0},
                      SeekCase{"FromCurrentHugeOffset", 20, INT32_MAX, 1, 100},
                      SeekCase{"FromEndBack10", 7, -10, 2, 90}, SeekCase{"FromEndForward", 7, 5, 2, 100},
                      SeekCase{"FromEndHugeNegative", 7, INT32_MIN, 2, 0},
                      SeekCase{"UnknownOriginLeavesIt", 42, 10, 3, 42}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ResourceStreamMissing, ANameThatIsNoResourceGivesAnEmptyStream)
{
    testbackend::Reset();
    void* stream = ResourceOpen("NO_SUCH_RESOURCE");
    ASSERT_NE(stream, nullptr);
    const auto* record = static_cast<const ResourceStream*>(stream);
    EXPECT_EQ(record->size, 0);
    EXPECT_EQ(record->data, nullptr);
    uint8_t destination[8] = {0xEE};
    ResourceRead(destination, 8, stream);
    EXPECT_EQ(destination[0], 0xEE);
    // With size 0 the only position is 0, so a seek to 5 ends there.
    ResourceSeek(stream, 5, 0);
    EXPECT_EQ(ResourceTell(stream), 0);
    ResourceClose(stream);
}

}  // namespace
