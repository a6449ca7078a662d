// Resources, the temporary directory, private directories and files.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_files.h"
#include "platform/resources.h"
#include "tests/platform/platform_support.h"
#include "tests/temp_directory.h"

using testbackend::Op;

namespace {

// A private scratch directory for one test, removed with what is in it.
class FilesTest : public ::testing::Test {
protected:
    // The emptiness check has to come before the slash is appended, since afterwards the string is
    // never empty. The trailing slash lets Path() join by plain concatenation.
    void SetUp() override
    {
        testbackend::Reset();
        scratch = MakeTempDirectory("platform-files");
        ASSERT_FALSE(scratch.empty());
        scratch += '/';
    }
    // Uses the error_code overload, so a failed removal shows up as a test failure instead of an
    // exception. Links that tests planted are removed themselves; remove_all does not follow them.
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(scratch, error);
        ASSERT_FALSE(error) << error.message();
    }

    std::string Path(const char* name) const { return scratch + name; }

    // A missing file also reads as an empty string, so tests that care whether a file exists ask
    // access() as well.
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void Write(const std::string& path, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the next line runs. An existing file is truncated.
        std::ofstream(path, std::ios::binary) << text;
    }

    // lstat reports on a link itself and not on its target. The mask drops the file type and keeps
    // the permission, set-id and sticky bits. If the call fails, the zeroed struct makes the
    // result 0.
    static mode_t Mode(const std::string& path)
    {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    // Opens for writing without sharing and with the flag that asks for a link itself, not what it
    // leads to. Only the disposition varies between tests.
    static FileHandle Create(const std::string& path, uint32_t disposition)
    {
        return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }

    std::string scratch;
};

TEST_F(FilesTest, CompiledInResourcesAreFoundByNameAndType)
{
    ResourceHandle logo = FindResourceA(GetModuleHandleA(nullptr), "LOGO", "JPEG");
    ASSERT_NE(logo, nullptr);
    // More than two bytes means that both marker bytes read below lie inside the resource.
    const uint32_t size = SizeofResource(nullptr, logo);
    EXPECT_GT(size, 2u);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, logo)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0xFF) << "a JPEG starts with its SOI marker";
    EXPECT_EQ(bytes[1], 0xD8);
    // The first lookup passed the module's handle and this one passes null, so equal results also
    // show that both name the same module.
    EXPECT_EQ(FindResourceA(nullptr, "logo", "jpeg"), logo) << "names compare without case";
    // LOGO exists only as a JPEG here: the type is part of the key, not just the name.
    EXPECT_EQ(FindResourceA(nullptr, "LOGO", RT_BITMAP), nullptr);
    EXPECT_EQ(FindResourceA(nullptr, "NOTHING", "JPEG"), nullptr);
    EXPECT_NE(FindResourceA(nullptr, "MUSIC", RT_RCDATA), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST_F(FilesTest, TestsCanReplaceAddAndRemoveResources)
{
    testbackend::OverrideResource("LOGO", "JPEG", {1, 2, 3});
    ResourceHandle logo = FindResourceA(nullptr, "LOGO", "JPEG");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, logo), 3u);
    // Index 2 is the last of the three replacement bytes, so the whole override is seen to arrive.
    EXPECT_EQ(static_cast<const uint8_t*>(LockResource(logo))[2], 3);
    testbackend::OverrideResource("EXTRA", RT_RCDATA, {9});
    EXPECT_NE(FindResourceA(nullptr, "EXTRA", RT_RCDATA), nullptr);
    testbackend::RemoveResource("RAHMEN_LINKS");
    EXPECT_EQ(FindResourceA(nullptr, "RAHMEN_LINKS", "JPEG"), nullptr);
    testbackend::Reset();
    // The override was exactly 3 bytes long, so a larger size can only come from the compiled-in
    // picture.
    EXPECT_GT(SizeofResource(nullptr, FindResourceA(nullptr, "LOGO", "JPEG")), 3u) << "back as compiled in";
    EXPECT_NE(FindResourceA(nullptr, "RAHMEN_LINKS", "JPEG"), nullptr);
}

TEST_F(FilesTest, TheTemporaryPathEndsInASlashAndNeverOverflowsItsBuffer)
{
    struct Case {
        const char* name;
        std::string directory;
        std::string reported;
    };
    // The separator added is the system's own; one already there is kept.
    const std::string separator(1, HostPathSeparator());
    const Case cases[] = {
        {"without trailing separator", "/var/tmp", "/var/tmp" + separator},
        {"with trailing slash", "/srv/scratch/", "/srv/scratch/"},
        {"with trailing separator", "/srv/scratch" + separator, "/srv/scratch" + separator}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testbackend::SetTempPath(c.directory);
        char buffer[260];
        // On success the result leaves out the terminator: "/var/tmp" with a separator added
        // reports 9 and takes 10 bytes of the buffer.
        EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), c.reported.size());
        EXPECT_EQ(std::string(buffer), c.reported);

        // Too small by one: the length needed (with its terminator), nothing written.
        char small[64];
        std::memset(small, 'x', sizeof small);
        // Room for the characters but not for the terminator. For the 9 characters of the first
        // case, a size of 9 must return 10 and leave the 'x' filling alone.
        const uint32_t tight = static_cast<uint32_t>(c.reported.size());
        EXPECT_EQ(GetTempPathA(tight, small), c.reported.size() + 1);
        EXPECT_EQ(small[0], 'x');
    }
    testbackend::SetTempPath(std::string(300, 'd'));
    char buffer[260];
    EXPECT_GE(GetTempPathA(sizeof buffer, buffer), 260u) << "a path of 260 or more does not fit";
    // A count of 0 makes the very next call fail. Callers thus see 0 for a failure and a value of
    // at least the buffer size for a path that does not fit.
    testbackend::FailAfter(Op::GetTempPath, 0);
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 0u);
}

TEST_F(FilesTest, TheDefaultTemporaryPathIsTmpdirOrTmp)
{
    {
        // The variable is set without the trailing slash, so getting scratch back exactly shows
        // that the separator was added. Reset() follows the change so that the default is worked
        // out from the new value.
        support::ScopedEnv tmpdir("TMPDIR", scratch.substr(0, scratch.size() - 1));
        testbackend::Reset();
        char buffer[260];
        ASSERT_GT(GetTempPathA(sizeof buffer, buffer), 0u);
        EXPECT_EQ(std::string(buffer), scratch);
    }
    // nullopt stands for an unset variable, which leads to the fallback directory.
    support::ScopedEnv unset("TMPDIR", std::nullopt);
    testbackend::Reset();
    char buffer[260];
    ASSERT_GT(GetTempPathA(sizeof buffer, buffer), 0u);
    EXPECT_EQ(std::string(buffer), "/tmp/");
}

TEST_F(FilesTest, PrivateDirectoriesAreFreshAndOnlyOurs)
{
    char first[260];
    char second[260];
    ASSERT_TRUE(CreatePrivateDirectory(scratch.c_str(), first, sizeof first));
    ASSERT_TRUE(CreatePrivateDirectory(scratch.c_str(), second, sizeof second));
    EXPECT_NE(std::string(first), std::string(second));
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(first).rfind(scratch, 0), 0u) << "inside the parent";
    // The closing slash lets callers append a file name directly, as the Write() below does.
    EXPECT_EQ(std::string(first).back(), '/');
    EXPECT_EQ(Mode(first), 0700u);

    char tiny[8];
    EXPECT_FALSE(CreatePrivateDirectory(scratch.c_str(), tiny, sizeof tiny));
    // A missing parent is an error; it is not created on the way. This call and the injected
    // failure below are handed first as their buffer, and the later lines use the name in it
    // again, so they rely on a failure leaving it as it was.
    EXPECT_FALSE(CreatePrivateDirectory((scratch + "missing/").c_str(), first, sizeof first));
    testbackend::FailAfter(Op::CreatePrivateDirectory, 0);
    EXPECT_FALSE(CreatePrivateDirectory(scratch.c_str(), first, sizeof first));

    EXPECT_TRUE(RemoveDirectoryA(second));
    EXPECT_EQ(access(second, F_OK), -1);
    Write(std::string(first) + "left", "x");
    EXPECT_FALSE(RemoveDirectoryA(first)) << "a directory with a file in it stays";
}

// The private directory's name swapped for a link between its making and
// the use of its files (a TMPDIR others may write to, without the sticky
// bit): the files are made and deleted in our directory wherever it went,
// never in the one the link leads to, and the link is not removed.
TEST_F(FilesTest, FilesInAPrivateDirectoryFollowTheDirectoryNotItsName)
{
    char made[260];
    ASSERT_TRUE(CreatePrivateDirectory(scratch.c_str(), made, sizeof made));
    std::string name = made;
    // rename() and symlink() need the bare name: with its trailing slash, the path would mean the
    // directory behind it.
    name.pop_back();
    ASSERT_EQ(rename(name.c_str(), Path("moved").c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(Path("elsewhere")));
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), name.c_str()), 0);

    // The path is still spelled with the old name, which by now leads to "elsewhere", yet the file
    // has to turn up in "moved".
    FileHandle file = Create(std::string(made) + "logo.jpg", CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    uint32_t written = 0;
    EXPECT_TRUE(WriteFile(file, "jpeg", 4, &written, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Contents(Path("moved/logo.jpg")), "jpeg");
    EXPECT_EQ(access(Path("elsewhere/logo.jpg").c_str(), F_OK), -1);

    // A file of the same name at the link's target would be the one lost if the deletion went by
    // the path, so its survival is what counts here.
    Write(Path("elsewhere/logo.jpg"), "theirs");
    EXPECT_TRUE(DeleteFileA((std::string(made) + "logo.jpg").c_str()));
    EXPECT_EQ(access(Path("moved/logo.jpg").c_str(), F_OK), -1);
    EXPECT_EQ(Contents(Path("elsewhere/logo.jpg")), "theirs");
    // The old name is now a link and not the directory that was made, so removal reports failure
    // and the link stays.
    EXPECT_FALSE(RemoveDirectoryA(made));
    EXPECT_TRUE(std::filesystem::is_symlink(name));
}

// At start, directories of ours that an earlier run left (killed, its lock
// gone with it) are removed with their files; a run's that is alive, and
// everything else that looks alike, stays.
TEST_F(FilesTest, PrivateDirectoriesOfRunsThatAreGoneAreRemovedAndOnlyThose)
{
    // Made by this process, which is still running, so the later sweep has to spare it.
    char live[260];
    ASSERT_TRUE(CreatePrivateDirectory(scratch.c_str(), live, sizeof live));
    Write(std::string(live) + "logo.jpg", "live");
    using std::filesystem::perms;
    // Permissions are set explicitly after creation so that the umask has no say in them. The file
    // inside makes removal deal with a directory that is not empty, and gives the survivors
    // something to check.
    auto directory = [this](const char* name, perms mode) {
        EXPECT_TRUE(std::filesystem::create_directory(Path(name)));
        std::filesystem::permissions(Path(name), mode);
        Write(Path(name) + "/logo.jpg", "left");
    };
    const perms ownerOnly = perms::owner_all;
    // The only one of these that must go: a real directory, mode 0700, with six characters after
    // the prefix. Each look-alike below misses one or more of these: the mode, the length or form
    // of the name, or being a directory and not a link.
    directory("vantorel-killed", ownerOnly);
    directory("vantorel-opened", ownerOnly | perms::group_read | perms::others_read);  // not made by a run
    directory("vantorel-longer-name", ownerOnly);
    directory("elsewhere", ownerOnly);
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("vantorel-linked").c_str()), 0);

    char next[260];
    // Making another directory in the same parent is what sets off the clean-up, so the
    // look-alikes have to be in place before this call.
    ASSERT_TRUE(CreatePrivateDirectory(scratch.c_str(), next, sizeof next));
    EXPECT_EQ(access(Path("vantorel-killed").c_str(), F_OK), -1);
    EXPECT_EQ(Contents(std::string(live) + "logo.jpg"), "live");
    // Reading through "vantorel-linked" reaches the file in "elsewhere", so that entry shows both
    // the link and its target untouched.
    for (const char* kept : {"vantorel-opened", "vantorel-longer-name", "elsewhere", "vantorel-linked"}) {
        EXPECT_EQ(Contents(Path(kept) + "/logo.jpg"), "left") << kept;
    }
    EXPECT_TRUE(RemoveDirectoryA(next));
}

TEST_F(FilesTest, CreatedFilesHoldWhatWasWrittenWithMode0600)
{
    // The umask belongs to the whole process, so it is put back right after the one call that
    // needs it cleared.
    const auto previous = umask(0);  // so the mode seen is the one asked for
    FileHandle file = Create(Path("logo.jpg"), CREATE_NEW);
    umask(previous);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const char text[] = "picture bytes";
    uint32_t written = 0;
    EXPECT_TRUE(WriteFile(file, text, sizeof text - 1, &written, nullptr));
    EXPECT_EQ(written, sizeof text - 1);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Contents(Path("logo.jpg")), "picture bytes");
    EXPECT_EQ(Mode(Path("logo.jpg")), 0600u);
    // The log holds the file's name without its directory. The creation is still the last entry
    // after the write and the close, so neither of those adds one.
    EXPECT_EQ(testbackend::CallLog().back(), "CreateFileA logo.jpg");

    EXPECT_TRUE(DeleteFileA(Path("logo.jpg").c_str()));
    EXPECT_EQ(access(Path("logo.jpg").c_str(), F_OK), -1);
    EXPECT_EQ(testbackend::CallLog().back(), "DeleteFileA logo.jpg");
    EXPECT_FALSE(DeleteFileA(Path("logo.jpg").c_str()));
}

TEST_F(FilesTest, CreatingNeverGoesThroughALinkOrOverAnExistingNameWhenExclusive)
{
    const std::string victim = Path("victim");
    struct Case {
        const char* name;
        // Puts the obstacle at the given path before the creation is tried. It returns void
        // because ASSERT_EQ inside a lambda leaves by a plain return.
        std::function<void(const std::string&)> plant;
        uint32_t disposition;
    };
    const Case cases[] = {
        {"existing file, exclusive", [](const std::string& at) { Write(at, "old"); }, CREATE_NEW},
        {"link to a file, exclusive",
         [&](const std::string& at) { ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0); }, CREATE_NEW},
        {"link to a file, replacing",
         [&](const std::string& at) { ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0); }, CREATE_ALWAYS},
        {"dangling link, exclusive",
         [&](const std::string& at) { ASSERT_EQ(symlink((victim + "-new").c_str(), at.c_str()), 0); },
         CREATE_NEW},
        {"dangling link, replacing",
         [&](const std::string& at) { ASSERT_EQ(symlink((victim + "-new").c_str(), at.c_str()), 0); },
         CREATE_ALWAYS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, so damage done in one cannot hide or cause a failure in
        // the next.
        Write(victim, "precious");
        const std::string name = Path("logo.jpg");
        c.plant(name);
        // Even the replacing disposition fails on a link; it neither writes through it nor swaps
        // it for a file.
        EXPECT_EQ(Create(name, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(Contents(victim), "precious");
        EXPECT_EQ(access((victim + "-new").c_str(), F_OK), -1) << "nothing made at the link's target";
        // unlink() removes a link and not its target. The name must be free again, because
        // symlink() fails if it already exists.
        unlink(name.c_str());
    }
    // Replacing an ordinary file of ours empties it first.
    Write(Path("logo.jpg"), "a longer old content");
    // Without the emptying, the 3 new bytes would overwrite only the start of the 20 old ones and
    // the rest would remain.
    FileHandle file = Create(Path("logo.jpg"), CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    uint32_t written = 0;
    EXPECT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Contents(Path("logo.jpg")), "new");
}

TEST_F(FilesTest, InjectedFileFailures)
{
    testbackend::FailAfter(Op::CreateFile, 0);
    EXPECT_EQ(Create(Path("a"), CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(access(Path("a").c_str(), F_OK), -1);
    EXPECT_EQ(testbackend::CallLog().back(), "CreateFileA a") << "logged also when it fails";

    // The same operation works again without a Reset(), so an injected failure is used up by the
    // one call it hits.
    FileHandle file = Create(Path("a"), CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    testbackend::FailAfter(Op::WriteFile, 0);
    // Starts at a value no write of 3 bytes could report, so the 0 below must have been stored by
    // the failing call.
    uint32_t written = 99;
    EXPECT_FALSE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(CloseHandle(file));
    // The handle was valid, so the file exists, and the empty string means that nothing was
    // written to it.
    EXPECT_EQ(Contents(Path("a")), "");
}

}  // namespace
