// xmrender INPUT.xm OUTPUT.wav [--seconds S] [--rate HZ] [--complete] [--kernel K]
//
// Loads a module from a file and writes what the player renders, block by
// block through RenderBlock, as a 16-bit stereo PCM WAV file at 44100 Hz
// unless --rate says otherwise: S seconds, or without --seconds the song once
// through to its end (see HELP below). The intro's profile plays unless
// --complete asks for every effect of FastTracker 2. "-" as the input reads standard input, as the output
// writes standard output. Any failure prints one line naming the file and the reason on standard error and
// exits with status 2, refusing what it can before rendering: the output is opened as a shell's ">" opens
// it, never over the input, and where it may be the WAV is written without a name and put in place when
// complete, so that no failure or signal leaves a part behind (file_system.h says when it is written
// directly). SIGINT, SIGTERM and SIGHUP end the run with 128 + the signal number. --kernel mixes with the
// named family of inner loops instead of the best this processor runs; all give the same samples.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module.h"
#include "music/render.h"
#include "music/song_length.h"
#include "music/xm_loader.h"
#include "tools/xmrender/file_system.h"
#include "tools/xmrender/input_file.h"

namespace {

constexpr int EXIT_FAILED = 2;
constexpr int32_t MIN_RATE = 8000;
constexpr int32_t MAX_RATE = 192000;
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;  // a RIFF size is 32 bits
constexpr int64_t SONG_LIMIT_SECONDS = 30 * 60;          // for songs that never end

constexpr char USAGE[] = "xmrender INPUT.xm OUTPUT.wav [--seconds S] [--rate HZ] [--complete] [--kernel "
                         "scalar|sse2|avx2|avx512|simd128]";
constexpr char HELP[] = "Renders an XM module to a 16-bit stereo PCM WAV file (\"-\": standard input\n"
                        "or output).\n"
                        "\n"
                        "  --seconds S   render S seconds (the song repeats as long as needed)\n"
                        "  --rate HZ     output rate, 8000 to 192000 (default 44100)\n"
                        "  --complete    play every effect of FastTracker 2 as trackers do; without\n"
                        "                it the intro's own subset of the format plays\n"
                        "  --kernel K    mix with the scalar, sse2, avx2, avx512 or (a WebAssembly\n"
                        "                build) simd128 inner loops instead of the best this processor\n"
                        "                runs (the samples are the same)\n"
                        "  --help        this text\n"
                        "\n"
                        "Without --seconds the song plays once to its end: until it comes back to a\n"
                        "row it has already played (a jump backwards, or the restart after the last\n"
                        "order; rows a pattern loop repeats do not count), and at most 30 minutes\n"
                        "for a song that never ends.\n";

int Fail(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "xmrender: %s: %s\n", QuotedName(file).c_str(), reason.c_str());
    return EXIT_FAILED;
}

int Usage(const std::string& problem)
{
    std::fprintf(stderr, "xmrender: %s; usage: %s\n", problem.c_str(), USAGE);
    return EXIT_FAILED;
}

void Put16(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void Put32(std::vector<unsigned char>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::vector<unsigned char> WavHeader(uint32_t rate, uint32_t dataBytes)
{
    std::vector<unsigned char> h;
    for (char c : std::string("RIFF"))
        h.push_back(static_cast<unsigned char>(c));
    Put32(h, 36 + dataBytes);
    for (char c : std::string("WAVEfmt "))
        h.push_back(static_cast<unsigned char>(c));
    Put32(h, 16);
    Put16(h, 1);  // PCM
    Put16(h, 2);  // stereo
    Put32(h, rate);
    Put32(h, rate * 4);
    Put16(h, 4);
    Put16(h, 16);
    for (char c : std::string("data"))
        h.push_back(static_cast<unsigned char>(c));
    Put32(h, dataBytes);
    return h;
}

// 16-bit samples as little-endian bytes: as they lie in memory on a
// little-endian host, byte-swapped through a scratch block elsewhere.
bool WriteSamples(std::FILE* file, const int16_t* samples, size_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        return std::fwrite(samples, sizeof(int16_t), count, file) == count;
    } else {
        constexpr size_t CHUNK = 32768;
        uint16_t swapped[CHUNK];
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(count - done, CHUNK);
            for (size_t k = 0; k < n; ++k) {
                const auto v = static_cast<uint16_t>(samples[done + k]);
                swapped[k] = static_cast<uint16_t>((v >> 8) | (v << 8));
            }
            if (std::fwrite(swapped, sizeof(uint16_t), n, file) != n)
                return false;
            done += n;
        }
        return true;
    }
}

bool ParseSeconds(const char* text, double& seconds)
{
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(seconds) && seconds > 0.0;
}

bool ParseKernel(const char* text, MixKernel& kernel)
{
    for (MixKernel family :
         {MixKernel::SCALAR, MixKernel::SSE2, MixKernel::AVX2, MixKernel::AVX512, MixKernel::SIMD128}) {
        if (std::strcmp(text, MixKernelName(family)) == 0) {
            kernel = family;
            return true;
        }
    }
    return false;
}

bool ParseRate(const char* text, int32_t& rate)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < MIN_RATE || value > MAX_RATE)
        return false;
    rate = static_cast<int32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    PrepareProcess();
    std::vector<std::string> files;
    double seconds = 0.0;  // 0: the song to its end
    int32_t rate = 44100;
    uint8_t profile = PROFILE_INTRO;
    const std::vector<std::string> args = ProgramArguments(argc, argv);
    const int count = static_cast<int>(args.size());
    for (int i = 1; i < count; ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            std::printf("usage: %s\n\n%s", USAGE, HELP);
            return 0;
        }
        if (arg == "--complete") {
            profile = PROFILE_COMPLETE;
        } else if (arg == "--seconds" || arg == "--rate" || arg == "--kernel") {
            if (i + 1 >= count)
                return Usage(arg + " needs a value");
            const char* value = args[++i].c_str();
            if (arg == "--seconds" && !ParseSeconds(value, seconds)) {
                return Usage(std::string("--seconds wants a positive number, not \"") + value + "\"");
            }
            if (arg == "--rate" && !ParseRate(value, rate)) {
                return Usage(std::string("--rate wants a whole number of Hz from 8000 to 192000, not \"") +
                             value + "\"");
            }
            MixKernel kernel = SelectedMixKernel();
            if (arg == "--kernel" && !ParseKernel(value, kernel)) {
                return Usage(std::string("--kernel wants scalar, sse2, avx2, avx512 or simd128, not \"") +
                             value + "\"");
            }
            if (arg == "--kernel" && !SelectMixKernel(kernel)) {
                return Usage(std::string("this build or processor has no ") + value + " kernel");
            }
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            return Usage("unknown option " + QuotedName(arg));
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2)
        return Usage("an input and an output file are needed");
    const std::string& input = files[0];
    const std::string& output = files[1];

    const double frameCount = std::floor(seconds * rate + 0.5);
    if (seconds != 0.0 && (frameCount < 1.0 || frameCount * 4.0 > static_cast<double>(MAX_DATA_BYTES))) {
        return Usage("--seconds gives no frames or more than a WAV file holds");
    }
    auto frames = static_cast<uint64_t>(frameCount);

    RemoveTemporaryOnSignals();
    Player player{};
    PrepareOutput(player, rate);
    LoadFailure failure = LoadFailure::NONE;
    Module* module = LoadXmModule(InputFileCallbacks(), input.c_str(), nullptr, &failure);
    if (module == nullptr) {
        return Fail(input, failure == LoadFailure::NO_FILE ? InputProblem() : LoadFailureText(failure));
    }
    // Refused before the walk through the song and the render, not after them.
    OutputFile out;
    out.path = output;
    std::string problem;
    if (!OpenOutputFile(out, problem)) {
        ReleaseModule(module);
        return Fail(output, problem);
    }
    ApplyProfile(*module, profile);
    if (seconds == 0.0) {
        // At least one frame, so that even a song of no rows gives a file.
        frames = static_cast<uint64_t>(
            std::max<int64_t>(SongFrames(player, *module, SONG_LIMIT_SECONDS * rate), 1));
        PrepareOutput(player, rate);  // the voices as the walk through the song left them: idle again
    }
    if (!StartRender(player, *module)) {
        DiscardOutputFile(out);
        ReleaseModule(module);
        return Fail(input, "out of memory");
    }
    const std::vector<unsigned char> header =
        WavHeader(static_cast<uint32_t>(rate), static_cast<uint32_t>(frames * 4));
    bool written = WriteOutputFile(out, header.data(), header.size());
    uint64_t left = frames;
    while (written && left > 0) {
        // Blocks up to the ring's end lie one after the other: one write for all.
        const int32_t first = player.writeBlock;
        uint64_t n = 0;
        do {
            RenderBlock(player);
            n += std::min<uint64_t>(left - n, static_cast<uint64_t>(player.blockFrames));
        } while (n < left && player.writeBlock != 0);
        // n frames of the ring, which lies in memory: a size.
        written = WriteSamples(out.file, BlockSamples(player, first), static_cast<size_t>(2 * n));
        left -= n;
    }
    StopRender(player);
    ReleaseModule(module);
    if (!written || !FinishOutputFile(out)) {
        const std::string reason = std::strerror(errno);
        DiscardOutputFile(out);
        return Fail(output, "cannot write: " + reason);
    }
    return 0;
}
