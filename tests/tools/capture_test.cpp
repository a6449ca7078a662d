// The capture tool, run as a program. Its files are decoded by the ffmpeg and
// ffprobe programs and held against what the shell presents on the test
// backend under the same clock, and against xmrender's samples of the tune.
// What is pinned is what the tool owns (frames, sound, timing, names, the
// endings), not the encoders' bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/app/shell_run.h"
#include "tests/program_start.h"
#include "tools/capture/capture_clock.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;
constexpr int32_t PAGE_FRAMES = 661;
// The tune once to its loop is 3310848 sample frames, 4504.55 frames at 60:
// longer than the 3966 frames of the six pages, so it sets the default.
constexpr int64_t DEFAULT_FRAMES_AT_60 = 4505;

using Values = std::map<std::string, std::string>;

struct ToolRun {
    int status;  // as waitpid gives it
    std::string errors;
};

// What the shell presents on the test backend when run on the capture's clock.
class PresentedFrames : public ShellRun {
protected:
    // The shell started anew, as the test's set-up leaves the backend.
    void StartShell(int32_t framesPerSecond)
    {
        testbackend::Reset();
        testbackend::SetTempPath(systemTemp.string() + "/");
        testbackend::SetClockStep(1);
        fps = framesPerSecond;
        composed = 0;
        timeline = FrameTimeline{};
        testbackend::SetClock(CAPTURE_START_CLOCK);
        ASSERT_TRUE(StartIntro(GetModuleHandleA(nullptr), SW_SHOWDEFAULT));
        testbackend::SetClockStep(0);
    }

    // Frame n (counted from 0), composed after all those before it.
    const std::vector<uint32_t>& Frame(int64_t n)
    {
        while (composed <= n) {
            testbackend::SetClock(CaptureFrameClock(composed, fps));
            EXPECT_TRUE(ComposeFrame()) << "frame " << composed;
            ++composed;
        }
        return testbackend::PresentedFrame();
    }

    void EndShell()
    {
        testbackend::PostKey(VK_ESCAPE);
        EXPECT_EQ(RunMainLoop(), 1);
    }

    int32_t fps = 60;
    int64_t composed = 0;
};

class CaptureTool : public PresentedFrames {
protected:
    void SetUp() override
    {
        PresentedFrames::SetUp();
        char pattern[] = "/tmp/capture-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directory(dir / "tmp");
        fs::create_directory(dir / "out");
    }

    void TearDown() override
    {
        fs::remove_all(dir);
        PresentedFrames::TearDown();
    }

    std::string Out(const std::string& name) const { return (dir / "out" / name).string(); }

    // Everything in the output folder, and in the temporary folder the tool's intro used.
    std::vector<std::string> Left(const char* folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Starts the tool with its standard error into a file and TMPDIR of the test's own.
    pid_t Start(const std::vector<std::string>& arguments) const
    {
        const std::string errors = (dir / "stderr.txt").string();
        fs::remove(errors);  // nothing of a run before is read as this one's
        return StartProgram(CAPTURE_PATH, arguments, errors, {{"TMPDIR", (dir / "tmp").string()}});
    }

    std::string Errors() const { return ReadFile((dir / "stderr.txt").string()); }

    ToolRun Finish(pid_t pid) const
    {
        int status = 0;
        waitpid(pid, &status, 0);
        // Whatever the ending, the intro's temporary pictures are gone.
        EXPECT_EQ(Left("tmp"), std::vector<std::string>{});
        return ToolRun{status, Errors()};
    }

    ToolRun Capture(const std::vector<std::string>& arguments) const { return Finish(Start(arguments)); }

    // A capture that must succeed; what it said on standard error.
    std::string Captured(const std::vector<std::string>& arguments) const
    {
        const ToolRun run = Capture(arguments);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.errors;
        return run.errors;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A command's standard output.
    static std::string Output(const std::string& command)
    {
        std::string text;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return text;
        char buffer[1 << 16];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
        return text;
    }

    // ffprobe's entries (comma-separated) for the first stream of a kind ("v", "a"), or of the file
    // ("format").
    static std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream,
                                                    const std::string& entries)
    {
        const std::string what = stream == "format"
                                     ? "-show_entries format=" + entries
                                     : "-select_streams " + stream + ":0 -show_entries stream=" + entries;
        const std::string text = Output(std::string(FFPROBE_PATH) + " -v error " + what +
                                        " -of default=noprint_wrappers=1 " + file);
        std::map<std::string, std::string> values;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

    // Decodes the chosen frames of a file (increasing) and hands each, as
    // 0x00RRGGBB pixels, to check with its number; false when fewer came.
    template <typename Check>
    static bool DecodedFrames(const std::string& file, const std::vector<int64_t>& chosen, int32_t width,
                              int32_t height, Check check)
    {
        // Runs of numbers, as ffmpeg's expressions are short.
        std::string select = "0";
        for (size_t i = 0, j; i < chosen.size(); i = j) {
            for (j = i + 1; j < chosen.size() && chosen[j] == chosen[j - 1] + 1; ++j) {
            }
            select +=
                "+between(n\\," + std::to_string(chosen[i]) + "\\," + std::to_string(chosen[j - 1]) + ")";
        }
        const std::string command = std::string(FFMPEG_PATH) + " -v error -i " + file +
                                    " -map 0:v -vf 'select=" + select +
                                    "' -fps_mode passthrough -f rawvideo -pix_fmt bgr0 -";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return false;
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
        size_t got = 0;
        while (got < chosen.size() &&
               std::fread(pixels.data(), sizeof(uint32_t), pixels.size(), pipe) == pixels.size()) {
            for (uint32_t& p : pixels)
                p &= 0x00FFFFFF;  // the fourth byte of bgr0 is no part of the picture
            check(chosen[got], pixels);
            ++got;
        }
        pclose(pipe);
        return got == chosen.size();
    }

    // The first pixel where a decoded picture differs from the expected one, or "".
    static std::string FirstDifference(const std::vector<uint32_t>& decoded,
                                       const std::vector<uint32_t>& expected, int32_t width)
    {
        if (decoded.size() != expected.size())
            return "sizes " + std::to_string(decoded.size()) + " and " + std::to_string(expected.size());
        for (size_t i = 0; i < decoded.size(); ++i) {
            if (decoded[i] != expected[i]) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%zu, %zu): %06x, presented %06x",
                              i % static_cast<size_t>(width), i / static_cast<size_t>(width), decoded[i],
                              expected[i]);
                return text;
            }
        }
        return "";
    }

    // The picture enlarged by whole pixels, written the plain way.
    static std::vector<uint32_t> Enlarged(const std::vector<uint32_t>& frame, int32_t factor)
    {
        const int32_t w = WIDTH * factor;
        std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(HEIGHT * factor));
        for (int32_t y = 0; y < HEIGHT * factor; ++y)
            for (int32_t x = 0; x < w; ++x)
                out[static_cast<size_t>(y) * w + x] =
                    frame[static_cast<size_t>(y / factor) * WIDTH + x / factor];
        return out;
    }

    fs::path dir;
};

const char* Phase(const FrameTimeline& t)
{
    return t.revealY < 433     ? "reveal"
           : t.holdCount < 250 ? "hold"
           : t.windowY < 433   ? "wipe"
           : t.pauseCount < 50 ? "pause"
                               : "done";
}

// The whole default capture, lossless: its length, every frame of its first
// three seconds and one frame in each phase of each page (the credits bar
// growing and shrinking on pages 2 to 4, none on the second cycle's first page)
// are the frames the shell presented; its sound is xmrender's.
TEST_F(CaptureTool, TheDefaultLosslessCaptureIsThePresentedIntroAndXmrendersTune)
{
    const std::string file = Out("intro.mkv");
    const std::string progress = Captured({file});
    // The progress line, rewritten in place, ends with all frames done.
    EXPECT_NE(progress.find("\rcapture: " + file + ": 4505/4505 frames, "), std::string::npos) << progress;
    EXPECT_NE(progress.find("x real time), 0:00 left \n"), std::string::npos) << progress;
    EXPECT_EQ(Left("out"), std::vector<std::string>{"intro.mkv"});
    EXPECT_EQ(Probe(file, "v", "codec_name,pix_fmt,width,height,avg_frame_rate"),
              (Values{{"codec_name", "h264"},
                      {"pix_fmt", "gbrp"},
                      {"width", "640"},
                      {"height", "480"},
                      {"avg_frame_rate", "60/1"}}));
    EXPECT_EQ(Output(std::string(FFPROBE_PATH) +
                     " -v error -select_streams v:0 -count_packets -show_entries "
                     "stream=nb_read_packets -of csv=p=0 " +
                     file),
              std::to_string(DEFAULT_FRAMES_AT_60) + "\n");

    struct Chosen {
        int64_t frame;
        std::string state;  // what the frame must show
    };
    std::vector<Chosen> chosen;
    for (int64_t n = 0; n < 180; ++n)
        chosen.push_back({n, ""});
    // Phase offsets within a page: reveal 0-179, hold 180-429, wipe 430-609, pause 610-659.
    const std::pair<int64_t, const char*> phases[] = {
        {90, "reveal"}, {305, "hold"}, {520, "wipe"}, {635, "pause"}};
    for (int page = 0; page < 7; ++page) {
        for (const auto& [offset, phase] : phases) {
            const int64_t n = page * PAGE_FRAMES + offset;
            const int credits = page < 4 ? page + 1 : 5;
            if (n >= 180 && n < DEFAULT_FRAMES_AT_60)
                chosen.push_back({n, "page " + std::to_string(page % 6 + 1) + " " + phase + " credits " +
                                         std::to_string(credits)});
        }
    }
    std::vector<int64_t> frames;
    for (const Chosen& c : chosen)
        frames.push_back(c.frame);

    StartShell(60);
    size_t at = 0;
    EXPECT_TRUE(
        DecodedFrames(file, frames, WIDTH, HEIGHT, [&](int64_t n, const std::vector<uint32_t>& decoded) {
            const std::vector<uint32_t>& presented = Frame(n);
            const Chosen& c = chosen[at++];
            if (!c.state.empty()) {
                const int page = static_cast<int>(((timeline.nextPageRow + 900) % 1080) / 180 + 1);
                EXPECT_EQ("page " + std::to_string(page) + " " + Phase(timeline) + " credits " +
                              std::to_string(timeline.creditsState),
                          c.state)
                    << "frame " << n;
            }
            const std::string difference = FirstDifference(decoded, presented, WIDTH);
            EXPECT_EQ(difference, "") << "frame " << n << (c.state.empty() ? "" : " (" + c.state + ")");
        }));
    EndShell();

    // The sound: sample 0 at frame 0, as long as the pictures, xmrender's samples.
    const std::string wav = (dir / "tune.wav").string();
    const double seconds = static_cast<double>(DEFAULT_FRAMES_AT_60) / 60.0;
    ASSERT_EQ(std::system((std::string(XMRENDER_PATH) + " " + MUSIC_XM_PATH + " " + wav + " --seconds " +
                           std::to_string(seconds))
                              .c_str()),
              0);
    const std::string rendered = ReadFile(wav).substr(44);
    ASSERT_EQ(rendered.size(), static_cast<size_t>(DEFAULT_FRAMES_AT_60) * 735 * 4);
    const std::string decoded =
        Output(std::string(FFMPEG_PATH) + " -v error -i " + file + " -map 0:a -f s16le -c:a pcm_s16le -");
    ASSERT_EQ(decoded.size(), rendered.size());
    const auto mismatch = std::mismatch(decoded.begin(), decoded.end(), rendered.begin());
    EXPECT_TRUE(mismatch.first == decoded.end())
        << "first different sample frame: " << (mismatch.first - decoded.begin()) / 4;
}

// At 50 frames per second the six pages (3966 frames, 79.32 s) outlast the
// tune (75.08 s), so they set the default length; the sound is as long.
TEST_F(CaptureTool, AtFiftyFramesASecondTheSixPagesSetTheDefaultLength)
{
    const std::string file = Out("fifty.mkv");
    Captured({file, "--fps", "50"});
    EXPECT_EQ(Output(std::string(FFPROBE_PATH) +
                     " -v error -select_streams v:0 -count_packets -show_entries "
                     "stream=nb_read_packets -of csv=p=0 " +
                     file),
              "3966\n");
    const std::string sound =
        Output(std::string(FFMPEG_PATH) + " -v error -i " + file + " -map 0:a -f s16le -c:a pcm_s16le -");
    EXPECT_EQ(sound.size(), size_t{3966} * 882 * 4);
}

// Short captures of each kind: every frame decoded equals the presented one
// at its clock, enlarged by whole pixels where asked.
TEST_F(CaptureTool, EveryFrameOfAShortCaptureIsThePresentedOne)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int32_t fps;
        int32_t scale;
        int64_t frames;
    };
    const Case cases[] = {
        {"50 frames per second", {"--fps", "50", "--seconds", "2"}, 50, 1, 100},
        {"enlarged twice", {"--scale", "2", "--seconds", "0.5"}, 60, 2, 30},
        {"enlarged three times at 50", {"--scale", "3", "--fps", "50", "--seconds", "0.2"}, 50, 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        const std::string file = Out(name + ".mkv");
        std::vector<std::string> arguments{file, "--lossless"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Captured(arguments);
        EXPECT_EQ(Probe(file, "v", "width,height,avg_frame_rate"),
                  (Values{{"width", std::to_string(WIDTH * c.scale)},
                          {"height", std::to_string(HEIGHT * c.scale)},
                          {"avg_frame_rate", std::to_string(c.fps) + "/1"}}));
        std::vector<int64_t> frames;
        for (int64_t n = 0; n < c.frames + 1; ++n)
            frames.push_back(n);  // one past the last: none may come
        StartShell(c.fps);
        int64_t seen = 0;
        DecodedFrames(file, frames, WIDTH * c.scale, HEIGHT * c.scale,
                      [&](int64_t n, const std::vector<uint32_t>& decoded) {
                          const std::vector<uint32_t> expected = Enlarged(Frame(n), c.scale);
                          EXPECT_EQ(FirstDifference(decoded, expected, WIDTH * c.scale), "") << "frame " << n;
                          ++seen;
                      });
        EXPECT_EQ(seen, c.frames);
        EndShell();
    }
}

// The file to share: H.264 4:2:0 and AAC in MP4, exactly 60 frames per second,
// every picture one frame long, the last included.
TEST_F(CaptureTool, TheShareFileReportsItsRateFramesAndDuration)
{
    const std::string file = Out("share.mp4");
    Captured({file, "--seconds", "5"});
    EXPECT_EQ(
        Probe(file, "v", "codec_name,pix_fmt,width,height,r_frame_rate,avg_frame_rate,nb_frames,duration"),
        (Values{{"codec_name", "h264"},
                {"pix_fmt", "yuv420p"},
                {"width", "640"},
                {"height", "480"},
                {"r_frame_rate", "60/1"},
                {"avg_frame_rate", "60/1"},
                {"nb_frames", "300"},
                {"duration", "5.000000"}}));
    EXPECT_EQ(
        Probe(file, "a", "codec_name,sample_rate,channels,duration"),
        (Values{
            {"codec_name", "aac"}, {"sample_rate", "44100"}, {"channels", "2"}, {"duration", "5.000000"}}));
    EXPECT_EQ(Probe(file, "format", "duration"), (Values{{"duration", "5.000000"}}));
    const std::string durations =
        Output(std::string(FFPROBE_PATH) +
               " -v error -select_streams v:0 -show_entries packet=duration_time -of csv=p=0 " + file);
    std::map<std::string, int> counted;
    for (size_t start = 0, end; (end = durations.find('\n', start)) != std::string::npos; start = end + 1)
        ++counted[durations.substr(start, end - start)];
    EXPECT_EQ(counted, (std::map<std::string, int>{{"0.016667", 300}}));
    EXPECT_EQ(Output(std::string(FFPROBE_PATH) +
                     " -v error -select_streams v:0 -count_frames -show_entries "
                     "stream=nb_read_frames -of csv=p=0 " +
                     file),
              "300\n");
}

TEST_F(CaptureTool, ACaptureIsTheSameBytesEveryRun)
{
    for (const char* name : {"again.mkv", "again.mp4"}) {
        SCOPED_TRACE(name);
        Captured({Out(std::string("1-") + name), "--seconds", "2"});
        Captured({Out(std::string("2-") + name), "--seconds", "2"});
        const std::string first = ReadFile(Out(std::string("1-") + name));
        EXPECT_GT(first.size(), 10000u);
        EXPECT_TRUE(first == ReadFile(Out(std::string("2-") + name)));
    }
}

// A file that cannot be written: one line naming it and why, status 2, and
// nothing left behind.
TEST_F(CaptureTool, AnOutputThatCannotBeWrittenIsToldAndLeavesNothing)
{
    fs::create_directory(dir / "out" / "folder.mkv");
    std::ofstream(dir / "out" / "plain") << "x";
    fs::create_symlink("/dev/full", dir / "out" / "full.mkv");
    ASSERT_EQ(mkfifo(Out("pipe.mp4").c_str(), 0600), 0);
    // A reader, so that opening the pipe for writing does not wait.
    const int reader = open(Out("pipe.mp4").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case {
        const char* name;
        std::string output;
        std::string error;  // what standard error must hold
    };
    const Case cases[] = {
        {"a folder that does not exist", Out("missing/a.mkv"),
         Out("missing/a.mkv") + ": cannot write: No such file"},
        {"a file where a folder must be", Out("plain/a.mp4"),
         Out("plain/a.mp4") + ": cannot write: Not a directory"},
        {"a folder in the file's place", Out("folder.mkv"),
         Out("folder.mkv") + ": cannot write: Is a directory"},
        {"a full disk", Out("full.mkv"), Out("full.mkv") + ": cannot write: No space left on device"},
        {"MP4 into a pipe", Out("pipe.mp4"), Out("pipe.mp4") + ": an MP4 file is written out of order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Capture({c.output, "--seconds", "3"});
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << run.status;
        EXPECT_NE(run.errors.find("capture: " + c.error), std::string::npos) << run.errors;
        std::vector<std::string> left = Left("out");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"folder.mkv", "full.mkv", "pipe.mp4", "plain"}));
    }
    close(reader);
}

// A signal during the capture ends it by that signal, and neither the file
// nor its temporary is left; a file of that name from before stays as it was.
TEST_F(CaptureTool, ASignalMidCaptureLeavesNothing)
{
    struct Case {
        int signal;
        const char* before;  // the file's content before the capture, or none
    };
    const Case cases[] = {{SIGINT, nullptr}, {SIGTERM, "an earlier capture"}, {SIGHUP, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        if (c.before != nullptr)
            std::ofstream(Out("cut.mkv")) << c.before;
        const pid_t pid = Start({Out("cut.mkv"), "--scale", "2"});
        // Until the progress line shows frames written.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Errors().find("/4505 frames") == std::string::npos && std::chrono::steady_clock::now() < end)
            usleep(5000);
        // Written to a file without a name, or where the file system has none,
        // to a named temporary beside it.
        const size_t before = c.before != nullptr ? 1u : 0u;
        const size_t during = Left("out").size();
        EXPECT_TRUE(during == before || during == before + 1) << during << " files while it is written";
        kill(pid, c.signal);
        const ToolRun run = Finish(pid);
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.signal) << run.status << run.errors;
        if (c.before != nullptr) {
            EXPECT_EQ(Left("out"), std::vector<std::string>{"cut.mkv"});
            EXPECT_EQ(ReadFile(Out("cut.mkv")), c.before);
            fs::remove(Out("cut.mkv"));
        }
        EXPECT_EQ(Left("out"), std::vector<std::string>{});
    }
}

TEST_F(CaptureTool, WrongOptionsAreToldWithTheUsage)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {"no output", {}, "one output file is needed"},
        {"two outputs", {Out("a.mkv"), Out("b.mkv")}, "one output file is needed"},
        {"another container", {Out("a.avi")}, "the output's name must end in .mkv"},
        {"lossless in MP4", {Out("a.mp4"), "--lossless"}, "the lossless master is a Matroska file"},
        {"30 frames per second", {Out("a.mkv"), "--fps", "30"}, "--fps wants 50 or 60"},
        {"a scale of 5", {Out("a.mkv"), "--scale", "5"}, "--scale wants a whole number from 1 to 4"},
        {"no seconds", {Out("a.mkv"), "--seconds", "0"}, "--seconds wants a positive number"},
        {"a value missing", {Out("a.mkv"), "--seconds"}, "--seconds needs a value"},
        {"an unknown option", {Out("a.mkv"), "--crf", "20"}, "unknown option --crf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Capture(c.arguments);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << run.status;
        EXPECT_NE(run.errors.find(std::string("capture: ") + c.error), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("usage: capture OUT.mkv|OUT.mp4"), std::string::npos) << run.errors;
        EXPECT_EQ(Left("out"), std::vector<std::string>{});
    }
}

}  // namespace
