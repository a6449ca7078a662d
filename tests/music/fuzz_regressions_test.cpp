// Inputs the loader's fuzzer (fuzz/) found, each shrunk to the smallest file
// that still shows its fault, replayed the way the fuzzer runs them: load
// through the file callbacks and, when the load succeeds, reset playback and
// render a few blocks. Each row says what went wrong.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "music/render.h"
#include "music_test_support.h"

namespace {

// A file of the given size, zero but for the listed byte runs.
struct Run {
    size_t offset;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Sparse(size_t size, std::initializer_list<Run> runs)
{
    std::vector<uint8_t> file(size, 0);
    for (const Run& run : runs)
        std::memcpy(file.data() + run.offset, run.bytes.data(), run.bytes.size());
    return file;
}

const std::vector<uint8_t> XM_ID = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ',
                                    'M', 'o', 'd', 'u', 'l', 'e', ':', ' '};

// Resident set size in kB, from the kernel's view of this process.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

struct Finding {
    const char* name;
    std::vector<uint8_t> file;
    bool loads;
    // Growth of the resident set allowed for loading and playing the file.
    long maxResidentGrowthKb;
};

const Finding FINDINGS[] = {
    // 639 bytes declaring one 8-bit sample of 2^28 bytes and ending right
    // after its header. The loader widened and cleared all 2^28 values of the
    // missing data: half a gigabyte written and about a second spent for a
    // file of 639 bytes; 16 such samples in one instrument (1249 bytes) made
    // it write 8 GB. The missing part must stay silent without being written.
    {"huge sample declared in a file that ends after its header",
     Sparse(639,
            {
                {0, XM_ID},
                {60, {0x14, 0x01, 0, 0}},  // header size 276
                {64,
                 {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 6, 0, 125,
                  0}},                       // 1 order, 1 channel, 0 patterns, 1 instrument
                {336, {0x07, 0x01, 0, 0}},   // instrument header size 263
                {363, {1, 0, 40, 0, 0, 0}},  // 1 sample, sample header size 40
                {599, {0, 0, 0, 0x10}},      // length 2^28 bytes, no loop
                {611, {64, 0, 0, 128}},      // volume 64, 8-bit, panning 128
            }),
     true, 32 * 1024},
};

void PrintTo(const Finding& finding, std::ostream* out)
{
    *out << finding.name;
}

class FuzzRegressions : public testing::TestWithParam<Finding> {};

TEST_P(FuzzRegressions, LoadsAndPlaysWithinItsData)
{
    const Finding& finding = GetParam();
    const long residentBefore = ResidentKb();
    {
        musictest::ModulePtr module = musictest::LoadBytes(finding.file);
        ASSERT_EQ(module != nullptr, finding.loads);
        if (module != nullptr) {
            Player player{};
            PrepareOutput(player, 44100);
            ASSERT_TRUE(StartRender(player, *module));
            for (int32_t b = 0; b < 16; ++b) {
                const int32_t block = player.writeBlock;
                RenderBlock(player);
                const float* mixed = BlockMix(player, block);
                for (int32_t i = 0; i < 2 * player.blockFrames; ++i)
                    ASSERT_TRUE(std::isfinite(mixed[i])) << "block " << b;
            }
            const long residentGrowth = ResidentKb() - residentBefore;
            StopRender(player);
#if defined(__SANITIZE_THREAD__) || defined(__EMSCRIPTEN__)
            // The thread sanitizer's allocator clears every block itself; a
            // wasm heap has no untouched zero pages, and its growth under
            // node is resident in full.
            (void)residentGrowth;
#else
            EXPECT_LE(residentGrowth, finding.maxResidentGrowthKb);
#endif
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Findings, FuzzRegressions, testing::ValuesIn(FINDINGS),
                         [](const testing::TestParamInfo<Finding>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
