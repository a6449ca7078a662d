// Golden traces of the player's output: the first 30 s of the project's tune and
// of every example module at 44100 and 48000 Hz, rendered block by block through
// RenderBlock as xmrender renders them, against golden/<module>_<rate>.txt; and
// the same in the complete profile, with the one-family effect fixtures besides,
// against golden/complete_<module>_<rate>.txt. A change that moves one sample
// by one step fails here and names the module, the profile, the rate and the
// half second where the output first differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effect_fixtures.h"
#include "example_modules.h"
#include "music/render.h"
#include "music_test_support.h"
#include "tests/golden_trace.h"

namespace {

constexpr int32_t SECONDS = 30;
// Half a second per line: a failure is placed within half a second, and each
// file stays at 60 lines (under 3 kB, about 70 kB for all 24), small enough to
// read whole in a diff. Both rates divide into half seconds exactly.
constexpr int32_t LINES_PER_SECOND = 2;
constexpr int32_t RATES[] = {44100, 48000};

struct AudioCase {
    std::string module;  // "music" (assets/music.xm), an example module's or a fixture's name
    int32_t rate;
    uint8_t profile;
};

std::string CaseName(const AudioCase& c)
{
    return (c.profile == PROFILE_COMPLETE ? "complete_" : "") + c.module + "_" + std::to_string(c.rate);
}

void PrintTo(const AudioCase& c, std::ostream* out)
{
    *out << CaseName(c);
}

std::vector<AudioCase> Cases()
{
    std::vector<AudioCase> cases;
    std::vector<std::string> names = {"music"};
    for (const auto& [name, module] : examples::All())
        names.push_back(name);
    for (const std::string& name : names)
        for (int32_t rate : RATES)
            cases.push_back({name, rate, PROFILE_INTRO});
    for (const auto& [name, module] : fixtures::All())
        names.push_back(name);
    for (const std::string& name : names)
        for (int32_t rate : RATES)
            cases.push_back({name, rate, PROFILE_COMPLETE});
    return cases;
}

std::vector<uint8_t> ModuleBytes(const std::string& name)
{
    if (name == "music") {
        std::ifstream in(MUSIC_XM_PATH, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    for (const auto& [example, module] : examples::All())
        if (example == name)
            return xmwriter::Write(module);
    for (const auto& [fixture, module] : fixtures::All())
        if (fixture == name)
            return xmwriter::Write(module);
    return {};
}

// "  12.5 s  L <FNV-1a> <peak>  R <FNV-1a> <peak>" for each half second.
std::vector<std::string> TraceLines(const std::vector<int16_t>& pcm, int32_t rate)
{
    const int32_t framesPerLine = rate / LINES_PER_SECOND;
    std::vector<std::string> lines;
    for (int32_t line = 0; line < SECONDS * LINES_PER_SECOND; ++line) {
        uint32_t hash[2] = {golden::FNV32_OFFSET, golden::FNV32_OFFSET};
        int32_t peak[2] = {0, 0};
        for (int32_t f = line * framesPerLine; f < (line + 1) * framesPerLine; ++f) {
            for (int side = 0; side < 2; ++side) {
                const int16_t v = pcm[2 * static_cast<size_t>(f) + side];
                hash[side] = golden::Fnv32Sample(hash[side], v);
                peak[side] = std::max(peak[side], v < 0 ? -int32_t{v} : int32_t{v});
            }
        }
        char text[80];
        std::snprintf(text, sizeof text, "%4d.%d s  L %s %5d  R %s %5d", line / LINES_PER_SECOND,
                      line % LINES_PER_SECOND * 10 / LINES_PER_SECOND, golden::Hex(hash[0], 8).c_str(),
                      static_cast<int>(peak[0]), golden::Hex(hash[1], 8).c_str(), static_cast<int>(peak[1]));
        lines.push_back(text);
    }
    return lines;
}

class GoldenAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(GoldenAudio, FirstThirtySecondsMatchTheirTrace)
{
    const AudioCase& c = GetParam();
    const std::vector<uint8_t> bytes = ModuleBytes(c.module);
    ASSERT_FALSE(bytes.empty()) << c.module;
    LoadFailure failure = LoadFailure::NONE;
    musictest::ModulePtr module = musictest::LoadBytes(bytes, &failure);
    ASSERT_NE(module, nullptr) << c.module << ": " << LoadFailureText(failure);

    // The offline render of xmrender, without options or with --complete.
    ApplyProfile(*module, c.profile);
    const std::vector<int16_t> pcm =
        musictest::RenderPcm(*module, c.rate, static_cast<size_t>(SECONDS * c.rate));
    ASSERT_EQ(pcm.size(), 2 * static_cast<size_t>(SECONDS * c.rate)) << "out of memory";

    const std::string name = CaseName(c);
    const bool fixture = c.module.rfind("fx_", 0) == 0;
    const std::vector<std::string> header = {
        name + ": " +
            (c.module == "music" ? "assets/music.xm"
                                 : (fixture ? "the effect fixture " : "the example module ") + c.module) +
            " at " + std::to_string(c.rate) + " Hz, the first " + std::to_string(SECONDS) +
            " s of its offline render (xmrender " +
            (c.profile == PROFILE_COMPLETE ? "--complete" : "without options") + ").",
        "One line per half second: its start, then for the left (L) and the right (R)",
        "samples the FNV-1a (32 bits) of their 16-bit little-endian values and their peak |value|.",
        "Made by tests/music/golden_audio_test.cpp; VANTOREL_REGENERATE_GOLDEN=1 writes it anew.",
    };
    EXPECT_TRUE(golden::Matches(std::string(GOLDEN_DIR) + "/" + name + ".txt", header,
                                TraceLines(pcm, c.rate), name));
}

INSTANTIATE_TEST_SUITE_P(Player, GoldenAudio, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return CaseName(row.param); });

}  // namespace
