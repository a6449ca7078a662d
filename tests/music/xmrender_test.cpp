// The xmrender tool, run as a program on modules written to a scratch folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "example_modules.h"
#include "music/render.h"
#include "music_test_support.h"
#include "pitch.h"
#include "tests/program_start.h"
#include "tests/temp_directory.h"
#include "xm_writer.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string errors;
};

class XmRenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string made = MakeTempDirectory("xmrender-test");
        ASSERT_FALSE(made.empty());
        dir = made;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    void Save(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    ToolRun Render(const std::string& arguments) const { return Shell("", arguments, ""); }

    // The tool run by the shell between a command line's start and end, e.g.
    // "cat in |" and "> out".
    ToolRun Shell(const std::string& before, const std::string& arguments, const std::string& after) const
    {
        const std::string errors = Path("stderr.txt");
        const std::string command =
            before + " " + std::string(XMRENDER_PATH) + " " + arguments + " 2> " + errors + " " + after;
        const int raw = std::system(command.c_str());
        std::ifstream in(errors);
        ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                    std::string(std::istreambuf_iterator<char>(in), {})};
        fs::remove(errors);
        return run;
    }

    // The 16-bit frames of a WAV file written by the tool, after checking its header.
    std::vector<int16_t> ReadWav(const std::string& name, uint32_t rate) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
        EXPECT_GE(b.size(), 44u);
        if (b.size() < 44)
            return {};
        auto u32 = [&b](size_t at) {
            return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
                   uint32_t{b[at + 3]} << 24;
        };
        auto u16 = [&b](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(u32(4), b.size() - 8);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u16(20), 1u);  // PCM
        EXPECT_EQ(u16(22), 2u);  // stereo
        EXPECT_EQ(u32(24), rate);
        EXPECT_EQ(u32(28), rate * 4);
        EXPECT_EQ(u16(32), 4u);
        EXPECT_EQ(u16(34), 16u);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(u32(40), b.size() - 44);
        std::vector<int16_t> frames;
        for (size_t at = 44; at + 1 < b.size(); at += 2)
            frames.push_back(static_cast<int16_t>(u16(at)));
        return frames;
    }

    std::string ReadFile(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool NoTemporaryLeft() const
    {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.path().filename().string().find(".tmp-") != std::string::npos)
                return false;
        }
        return true;
    }

    // Starts the tool without a shell, its standard error into a file.
    pid_t Start(const std::vector<std::string>& arguments, const std::string& errors) const
    {
        return StartProgram(XMRENDER_PATH, arguments, errors);
    }

    // Waits up to 20 s for what should come.
    template <typename Test>
    static bool Eventually(Test test)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!test()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            usleep(5000);
        }
        return true;
    }

    bool OnlyFileLeftIs(const std::string& name) const
    {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename() != name)
                return false;
        }
        return true;
    }

    fs::path dir;
};

TEST_F(XmRenderTool, RendersEveryExampleModuleAndTheProjectTune)
{
    std::vector<std::string> names;
    for (const auto& [name, module] : examples::All()) {
        Save(name + ".xm", xmwriter::Write(module));
        names.push_back(name);
    }
    if (fs::exists(MUSIC_XM_PATH)) {
        fs::copy_file(MUSIC_XM_PATH, Path("music.xm"));
        names.push_back("music");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const ToolRun run = Render(Path(name + ".xm") + " " + Path(name + ".wav") + " --seconds 8");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(ReadWav(name + ".wav", 44100).size(), 2u * 8 * 44100);
    }
}

TEST_F(XmRenderTool, WritesTheSamplesRenderBlockGives)
{
    const xmwriter::Module m = examples::Chords();
    Save("chords.xm", xmwriter::Write(m));
    // 55125 frames: past the end of the 44400-frame ring, ending inside a block.
    ASSERT_EQ(Render(Path("chords.xm") + " " + Path("chords.wav") + " --seconds 2.5 --rate 22050").status, 0);
    const std::vector<int16_t> written = ReadWav("chords.wav", 22050);
    ASSERT_EQ(written.size(), 2u * 55125);

    musictest::ModulePtr module = musictest::Load(m);
    ASSERT_NE(module, nullptr);
    const std::vector<int16_t> rendered = musictest::RenderPcm(*module, 22050, written.size() / 2);
    EXPECT_EQ(written, rendered);
}

TEST_F(XmRenderTool, PlainNotesSoundAtTheirPitch)
{
    struct Case {
        const char* name;
        uint8_t note;
        double hertz;
    };
    for (const Case& c : {Case{"C-4", 49, 261.34}, Case{"A-4", 58, 439.43}, Case{"C-5", 61, 522.69},
                          Case{"C-3", 37, 130.67}}) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m;
        m.channels = 1;
        m.patterns.resize(1);
        m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::SineCycle(32)));
        xmwriter::CellAt(m, 0, 0, 0) = {c.note, 1, 0, 0, 0};
        Save("note.xm", xmwriter::Write(m));
        ASSERT_EQ(Render(Path("note.xm") + " " + Path("note.wav") + " --seconds 1").status, 0);
        EXPECT_NEAR(musictest::Fundamental(ReadWav("note.wav", 44100), 44100.0, 1000), c.hertz,
                    c.hertz * 2e-4);
    }
}

TEST_F(XmRenderTool, FailuresNameTheFileExitWith2AndLeaveNoOutput)
{
    xmwriter::Module good = examples::SineScale();
    const std::vector<uint8_t> bytes = xmwriter::Write(good);
    Save("good.xm", bytes);
    Save("truncated.xm", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200));
    Save("text.xm", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
    fs::create_directory(Path("folder.xm"));
    struct Case {
        const char* name;
        std::string arguments;
        std::string named;
        std::string reason;
    };
    const std::string out = Path("out.wav");
    const Case cases[] = {
        {"missing input", Path("absent.xm") + " " + out, Path("absent.xm"), "No such file or directory"},
        {"input is a folder", Path("folder.xm") + " " + out, Path("folder.xm"), "Is a directory"},
        {"not a module", Path("text.xm") + " " + out, Path("text.xm"), "not an XM module"},
        {"module ends in its header", Path("truncated.xm") + " " + out, Path("truncated.xm"), "ends inside"},
        {"output folder missing", Path("good.xm") + " " + Path("none/out.wav"), Path("none/out.wav"),
         "No such file"},
        {"output is a folder", Path("good.xm") + " " + Path("folder.xm"), Path("folder.xm"),
         "cannot write: Is a directory"},
        // Refused at once, not after rendering for minutes.
        {"output is a folder, long render", Path("good.xm") + " " + Path("folder.xm") + " --seconds 5000",
         Path("folder.xm"), "cannot write: Is a directory"},
        {"device that is full", Path("good.xm") + " /dev/full", "/dev/full",
         "cannot write: No space left on device"},
        {"output a link to itself", Path("good.xm") + " " + Path("loop.wav"), Path("loop.wav"),
         "Too many levels of symbolic links"},
    };
    fs::create_symlink("loop.wav", Path("loop.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Render(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;  // one line
        EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(NoTemporaryLeft());
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(XmRenderTool, AFailedRenderLeavesAnExistingOutputAlone)
{
    Save("text.xm", std::vector<uint8_t>{'n', 'o'});
    Save("out.wav", std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(Render(Path("text.xm") + " " + Path("out.wav")).status, 2);
    EXPECT_EQ(fs::file_size(Path("out.wav")), 3u);
}

// Without --seconds a whole song once through, in either profile; --complete
// plays what the intro ignores and writes what RenderBlock gives for it.
TEST_F(XmRenderTool, RendersAWholeSongToItsEnd)
{
    struct Case {
        const char* name;
        const char* options;
        int rows;  // played once through, at speed 3 and 125 BPM: 2646 frames a row
        bool jumpBack;
    };
    for (const Case& c : {Case{"two orders of 4 rows, then the restart", "", 8, false},
                          Case{"the same with --complete", " --complete", 8, false},
                          Case{"B00 on order 1, row 1", " --complete", 6, true}}) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m;
        m.channels = 2;
        m.speed = 3;
        m.orders = {0, 1};
        m.patterns.resize(2);
        m.patterns[0].rows = 4;
        m.patterns[1].rows = 4;
        m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::SineCycle(32)));
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 12, 0x20};  // C20: the intro ignores it
        if (c.jumpBack)
            xmwriter::CellAt(m, 1, 1, 1) = {0, 0, 0, 11, 0};
        Save("song.xm", xmwriter::Write(m));
        ASSERT_EQ(Render(Path("song.xm") + " " + Path("song.wav") + c.options).status, 0);
        const std::vector<int16_t> written = ReadWav("song.wav", 44100);
        EXPECT_EQ(written.size(), 2u * static_cast<size_t>(c.rows) * 3 * 882);

        musictest::ModulePtr module = musictest::Load(m);
        ASSERT_NE(module, nullptr);
        ApplyProfile(*module, c.options[0] != '\0' ? PROFILE_COMPLETE : PROFILE_INTRO);
        EXPECT_EQ(musictest::RenderPcm(*module, 44100, written.size() / 2), written);
    }
}

TEST_F(XmRenderTool, HelpNamesTheOptionsAndTheEndRule)
{
    const std::string out = Path("help.txt");
    const ToolRun run = Shell("", "--help", "> " + out);
    EXPECT_EQ(run.status, 0);
    const std::string help = ReadFile(out);
    for (const char* text :
         {"--complete", "--seconds", "--rate", "once to its end", "already played", "at most 30 minutes"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
}

TEST_F(XmRenderTool, BadArgumentsExitWith2)
{
    Save("good.xm", xmwriter::Write(examples::SineScale()));
    const std::string io = Path("good.xm") + " " + Path("out.wav");
    for (const std::string& arguments :
         {Path("good.xm"), io + " --seconds", io + " --seconds -1", io + " --seconds x", io + " --rate 100",
          io + " --rate 44100.5", io + " --loud", io + " " + Path("third.wav")}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = Render(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find("usage"), std::string::npos);
        EXPECT_TRUE(OnlyFileLeftIs("good.xm"));
    }
}

// Every kind of output path ends up written where the user meant: a regular
// file is replaced (keeping its mode), a link is written through, a
// device or a FIFO is written directly and stays what it is.
TEST_F(XmRenderTool, OutputPathsAreWrittenWhereTheyLead)
{
    Save("good.xm", xmwriter::Write(examples::SineScale()));
    const std::string module = Path("good.xm") + " ";
    ASSERT_EQ(Render(module + Path("reference.wav") + " --seconds 2").status, 0);
    const std::string reference = ReadFile(Path("reference.wav"));
    ASSERT_EQ(reference.size(), 44u + 4 * 2 * 44100);

    Save("owner-only.wav", {1, 2, 3});
    fs::permissions(Path("owner-only.wav"), fs::perms::owner_read | fs::perms::owner_write);
    Save("linked.wav", {4, 5});
    fs::create_symlink("linked.wav", Path("link.wav"));
    fs::create_directory(Path("sub"));
    fs::create_symlink("sub/target.wav", Path("dangling.wav"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const std::string longName(251, 'n');  // with ".wav" the longest name most file systems take

    struct Case {
        const char* name;
        std::string before, output, after;
        std::string writtenTo;  // where the WAV must end up
    };
    const Case cases[] = {
        {"new name", "", Path("new.wav"), "", Path("new.wav")},
        {"existing owner-only file", "", Path("owner-only.wav"), "", Path("owner-only.wav")},
        {"link to a file", "", Path("link.wav"), "", Path("linked.wav")},
        {"link to a file not there yet", "", Path("dangling.wav"), "", Path("sub/target.wav")},
        {"name of 255 bytes", "", Path(longName + ".wav"), "", Path(longName + ".wav")},
        {"standard output", "", "-", "> " + Path("stdout.wav"), Path("stdout.wav")},
        {"FIFO with a reader", "cat " + Path("fifo") + " > " + Path("from-fifo.wav") + " & ", Path("fifo"),
         "; wait", Path("from-fifo.wav")},
        {"device", "", "/dev/null", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Shell(c.before, module + c.output + " --seconds 2", c.after);
        EXPECT_EQ(run.status, 0) << run.errors;
        // The reader may come second; then the wait for it is said.
        const std::string wait = "xmrender: " + c.output + ": waiting for a program to read from the FIFO\n";
        EXPECT_TRUE(run.errors.empty() || (c.output == Path("fifo") && run.errors == wait)) << run.errors;
        if (!c.writtenTo.empty()) {
            EXPECT_TRUE(ReadFile(c.writtenTo) == reference);
        }
        EXPECT_TRUE(NoTemporaryLeft());
    }
    EXPECT_EQ(fs::status(Path("owner-only.wav")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(Path("link.wav")));
    EXPECT_TRUE(fs::is_symlink(Path("dangling.wav")));
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The output is opened as the shell's ">" opens it: in every case below the
// tool ends as "printf > OUT" does in the same place (the bytes at the same
// file, which keeps its owner, mode and links), or, where ">" is refused, is
// refused at once with the same reason and changes nothing; only writing
// over the input is refused where ">" would empty it. Rows marked asOther run
// as user nobody (when the test runs as root), as do both sides of them.
TEST_F(XmRenderTool, OutputIsOpenedAsTheShellsRedirectionOpensIt)
{
    const bool root = geteuid() == 0;
    constexpr uid_t NOBODY = 65534;
    constexpr uid_t OTHER = 1;  // daemon: a user who is neither us nor nobody
    fs::permissions(dir, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    Save("good.xm", xmwriter::Write(examples::SineScale()));
    fs::permissions(Path("good.xm"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
    ASSERT_EQ(Render(Path("good.xm") + " " + Path("reference.wav") + " --seconds 1").status, 0);
    const std::string reference = ReadFile(Path("reference.wav"));

    auto file = [](const fs::path& path, const std::string& bytes, fs::perms mode) {
        std::ofstream(path, std::ios::binary) << bytes;
        fs::permissions(path, mode);
    };
    auto owned = [](const fs::path& path, uid_t uid) { return lchown(path.c_str(), uid, uid) == 0; };
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms everyone = fs::perms::all;
    const fs::perms readable = rw | fs::perms::group_read | fs::perms::others_read;
    // A world-writable folder with the sticky bit, as /tmp.
    auto sticky = [&](const fs::path& d) {
        fs::create_directory(d / "sticky");
        fs::permissions(d / "sticky", everyone | fs::perms::sticky_bit);
    };
    auto theirsInSticky = [&](const fs::path& d, fs::perms mode) {
        sticky(d);
        file(d / "sticky/theirs.wav", "old", mode);
        return owned(d / "sticky/theirs.wav", OTHER);
    };

    struct Case {
        const char* name;
        bool asOther;                               // run as nobody; needs root
        bool needsRoot;                             // the fixture needs root (chown, mount)
        std::string output;                         // the word after the command, as the shell reads it
        std::string after;                          // the rest of the command line
        std::function<bool(const fs::path&)> make;  // in the case's own folder; false: cannot be made here
        std::string landsIn;                        // where the bytes end up when written
        bool refusedByDesign;
    };
    const Case cases[] = {
        {"new name", false, false, "new.wav", "", [](const fs::path&) { return true; }, "new.wav", false},
        {"read-only (0444) file", false, false, "ro.wav", "",
         [&](const fs::path& d) {
             file(d / "ro.wav", "old",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return true;
         },
         "ro.wav", false},
        {"read-only (0444) file, as another user", true, true, "ro.wav", "",
         [&](const fs::path& d) {
             file(d / "ro.wav", "old",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return owned(d / "ro.wav", NOBODY) && owned(d, NOBODY);
         },
         "ro.wav", false},
        {"the input itself", false, false, "in.xm", "", [&](const fs::path&) { return true; }, "in.xm", true},
        {"a link to the input", false, false, "alias.wav", "",
         [&](const fs::path& d) {
             fs::create_symlink("in.xm", d / "alias.wav");
             return true;
         },
         "in.xm", true},
        {"a link another user planted in a sticky world-writable folder, to a root-only file", false, true,
         "sticky/planted.wav", "",
         [&](const fs::path& d) {
             sticky(d);
             file(d / "secret", "root only", rw);
             fs::create_symlink(d / "secret", d / "sticky/planted.wav");
             return owned(d / "sticky/planted.wav", NOBODY);
         },
         "secret", false},
        {"another user's writable file in a sticky folder", true, true, "sticky/theirs.wav", "",
         [&](const fs::path& d) { return theirsInSticky(d, everyone); }, "sticky/theirs.wav", false},
        {"another user's read-only file in a sticky folder", true, true, "sticky/theirs.wav", "",
         [&](const fs::path& d) { return theirsInSticky(d, readable); }, "sticky/theirs.wav", false},
        {"a writable file in a folder we cannot write", true, true, "locked/mine.wav", "",
         [&](const fs::path& d) {
             fs::create_directory(d / "locked");
             file(d / "locked/mine.wav", "old", readable);
             return owned(d / "locked/mine.wav", NOBODY);
         },
         "locked/mine.wav", false},
        {"a new name in a folder we cannot write", true, true, "locked/new.wav", "",
         [&](const fs::path& d) { return fs::create_directory(d / "locked"); }, "locked/new.wav", false},
        {"a file with a second name", false, false, "out.wav", "",
         [&](const fs::path& d) {
             file(d / "out.wav", "old", readable);
             fs::create_hard_link(d / "out.wav", d / "second.wav");
             return true;
         },
         "second.wav", false},
        {"a file mounted on its own", false, true, "mounted.wav", "",
         [&](const fs::path& d) {
             file(d / "source.wav", "old", readable);
             file(d / "mounted.wav", "", readable);
             const std::string mount = "mount --bind " + (d / "source.wav").string() + " " +
                                       (d / "mounted.wav").string() + " 2>/dev/null";
             return std::system(mount.c_str()) == 0;
         },
         "source.wav", false},
        {"a link to a file not there yet", false, false, "dangling.wav", "",
         [&](const fs::path& d) {
             fs::create_directory(d / "sub");
             fs::create_symlink("sub/target.wav", d / "dangling.wav");
             return true;
         },
         "sub/target.wav", false},
        {"empty name", false, false, "''", "", [](const fs::path&) { return true; }, "", false},
        {"a folder", false, false, "sub", "",
         [](const fs::path& d) { return fs::create_directory(d / "sub"); }, "", false},
        {"a name ending in a slash", false, false, "none/", "", [](const fs::path&) { return true; }, "",
         false},
        {"a folder that is missing", false, false, "none/out.wav", "", [](const fs::path&) { return true; },
         "", false},
        {"a link to itself", false, false, "loop.wav", "",
         [](const fs::path& d) {
             fs::create_symlink("loop.wav", d / "loop.wav");
             return true;
         },
         "", false},
        {"/dev/stdout as a pipe", false, false, "/dev/stdout", "| cat > piped.wav",
         [](const fs::path&) { return true; }, "piped.wav", false},
        {"a process substitution, >(cmd)", false, false, ">(cat > piped.wav)", "; wait $!",
         [](const fs::path&) { return true; }, "piped.wav", false},
        {"a character device", false, false, "/dev/null", "", [](const fs::path&) { return true; }, "",
         false},
    };

    struct Outcome {
        int status;
        std::string errors;
        std::string landed;  // the bytes at landsIn
        struct stat named;   // of the output's name (lstat), when it is one
        bool hasNamed;
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.asOther || c.needsRoot) && !root)
            continue;  // what it shows needs another user
        // Two equal fixtures: one for ">", one for the tool.
        int shellStatus = 0;
        auto run = [&](const std::string& side, bool tool, bool& made) {
            const fs::path d = dir / ("case" + std::to_string(caseNumber) + side);
            fs::create_directories(d);
            fs::permissions(d, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
            fs::copy_file(Path("good.xm"), d / "in.xm");  // the tool's input
            made = c.make(d);
            Outcome o{};
            if (!made)
                return o;
            // Where ">" is refused, long enough that a refusal after rendering would take a while.
            const std::string seconds = shellStatus == 0 ? "1" : "3000 --rate 8000";
            const std::string writer =
                tool ? std::string(XMRENDER_PATH) + " in.xm " + c.output + " --seconds " + seconds
                     : "printf old-or-new > " + c.output;
            std::ofstream(d / "run.sh") << "cd " << d.string() << " && " << writer << " " << c.after << "\n";
            const std::string as = c.asOther ? "setpriv --reuid=" + std::to_string(NOBODY) +
                                                   " --regid=" + std::to_string(NOBODY) + " --clear-groups "
                                             : "";
            const std::string errors = (dir / "errors.txt").string();
            const int raw = std::system((as + "bash " + (d / "run.sh").string() + " 2> " + errors).c_str());
            o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            o.errors = ReadFile(errors);
            if (!c.landsIn.empty())
                o.landed = ReadFile((d / c.landsIn).string());
            const std::string name = c.output == "''" ? "" : c.output;
            o.hasNamed =
                !name.empty() && name[0] != '/' && name[0] != '>' && lstat((d / name).c_str(), &o.named) == 0;
            if (c.output == "mounted.wav")
                std::system(("umount " + (d / "mounted.wav").string()).c_str());
            return o;
        };
        bool shellMade = false, toolMade = false;
        const Outcome shell = run("-shell", false, shellMade);
        shellStatus = shell.status;
        const Outcome tool = run("-tool", true, toolMade);
        ++caseNumber;
        if (!shellMade || !toolMade) {
            std::printf("[ skipped  ] %s: the fixture cannot be made here\n", c.name);
            continue;
        }
        if (c.refusedByDesign) {
            EXPECT_EQ(shell.status, 0) << shell.errors;
            EXPECT_EQ(tool.status, 2);
            EXPECT_NE(tool.errors.find("cannot write over the input file"), std::string::npos) << tool.errors;
            EXPECT_TRUE(tool.landed == ReadFile(Path("good.xm")));
        } else if (shell.status == 0) {
            EXPECT_EQ(tool.status, 0) << tool.errors;
            EXPECT_EQ(tool.errors, "");
            if (!c.landsIn.empty()) {
                EXPECT_EQ(shell.landed, "old-or-new");
                EXPECT_TRUE(tool.landed == reference) << tool.landed.size() << " bytes";
            }
        } else {
            // The shell's "bash: run.sh: line 1: NAME: REASON": the tool names the same reason.
            const std::string reason = shell.errors.substr(shell.errors.rfind(": ") + 2);
            EXPECT_EQ(tool.status, 2);
            EXPECT_NE(tool.errors.find("cannot write: " + reason), std::string::npos)
                << tool.errors << " against " << shell.errors;
            EXPECT_EQ(tool.errors.find('\n'), tool.errors.size() - 1) << tool.errors;
            EXPECT_EQ(tool.landed, shell.landed);  // untouched
        }
        // The name stays what it was: a link a link, the same owner and mode.
        EXPECT_EQ(shell.hasNamed, tool.hasNamed);
        if (shell.hasNamed && tool.hasNamed) {
            EXPECT_EQ(S_ISLNK(shell.named.st_mode), S_ISLNK(tool.named.st_mode));
            EXPECT_EQ(shell.named.st_mode & 07777, tool.named.st_mode & 07777);
            EXPECT_EQ(shell.named.st_uid, tool.named.st_uid);
            EXPECT_EQ(shell.named.st_gid, tool.named.st_gid);
            EXPECT_EQ(shell.named.st_nlink, tool.named.st_nlink);
        }
        EXPECT_TRUE(NoTemporaryLeft());
    }
    // Standard output appending to the input: refused too, the input kept.
    const std::string input = ReadFile(Path("good.xm"));
    const ToolRun appended = Shell("", Path("good.xm") + " - --seconds 1", ">> " + Path("good.xm"));
    EXPECT_EQ(appended.status, 2);
    EXPECT_EQ(appended.errors, "xmrender: -: cannot write over the input file\n");
    EXPECT_TRUE(ReadFile(Path("good.xm")) == input);
}

// An interrupted render leaves nothing behind, however it is ended: the WAV
// is written to a file without a name until it is complete. It ends by the
// signal (the shell's 128 + its number); a file it was to replace stays as it
// was.
TEST_F(XmRenderTool, InterruptedRenderLeavesNothingBehind)
{
    Save("good.xm", xmwriter::Write(examples::SineScale()));
    // The tool's descriptors open on files in the folder: the render has begun.
    auto writing = [this](pid_t pid) {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string to = fs::read_symlink(fd.path(), error).string();
            if (to.rfind(dir.string() + "/", 0) == 0 && to.find("good.xm") == std::string::npos &&
                to.find("errors.txt") == std::string::npos)
                return true;
        }
        return false;
    };
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        Save("out.wav", {7, 7, 7});
        // Long enough to be caught in the middle: 5000 s at the highest rate.
        const pid_t pid = Start({Path("good.xm"), Path("out.wav"), "--seconds", "5000", "--rate", "192000"},
                                Path("errors.txt"));
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(Eventually([&] { return writing(pid); }));
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_TRUE(NoTemporaryLeft());
        EXPECT_EQ(fs::file_size(Path("out.wav")), 3u);
        EXPECT_EQ(ReadFile(Path("errors.txt")), "");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"errors.txt", "good.xm", "out.wav"}));
    }
}

// Beyond the file size limit the write fails and is reported; nothing is left.
TEST_F(XmRenderTool, AFileTooLargeForTheLimitIsReported)
{
    Save("good.xm", xmwriter::Write(examples::SineScale()));
    const ToolRun run =
        Shell("ulimit -f 100;", Path("good.xm") + " " + Path("out.wav") + " --seconds 10", "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, "xmrender: " + Path("out.wav") + ": cannot write: File too large\n");
    EXPECT_TRUE(OnlyFileLeftIs("good.xm"));
}

// A file name that holds a line break is quoted, so that the message stays one line.
TEST_F(XmRenderTool, ANameWithALineBreakIsQuoted)
{
    const ToolRun run = Render("'" + Path("two\nlines.xm") + "' " + Path("out.wav"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors,
              "xmrender: \"" + Path("two\\nlines.xm") + "\": cannot open: No such file or directory\n");
}

// Input that cannot be sought in is read whole first: standard input, a pipe
// behind /dev/stdin, a FIFO (whose wait for a writer is said); above the bound
// it is refused with the reason, as a regular file is.
TEST_F(XmRenderTool, InputFromPipesAndFifosIsReadWhole)
{
    Save("good.xm", xmwriter::Write(examples::SineScale()));
    ASSERT_EQ(Render(Path("good.xm") + " " + Path("reference.wav") + " --seconds 1").status, 0);
    const std::string reference = ReadFile(Path("reference.wav"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string before, input;
    };
    const Case cases[] = {
        {"standard input from a pipe", "cat " + Path("good.xm") + " |", "-"},
        {"standard input from a file", "< " + Path("good.xm"), "-"},
        {"/dev/stdin from a pipe", "cat " + Path("good.xm") + " |", "/dev/stdin"},
        {"FIFO with a writer", "(cat " + Path("good.xm") + " > " + Path("fifo") + " &) ;", Path("fifo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path("out.wav"));
        const ToolRun run = Shell(c.before, c.input + " " + Path("out.wav") + " --seconds 1", "");
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(ReadFile(Path("out.wav")) == reference);
    }

    // A FIFO without a writer: the wait is said, and the writer is then served.
    const pid_t pid = Start({Path("fifo"), Path("late.wav"), "--seconds", "1"}, Path("errors.txt"));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(
        Eventually([this] { return ReadFile(Path("errors.txt")).find("waiting") != std::string::npos; }));
    EXPECT_EQ(ReadFile(Path("errors.txt")),
              "xmrender: " + Path("fifo") + ": waiting for a program to write to the FIFO\n");
    {
        std::ofstream writer(Path("fifo"), std::ios::binary);
        writer << ReadFile(Path("good.xm"));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(ReadFile(Path("late.wav")) == reference);

    const ToolRun tooLarge = Shell("head -c 268435457 /dev/zero |", "- " + Path("big.wav"), "");
    EXPECT_EQ(tooLarge.status, 2);
    EXPECT_EQ(tooLarge.errors, "xmrender: -: more than 256 MiB, more than any module holds\n");
    EXPECT_FALSE(fs::exists(Path("big.wav")));

    // A regular file has the same bound: a sparse one of 2 GiB is refused
    // before anything of it is read.
    Save("sparse.xm", xmwriter::Write(examples::SineScale()));
    fs::resize_file(Path("sparse.xm"), uintmax_t{2} << 30);
    const ToolRun sparse = Render(Path("sparse.xm") + " " + Path("big.wav"));
    EXPECT_EQ(sparse.status, 2);
    EXPECT_EQ(sparse.errors,
              "xmrender: " + Path("sparse.xm") + ": more than 256 MiB, more than any module holds\n");
    EXPECT_FALSE(fs::exists(Path("big.wav")));
}

}  // namespace
