// xmrender's files on a POSIX system: FIFOs opened without blocking unseen,
// the output put in place by rename, and the signals that must not leave the
// temporary behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "tools/xmrender/file_system.h"

namespace {

constexpr int LINK_DEPTH = 40;  // as the kernel's own limit for path lookups
constexpr int NOTICE_AFTER_MS = 200;
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary a signal must remove; set and cleared with the signals blocked.
const char* volatile pendingTemporary = nullptr;

void Notice(const std::string& path, const char* text)
{
    std::fprintf(stderr, "xmrender: %s: %s\n", path.c_str(), text);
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

// The file a chain of symbolic links ends at (which need not exist).
bool FollowLinks(std::string& path)
{
    for (int depth = 0; depth < LINK_DEPTH; ++depth) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        std::vector<char> link(PATH_MAX);
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string to(link.data(), static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    errno = ELOOP;
    return false;
}

std::string Reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// An existing file that is not a regular file, written where it is. A FIFO
// without a reader is waited for, said on standard error.
bool OpenDirectly(OutputFile& out, std::string& error)
{
    int fd = open(out.target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO) {
        Notice(out.path, "waiting for a program to read from the FIFO");
        fd = open(out.target.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0 || !ClearNonBlocking(fd)) {
        error = Reason("cannot write");
        if (fd >= 0)
            close(fd);
        return false;
    }
    out.file = fdopen(fd, "wb");
    if (out.file == nullptr) {
        error = Reason("cannot write");
        close(fd);
        return false;
    }
    out.target.clear();
    return true;
}

}  // namespace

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
                const int saved = errno;
                close(fd);
                errno = saved;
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
    seekable = S_ISREG(info.st_mode);
    return file;
}

bool OpenOutputFile(OutputFile& out, std::string& error)
{
    if (out.path == "-") {
        out.file = stdout;
        return true;
    }
    out.target = out.path;
    if (!FollowLinks(out.target)) {
        error = Reason("cannot write");
        return false;
    }
    struct stat info {};
    const bool exists = stat(out.target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) {
        error = Reason("cannot write");
        return false;
    }
    if (exists && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        error = Reason("cannot write");
        return false;
    }
    if (exists && !S_ISREG(info.st_mode))
        return OpenDirectly(out, error);

    const size_t slash = out.target.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : out.target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out.target : out.target.substr(slash + 1);
    const long nameMax = pathconf(directory.c_str(), _PC_NAME_MAX);
    std::string name = (slash == std::string::npos ? "" : directory) +
                       TemporaryFileName(base, nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX);
    int fd = -1;
    {
        SignalsBlocked blocked;
        fd = mkstemp(name.data());
        if (fd >= 0) {
            out.temporary = name;
            pendingTemporary = out.temporary.c_str();
        }
    }
    if (fd < 0) {
        error = Reason("cannot write a temporary file in " + directory);
        return false;
    }
    if (exists) {
        // The replacement keeps the owner (where allowed) and the mode.
        (void)fchown(fd, info.st_uid, info.st_gid);
        (void)fchmod(fd, info.st_mode & 07777);
    } else {
        // As a plain create would make it, not mkstemp's owner-only mode.
        const mode_t mask = umask(0);
        umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
    }
    out.file = fdopen(fd, "wb");
    if (out.file == nullptr) {
        error = Reason("cannot write");
        close(fd);
        DiscardOutputFile(out);
        return false;
    }
    return true;
}

bool WriteOutputFile(OutputFile& out, const void* bytes, size_t count)
{
    return std::fwrite(bytes, 1, count, out.file) == count;
}

bool FinishOutputFile(OutputFile& out)
{
    std::FILE* file = out.file;
    out.file = nullptr;
    if (file == stdout)
        return std::fflush(stdout) == 0;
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
