// The loader's module stream reads ahead in blocks: what it delivers, where it
// says it is and when it says the file ended must be exactly what reading the
// file callbacks one call at a time gives, and its reads must be few.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "memory_files.h"
#include "music/module_stream.h"
#include "music/xm_loader.h"
#include "music_test_support.h"
#include "xm_writer.h"

namespace {

// The test's in-memory files, counting the calls made of them.
struct Counts {
    int reads = 0, seeks = 0, tells = 0;
};
Counts counts;

FileCallbacks CountingFiles()
{
    const FileCallbacks plain = memoryfiles::Callbacks();
    static FileCallbacks inner;
    inner = plain;
    return FileCallbacks{
        plain.open,
        plain.close,
        [](void* d, int32_t n, void* h) {
            ++counts.reads;
            inner.read(d, n, h);
        },
        [](void* h, int32_t o, uint8_t origin) {
            ++counts.seeks;
            inner.seek(h, o, origin);
        },
        [](void* h) {
            ++counts.tells;
            return inner.tell(h);
        },
    };
}

struct Step {
    enum Kind {
        READ,
        SEEK,
        TELL
    } kind;
    int32_t a;  // read count, or seek offset
    uint8_t origin = 0;
};

// Two files opened alike: one through the module stream, one read through
// the callbacks directly, as the stream did before it read ahead.
struct Side {
    std::vector<uint8_t> bytes;
    int32_t delivered;
    int32_t position;
};

TEST(ModuleStream, ReadsSeeksAndTellsAsTheFileItself)
{
    std::vector<uint8_t> file(200000);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    memoryfiles::Files()["stream.bin"] = file;
    const int32_t size = static_cast<int32_t>(file.size());
    const int32_t block = MODULE_STREAM_BLOCK;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    using S = Step;
    const Case cases[] = {
        {"small reads across block edges",
         {{S::READ, 17}, {S::READ, block - 20}, {S::READ, 9}, {S::TELL, 0}, {S::READ, block}, {S::TELL, 0}}},
        {"a read larger than the block",
         {{S::READ, 3}, {S::READ, 3 * block + 5}, {S::READ, 4}, {S::TELL, 0}}},
        {"absolute seeks inside and outside the block",
         {{S::READ, 100},
          {S::SEEK, 60, 0},
          {S::READ, 8},
          {S::SEEK, 150000, 0},
          {S::READ, 30},
          {S::SEEK, 0, 0},
          {S::READ, 5},
          {S::TELL, 0}}},
        {"relative seeks forward and back",
         {{S::READ, 300},
          {S::SEEK, -200, 1},
          {S::READ, 10},
          {S::SEEK, 1000, 1},
          {S::READ, 10},
          {S::SEEK, 100000, 1},
          {S::READ, 1},
          {S::SEEK, -150000, 1},
          {S::READ, 2},
          {S::TELL, 0}}},
        {"seek to the block's end", {{S::READ, 10}, {S::SEEK, block, 0}, {S::READ, 4}, {S::TELL, 0}}},
        {"seeks from the end and past either end",
         {{S::READ, 5},
          {S::SEEK, -10, 2},
          {S::READ, 4},
          {S::SEEK, size + 5, 0},
          {S::TELL, 0},
          {S::READ, 3},
          {S::SEEK, -size - 50, 1},
          {S::TELL, 0},
          {S::READ, 2}}},
        {"reads at and past the end",
         {{S::SEEK, size - 40, 0}, {S::READ, 100}, {S::TELL, 0}, {S::READ, 1}, {S::TELL, 0}}},
        {"origin 3 moves nothing", {{S::READ, 50}, {S::SEEK, 7, 3}, {S::READ, 3}, {S::TELL, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleStream* stream = OpenModuleStream(memoryfiles::Callbacks(), "stream.bin");
        ASSERT_NE(stream, nullptr);
        void* direct = memoryfiles::Callbacks().open("stream.bin");
        bool directEnded = false;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            if (step.kind == Step::READ) {
                std::vector<uint8_t> got(static_cast<size_t>(step.a), 0xEE), want(got.size(), 0);
                const int32_t n = ReadModuleStream(got.data(), step.a, stream);
                const int32_t before = memoryfiles::Tell(direct);
                memoryfiles::Read(want.data(), step.a, direct);
                const int32_t m = memoryfiles::Tell(direct) - before;
                directEnded = directEnded || m < step.a;
                EXPECT_EQ(n, m);
                EXPECT_TRUE(got == want);  // the undelivered rest zeroed
                EXPECT_EQ(stream->ended, directEnded);
            } else if (step.kind == Step::SEEK) {
                SeekModuleStream(stream, step.a, step.origin);
                memoryfiles::Seek(direct, step.a, step.origin);
            }
            EXPECT_EQ(TellModuleStream(stream), memoryfiles::Tell(direct));
        }
        memoryfiles::Close(direct);
        CloseModuleStream(stream);
    }
}

TEST(ModuleStream, ReadIntoLeavesWhatTheFileDoesNotHoldUntouched)
{
    memoryfiles::Files()["short.bin"] = std::vector<uint8_t>(100, 9);
    ModuleStream* stream = OpenModuleStream(memoryfiles::Callbacks(), "short.bin");
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> destination(1000, 0x55);
    EXPECT_EQ(ReadModuleStreamInto(destination.data(), 1000, stream), 100);
    EXPECT_TRUE(stream->ended);
    EXPECT_EQ(destination[99], 9);
    EXPECT_EQ(destination[100], 0x55);
    EXPECT_EQ(destination[999], 0x55);
    CloseModuleStream(stream);
}

// The loader once made one read and two tells per byte of pattern data; now
// a read fills a block, and sample data of a block or more goes in one read.
TEST(ModuleStream, LoadingAModuleTakesAReadPerBlockNotPerByte)
{
    xmwriter::Module m;
    m.channels = 8;
    m.patterns.resize(40);
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        for (int r = 0; r < 64; ++r)
            xmwriter::CellAt(m, p, r, r % 8) = {static_cast<uint8_t>(1 + (r + p) % 96), 1, 0x40, 0xA, 0x0F};
    }
    for (int i = 0; i < 6; ++i)
        m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(40000, 100)));
    const std::vector<uint8_t> file = xmwriter::Write(m);
    memoryfiles::Files()["counted.xm"] = file;
    counts = {};
    musictest::ModulePtr module(LoadXmModule(CountingFiles(), "counted.xm", nullptr));
    ASSERT_NE(module, nullptr);
    // 40 patterns and six samples of 80,000 bytes each in 0.5 MB.
    EXPECT_LE(counts.reads, static_cast<int>(file.size() / MODULE_STREAM_BLOCK) + 6 + 2) << counts.reads;
    EXPECT_LE(counts.tells, 2 * counts.reads + 8);
    EXPECT_LE(counts.seeks, 4);
}

}  // namespace
