// capture OUT.mkv|OUT.mp4 [--seconds S] [--fps 50|60] [--scale N] [--lossless]
//
// Records the intro as it is, frame by frame: the shell runs on the capture
// backend with the clock set to each frame's millisecond before its pass, and
// the player renders the tune in this process on a record of its own, the
// way xmrender does, its sample 0 at frame 0. OUT.mkv is the lossless master
// (H.264 in exact RGB and FLAC), OUT.mp4 the file to share (H.264 4:2:0 at
// crf 18 and AAC). OUT is opened as xmrender opens its WAV: a new or plain
// file is written without a name (or, where the file system has none, under a
// temporary one) and put in place only when complete, so a failure or a
// signal leaves nothing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "app/resource_stream.h"
#include "app/shell.h"
#include "music/render.h"
#include "music/song_length.h"
#include "music/xm_loader.h"
#include "platform/capture_backend.h"
#include "platform/window.h"
#include "tools/capture/capture_clock.h"
#include "tools/capture/enlarge.h"
#include "tools/capture/video_file.h"
#include "tools/xmrender/file_system.h"

namespace {

constexpr int EXIT_FAILED = 2;
constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;
constexpr int32_t SAMPLE_RATE = 44100;
constexpr int32_t MAX_SCALE = 4;
// A page is 661 steps of the text window, one per frame (capture_clock.h);
// the credits bar shows during the first cycle only.
constexpr int64_t CYCLE_FRAMES = 6 * 661;
constexpr int64_t MAX_FRAMES = 24 * 3600 * 60;
constexpr int64_t SONG_LIMIT_SECONDS = 30 * 60;
constexpr double PROGRESS_EVERY_SECONDS = 0.25;

constexpr char USAGE[] = "capture OUT.mkv|OUT.mp4 [--seconds S] [--fps 50|60] [--scale N] [--lossless]";
constexpr char HELP[] = "Records the intro, every frame at exactly 50 or 60 per second with the tune as\n"
                        "the player renders it, into OUT.mkv (the lossless master: H.264 in exact RGB\n"
                        "and FLAC) or OUT.mp4 (to share: H.264 4:2:0 at crf 18 and AAC).\n"
                        "\n"
                        "  --seconds S   record S seconds; without it one whole cycle of the six pages\n"
                        "                (3966 frames: 66.1 s at 60, 79.32 s at 50 frames per second)\n"
                        "                or the tune once to its loop if that is longer (75.08 s):\n"
                        "                4505 frames at 60, 3966 at 50\n"
                        "  --fps F       50 or 60 frames per second (default 60)\n"
                        "  --scale N     enlarge every pixel to N x N, 1 to 4 (default 1)\n"
                        "  --lossless    insist on the lossless master (OUT must end in .mkv)\n"
                        "  --help        this text\n";

struct Options {
    std::string output;
    double seconds = 0.0;  // 0: the default length
    int32_t fps = 60;
    int32_t scale = 1;
    bool lossless = false;
};

int Usage(const std::string& problem)
{
    std::fprintf(stderr, "capture: %s; usage: %s\n", problem.c_str(), USAGE);
    return EXIT_FAILED;
}

int Fail(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "capture: %s: %s\n", file.c_str(), reason.c_str());
    return EXIT_FAILED;
}

bool EndsWith(const std::string& text, const char* end)
{
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

bool ParseWhole(const char* text, long low, long high, int32_t& value)
{
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<int32_t>(parsed);
    return true;
}

// An empty text when the options are good, else what is wrong with them.
std::string ParseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lossless") {
            options.lossless = true;
        } else if (arg == "--seconds" || arg == "--fps" || arg == "--scale") {
            if (i + 1 >= argc) {
                return arg + " needs a value";
            }
            const char* value = argv[++i];
            if (arg == "--seconds") {
                char* end = nullptr;
                errno = 0;
                options.seconds = std::strtod(value, &end);
                if (errno != 0 || end == value || *end != '\0' || !std::isfinite(options.seconds) ||
                    options.seconds <= 0.0) {
                    return std::string("--seconds wants a positive number, not \"") + value + "\"";
                }
            } else if (arg == "--fps" && (!ParseWhole(value, 50, 60, options.fps) ||
                                          (options.fps != 50 && options.fps != 60))) {
                return std::string("--fps wants 50 or 60, not \"") + value + "\"";
            } else if (arg == "--scale" && !ParseWhole(value, 1, MAX_SCALE, options.scale)) {
                return std::string("--scale wants a whole number from 1 to 4, not \"") + value + "\"";
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) {
        return "one output file is needed";
    }
    options.output = files[0];
    const bool mkv = EndsWith(options.output, ".mkv");
    if (!mkv && !EndsWith(options.output, ".mp4")) {
        return "the output's name must end in .mkv (the lossless master) or .mp4 (to share)";
    }
    if (options.lossless && !mkv) {
        return "the lossless master is a Matroska file: name it .mkv";
    }
    options.lossless = mkv;
    const double frames = std::floor(options.seconds * options.fps + 0.5);
    if (options.seconds != 0.0 && (frames < 1.0 || frames > static_cast<double>(MAX_FRAMES))) {
        return "--seconds gives no frame or more than a day";
    }
    return "";
}

// Signals wait while the intro writes and deletes its temporary pictures, so
// that none is left behind by a signal.
void BlockEndingSignals(bool blocked)
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&set, s);
    }
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// The intro started on the capture backend, its pictures loaded and their
// temporary files already gone. An empty text, or why it could not start.
std::string StartIntroForCapture()
{
    BlockEndingSignals(true);
    UseCaptureBackend(CAPTURE_START_CLOCK);
    const bool started = StartIntro(GetModuleHandleA(nullptr), SW_SHOWDEFAULT);
    DeleteTempImages(tempDir);  // nothing reads them again: the capture's screen is never lost
    BlockEndingSignals(false);
    return started                    ? ""
           : CaptureMessage().empty() ? std::string("the intro did not start")
                                      : CaptureMessage();
}

// The shell's own ending, as after Escape: surfaces released, nothing left.
void EndIntro()
{
    if (running) {
        PressCaptureKey(VK_ESCAPE);
        RunMainLoop();
    }
}

// The tune as the intro plays it, rendered block by block on a record of its own.
struct Sound {
    Player player{};
    Module* module = nullptr;
    const int16_t* block = nullptr;  // the rendered block being handed out
    int32_t blockLeft = 0;           // its frames not yet handed out
};

bool LoadTune(Sound& sound, int64_t& songFrames)
{
    PrepareOutput(sound.player, SAMPLE_RATE);
    const FileCallbacks resources{ResourceOpen, ResourceClose, ResourceRead, ResourceSeek, ResourceTell};
    sound.module = LoadXmModule(resources, "MUSIC", nullptr, nullptr);
    if (sound.module == nullptr) {
        return false;
    }
    ApplyProfile(*sound.module, PROFILE_INTRO);
    songFrames = SongFrames(sound.player, *sound.module, SONG_LIMIT_SECONDS * SAMPLE_RATE);
    PrepareOutput(sound.player,
                  SAMPLE_RATE);  // the voices as the walk through the song left them: idle again
    return StartRender(sound.player, *sound.module);
}

bool WriteTune(Sound& sound, VideoFile& video, int32_t frames, std::string& error)
{
    while (frames > 0) {
        if (sound.blockLeft == 0) {
            const int32_t block = sound.player.writeBlock;
            RenderBlock(sound.player);
            sound.block = BlockSamples(sound.player, block);
            sound.blockLeft = sound.player.blockFrames;
        }
        const int32_t n = std::min(frames, sound.blockLeft);
        if (!WriteSound(video, sound.block, n, error)) {
            return false;
        }
        sound.block += 2 * n;
        sound.blockLeft -= n;
        frames -= n;
    }
    return true;
}

void ReleaseTune(Sound& sound)
{
    StopRender(sound.player);
    ReleaseModule(sound.module);
    sound.module = nullptr;
}

std::string MinutesAndSeconds(double seconds)
{
    const auto whole = static_cast<long>(std::ceil(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

struct Progress {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double lastShown = -1.0;

    double Elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void Show(const std::string& name, int64_t done, int64_t total, int32_t fps, bool last)
    {
        const double elapsed = Elapsed();
        if (!last && elapsed - lastShown < PROGRESS_EVERY_SECONDS) {
            return;
        }
        lastShown = elapsed;
        const double perSecond = elapsed > 0.0 ? static_cast<double>(done) / elapsed : 0.0;
        const double left = perSecond > 0.0 ? static_cast<double>(total - done) / perSecond : 0.0;
        std::fprintf(stderr, "\rcapture: %s: %lld/%lld frames, %.0f frames/s (%.1fx real time), %s left ",
                     name.c_str(), static_cast<long long>(done), static_cast<long long>(total), perSecond,
                     perSecond / fps, MinutesAndSeconds(left).c_str());
        if (last) {
            std::fprintf(stderr, "\n");
        }
    }
};

int Capture(const Options& options, Sound& sound, int64_t frames)
{
    OutputFile out;
    out.path = options.output;
    std::string error;
    if (!OpenOutputFile(out, error)) {
        return Fail(options.output, error);
    }
    const int32_t width = WIDTH * options.scale;
    const int32_t height = HEIGHT * options.scale;
    const VideoSettings settings{options.lossless, options.fps, width, height, SAMPLE_RATE};
    // The name the muxer reads the file back by (an MP4's index is moved to the
    // front at the end): a file without a name yet is reached through its
    // descriptor.
    const std::string readBack = out.unnamed             ? "/proc/self/fd/" + std::to_string(fileno(out.file))
                                 : out.temporary.empty() ? out.path
                                                         : out.temporary;
    VideoFile video;
    bool written = OpenVideoFile(video, settings, out.file, readBack, error);
    std::vector<uint32_t> enlarged(
        options.scale > 1 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0);
    const int32_t samplesPerFrame = SAMPLE_RATE / options.fps;
    Progress progress;
    for (int64_t n = 0; written && n < frames; ++n) {
        SetCaptureClock(CaptureFrameClock(n, options.fps));
        if (!ComposeFrame()) {
            error = "frame " + std::to_string(n) + ": " + CaptureMessage();
            written = false;
            break;
        }
        const uint32_t* pixels = CapturedFrame().data();
        if (options.scale > 1) {
            EnlargeFrame(pixels, WIDTH, HEIGHT, options.scale, enlarged.data());
            pixels = enlarged.data();
        }
        written = WriteVideoFrame(video, pixels, error) && WriteTune(sound, video, samplesPerFrame, error);
        progress.Show(options.output, n + 1, frames, options.fps, false);
    }
    written = written && FinishVideoFile(video, error);
    CloseVideoFile(video);
    if (written && !FinishOutputFile(out)) {
        error = std::string("cannot write: ") + std::strerror(errno);
        written = false;
    }
    if (!written) {
        DiscardOutputFile(out);
        std::fprintf(stderr, "\n");
        return Fail(options.output, error);
    }
    progress.Show(options.output, frames, frames, options.fps, true);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: %s\n\n%s", USAGE, HELP);
            return 0;
        }
    }
    Options options;
    const std::string problem = ParseOptions(argc, argv, options);
    if (!problem.empty()) {
        return Usage(problem);
    }
    av_log_set_level(AV_LOG_ERROR);
    RemoveTemporaryOnSignals();

    const std::string notStarted = StartIntroForCapture();
    if (!notStarted.empty()) {
        return Fail(options.output, notStarted);
    }
    Sound sound;
    int64_t songFrames = 0;
    if (!LoadTune(sound, songFrames)) {
        ReleaseTune(sound);
        EndIntro();
        return Fail(options.output, "the tune could not be loaded");
    }
    const int32_t samplesPerFrame = SAMPLE_RATE / options.fps;
    const int64_t frames = options.seconds != 0.0
                               ? static_cast<int64_t>(std::floor(options.seconds * options.fps + 0.5))
                               : std::max(CYCLE_FRAMES, (songFrames + samplesPerFrame - 1) / samplesPerFrame);
    const int status = Capture(options, sound, frames);
    ReleaseTune(sound);
    EndIntro();
    return status;
}
