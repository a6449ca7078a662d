#pragma once
// Golden traces: what the program's output must be, as text files of one line
// per piece of output (a block of audio, a run of frames), checked in beside the
// tests that make them. A test compares its lines with the file exactly; with
// VANTOREL_REGENERATE_GOLDEN=1 in the environment it writes the file instead
// (and the commit that changes a file says why the output moved).
//
// The lines hold integer checksums of integer output only (16-bit samples,
// 32-bit pixels), so a build on another system or compiler must give the same
// file, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace golden {

// FNV-1a, 32 bits, fed byte by byte.
constexpr uint32_t FNV32_OFFSET = 2166136261u;
constexpr uint32_t FNV32_PRIME = 16777619u;

constexpr uint32_t Fnv32Byte(uint32_t hash, uint8_t byte)
{
    return (hash ^ byte) * FNV32_PRIME;
}

// A signed 16-bit sample as its two little-endian bytes.
constexpr uint32_t Fnv32Sample(uint32_t hash, int16_t sample)
{
    const auto bits = static_cast<uint16_t>(sample);
    return Fnv32Byte(Fnv32Byte(hash, static_cast<uint8_t>(bits & 0xFF)), static_cast<uint8_t>(bits >> 8));
}

// FNV-1a, 64 bits, fed whole 32- or 64-bit words instead of bytes: for frames,
// where byte by byte would cost more than drawing them.
constexpr uint64_t FNV64_OFFSET = 14695981039346656037ull;
constexpr uint64_t FNV64_PRIME = 1099511628211ull;

constexpr uint64_t Fnv64Word(uint64_t hash, uint64_t word)
{
    return (hash ^ word) * FNV64_PRIME;
}

inline std::string Hex(uint64_t value, int digits)
{
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

inline bool Regenerating()
{
    const char* value = std::getenv("VANTOREL_REGENERATE_GOLDEN");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The lines of a trace file that are not comments ('#') or empty, and the
// number of each in the file; false when it cannot be read.
inline bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::vector<size_t>& numbers)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')  // checked out with Windows line ends
            line.pop_back();
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
            numbers.push_back(number);
        }
    }
    return true;
}

// Compares `lines` with the trace at `path`, or writes them there after the
// comment lines `header` (each without its '#') when regenerating. `what`
// names the output in a failure, e.g. "music.xm at 44100 Hz".
inline ::testing::AssertionResult Matches(const std::string& path, const std::vector<std::string>& header,
                                          const std::vector<std::string>& lines, const std::string& what)
{
    if (Regenerating()) {
        std::ofstream out(path, std::ios::trunc);
        for (const std::string& line : header)
            out << '#' << (line.empty() ? "" : " ") << line << '\n';
        for (const std::string& line : lines)
            out << line << '\n';
        out.close();
        if (!out)
            return ::testing::AssertionFailure() << "could not write " << path;
        std::printf("regenerated %s\n", path.c_str());
        return ::testing::AssertionSuccess();
    }
    std::vector<std::string> want;
    std::vector<size_t> numbers;
    if (!ReadLines(path, want, numbers)) {
        return ::testing::AssertionFailure()
               << "no golden trace " << path << " (VANTOREL_REGENERATE_GOLDEN=1 writes it)";
    }
    size_t differing = 0, first = 0;
    const size_t common = want.size() < lines.size() ? want.size() : lines.size();
    for (size_t i = common; i-- > 0;) {
        if (want[i] != lines[i]) {
            ++differing;
            first = i;
        }
    }
    if (differing == 0 && want.size() == lines.size())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << what << " differs from its golden trace " << path << "\n";
    if (differing > 0) {
        failure << "  first difference at line " << numbers[first] << " (" << differing << " of "
                << want.size() << " lines differ):\n    golden: " << want[first]
                << "\n    now:    " << lines[first] << "\n";
    }
    if (want.size() != lines.size())
        failure << "  the trace has " << want.size() << " lines, the output gives " << lines.size() << "\n";
    failure
        << "  if the change is meant, regenerate with VANTOREL_REGENERATE_GOLDEN=1 and say why in the commit";
    return failure;
}

}  // namespace golden
