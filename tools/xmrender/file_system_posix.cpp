// xmrender's files on a POSIX system: FIFOs opened without blocking unseen,
// the output opened as a shell's ">" opens it and, where it may be, written
// to a file without a name (O_TMPFILE) that is linked into place at the end,
// and the signals that must not leave a named temporary behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "tools/xmrender/file_system.h"

namespace {

constexpr int NOTICE_AFTER_MS = 200;
constexpr int NAME_ATTEMPTS = 100;
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary a signal must remove; set and cleared with the signals blocked.
const char* volatile pendingTemporary = nullptr;

// The file the input was opened on, which the output must not be.
struct Identity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};
Identity input;

bool IsInput(const struct stat& info)
{
    return input.known && S_ISREG(info.st_mode) && info.st_dev == input.device && info.st_ino == input.inode;
}

void Notice(const std::string& path, const char* text)
{
    std::fprintf(stderr, "xmrender: %s: %s\n", QuotedName(path).c_str(), text);
}

// Signals blocked while a temporary comes into being or goes, so that none is
// left unrecorded.
struct SignalsBlocked {
    sigset_t old;
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : CLEANUP_SIGNALS)
            sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
};

extern "C" void RemoveTemporaryAndEnd(int signal)
{
    const char* temporary = pendingTemporary;
    if (temporary != nullptr)
        unlink(temporary);
    // Delivered with the default action as soon as the handler returns.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

bool ClearNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

std::string Reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

void CloseKeepingErrno(int fd)
{
    const int saved = errno;
    close(fd);
    errno = saved;
}

// The directory a path's last component lies in, and that component.
std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name beside target for the finished file on its way over target: base
// with ".tmp-" and six letters, kept within the directory's name length.
std::string SiblingName(const std::string& target, unsigned attempt)
{
    const std::string directory = DirectoryOf(target);
    const long nameMax = pathconf(directory.c_str(), _PC_NAME_MAX);
    std::string name =
        TemporaryFileName(LeafOf(target), nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX);
    uint64_t value = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(std::time(nullptr)) ^
                     ((attempt + 1) * 0x9E3779B97F4A7C15ull);
    value ^= value >> 29;
    value *= 0xBF58476D1CE4E5B9ull;
    constexpr const char* LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        name[i] = LETTERS[value % 36];
        value /= 36;
    }
    return target.find('/') == std::string::npos ? name : directory + "/" + name;
}

// A file in target's directory for the WAV while it is written: one without a
// name, or where the file system makes none, a named temporary that the
// signals remove. mode as the file is to have it; -1 with errno set.
int OpenScratch(OutputFile& out, mode_t mode)
{
    const std::string directory = DirectoryOf(out.target);
    int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        out.unnamed = true;
        return fd;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return -1;
    const long nameMax = pathconf(directory.c_str(), _PC_NAME_MAX);
    const std::string base =
        TemporaryFileName(LeafOf(out.target), nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX);
    std::string name = out.target.find('/') == std::string::npos ? base : directory + "/" + base;
    {
        SignalsBlocked blocked;
        fd = mkstemp(name.data());
        if (fd >= 0) {
            out.temporary = name;
            pendingTemporary = out.temporary.c_str();
        }
    }
    if (fd >= 0)
        (void)fchmod(fd, mode);
    return fd;
}

bool UseDescriptor(OutputFile& out, int fd, std::string& error)
{
    out.file = fdopen(fd, "wb");
    if (out.file == nullptr) {
        error = Reason("cannot write");
        CloseKeepingErrno(fd);
        DiscardOutputFile(out);
        return false;
    }
    return true;
}

// A name that does not exist yet: written without a name in its directory,
// given the name at the end. The directory's permissions refuse as ">" would.
bool OpenNew(OutputFile& out, std::string& error)
{
    out.target = out.path;
    const mode_t mask = umask(0);
    umask(mask);
    const int fd = OpenScratch(out, 0666 & ~mask);  // as a plain create makes it
    if (fd < 0) {
        error = Reason("cannot write");
        out.target.clear();
        return false;
    }
    return UseDescriptor(out, fd, error);
}

// True when a finished file may take the place of the regular file open as
// fd, which path names directly: replacing it keeps everything the file has
// but its bytes. Not for a file with other names, a file mounted on its own,
// or another user's file, whose owner a replacement could not keep.
bool Replaceable(const std::string& path, int fd, const struct stat& opened)
{
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino || opened.st_nlink != 1) {
        return false;
    }
    if (opened.st_uid != geteuid() && geteuid() != 0)
        return false;
#if defined(STATX_ATTR_MOUNT_ROOT)
    struct statx mount {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &mount) == 0 &&
        (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return false;
    }
#else
    (void)fd;  // no statx (emscripten's C library under node): nothing is mounted on a file there
#endif
    return true;
}

// An existing name, opened as ">" opens it (following links under the
// system's rules, O_CREAT's checks included) but not yet emptied.
bool OpenExisting(OutputFile& out, std::string& error)
{
    constexpr int FLAGS = O_WRONLY | O_CREAT | O_CLOEXEC;
    int fd = open(out.path.c_str(), FLAGS | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ENXIO) {
        Notice(out.path, "waiting for a program to read from the FIFO");
        fd = open(out.path.c_str(), FLAGS, 0666);
    }
    struct stat opened {};
    if (fd < 0 || !ClearNonBlocking(fd) || fstat(fd, &opened) != 0) {
        error = Reason("cannot write");
        if (fd >= 0)
            CloseKeepingErrno(fd);
        return false;
    }
    if (IsInput(opened)) {
        close(fd);
        error = "cannot write over the input file";
        return false;
    }
    if (S_ISREG(opened.st_mode) && Replaceable(out.path, fd, opened)) {
        out.target = out.path;
        const int scratch = OpenScratch(out, 0600);
        // The replacement keeps the owner, group and mode, or is not made.
        if (scratch >= 0 && fchown(scratch, opened.st_uid, opened.st_gid) == 0 &&
            fchmod(scratch, opened.st_mode & 07777) == 0) {
            close(fd);
            out.replaces = true;
            return UseDescriptor(out, scratch, error);
        }
        if (scratch >= 0) {
            close(scratch);
            DiscardOutputFile(out);
        }
        out.target.clear();
        out.unnamed = false;
    }
    // Written where it is; a regular file emptied as ">" empties it.
    if (S_ISREG(opened.st_mode) && ftruncate(fd, 0) != 0) {
        error = Reason("cannot write");
        CloseKeepingErrno(fd);
        return false;
    }
    return UseDescriptor(out, fd, error);
}

// The finished file without a name takes the name target, over whatever is
// there: linked under a temporary name beside it, then renamed over it.
bool LinkInPlace(OutputFile& out)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(out.file));
    auto link = [&](const std::string& name) {
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc, as the privileged may.
        return errno == ENOENT && linkat(fileno(out.file), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    };
    if (!out.replaces) {
        if (link(out.target))
            return true;
        if (errno != EEXIST)
            return false;
    }
    SignalsBlocked blocked;
    for (unsigned attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        out.temporary = SiblingName(out.target, attempt);
        if (link(out.temporary)) {
            pendingTemporary = out.temporary.c_str();
            return true;  // renamed by the caller
        }
        out.temporary.clear();
        if (errno != EEXIST)
            return false;
    }
    return false;
}

}  // namespace

void PrepareProcess()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);  // the lowest free descriptor: fd
            if (opened >= 0 && opened != fd)
                close(opened);
        }
    }
    signal(SIGXFSZ, SIG_IGN);
}

std::FILE* OpenInputFile(const std::string& path, bool& seekable)
{
    std::FILE* file = nullptr;
    if (path == "-") {
        file = stdin;
    } else {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            // Opened without waiting; then the wait for a writer is said.
            const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return nullptr;
            pollfd ready = {fd, POLLIN, 0};
            int polled = poll(&ready, 1, NOTICE_AFTER_MS);
            if (polled == 0) {
                Notice(path, "waiting for a program to write to the FIFO");
                do {
                    polled = poll(&ready, 1, -1);
                } while (polled < 0 && errno == EINTR);
            }
            if (polled < 0 || !ClearNonBlocking(fd) || (file = fdopen(fd, "rb")) == nullptr) {
                CloseKeepingErrno(fd);
                return nullptr;
            }
        } else {
            file = std::fopen(path.c_str(), "rb");
            if (file == nullptr)
                return nullptr;
        }
    }
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        if (file != stdin)
            std::fclose(file);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        if (file != stdin)
            std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    input = Identity{true, info.st_dev, info.st_ino};
    seekable = S_ISREG(info.st_mode);
    return file;
}

bool OpenOutputFile(OutputFile& out, std::string& error)
{
    if (out.path == "-") {
        struct stat info {};
        if (fstat(fileno(stdout), &info) == 0 && IsInput(info)) {
            error = "cannot write over the input file";
            return false;
        }
        out.file = stdout;
        return true;
    }
    if (out.path.empty()) {
        errno = ENOENT;  // as the system answers an empty name
        error = Reason("cannot write");
        return false;
    }
    struct stat named {};
    if (lstat(out.path.c_str(), &named) != 0 && errno == ENOENT && out.path.back() != '/')
        return OpenNew(out, error);
    // Whatever else: the open tells what ">" would be told.
    return OpenExisting(out, error);
}

bool WriteOutputFile(OutputFile& out, const void* bytes, size_t count)
{
    return std::fwrite(bytes, 1, count, out.file) == count;
}

bool FinishOutputFile(OutputFile& out)
{
    if (out.file == stdout) {
        out.file = nullptr;
        return std::fflush(stdout) == 0;
    }
    if (std::fflush(out.file) != 0)
        return false;
    if (out.unnamed && !LinkInPlace(out))
        return false;
    std::FILE* file = out.file;
    out.file = nullptr;
    if (std::fclose(file) != 0)
        return false;
    if (out.temporary.empty())
        return true;
    SignalsBlocked blocked;
    if (std::rename(out.temporary.c_str(), out.target.c_str()) != 0)
        return false;
    pendingTemporary = nullptr;
    out.temporary.clear();
    return true;
}

void DiscardOutputFile(OutputFile& out)
{
    const int saved = errno;
    if (out.file != nullptr && out.file != stdout)
        std::fclose(out.file);
    out.file = nullptr;
    if (!out.temporary.empty()) {
        SignalsBlocked blocked;
        unlink(out.temporary.c_str());
        pendingTemporary = nullptr;
        out.temporary.clear();
    }
    errno = saved;
}

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void RemoveTemporaryOnSignals()
{
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    for (int s : CLEANUP_SIGNALS)
        sigaddset(&action.sa_mask, s);
    for (int s : CLEANUP_SIGNALS) {
        struct sigaction old {};
        // One started with a signal ignored (nohup) keeps it ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
    }
}
