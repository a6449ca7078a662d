// Files on POSIX: created with mode 0600, never through a link at their name.
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/backend_interface.h"
#include "platform/host_files.h"

struct HostFile {
    int descriptor;
};

namespace {
constexpr mode_t FILE_MODE = 0600;
}  // namespace

std::string EnvironmentTempPath()
{
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

char HostPathSeparator()
{
    return '/';
}

HostFile* HostOpen(const char* path, bool read, bool write, HostDisposition disposition)
{
    int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case HostDisposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case HostDisposition::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case HostDisposition::OpenExisting:
        break;
    }
    // A link at the name is never followed, so that nobody can redirect our
    // writes to a file of their choosing.
    flags |= O_NOFOLLOW | O_CLOEXEC;
    int descriptor = -1;
    do {
        descriptor = open(path, flags, FILE_MODE);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor < 0 ? nullptr : new HostFile{descriptor};
}

bool HostWrite(HostFile* file, const void* data, uint32_t count, uint32_t* written)
{
    const char* next = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t step = ::write(file->descriptor, next + done, count - done);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            break;
        }
        done += static_cast<uint32_t>(step);
    }
    *written = done;
    return done == count;
}

bool HostClose(HostFile* file)
{
    const bool closed = close(file->descriptor) == 0;
    delete file;
    return closed;
}

std::FILE* HostOpenStream(const char* path)
{
    return std::fopen(path, "rb");
}

bool HostDeleteFile(const char* path)
{
    return unlink(path) == 0;
}

bool HostRemoveDirectory(const char* path)
{
    return rmdir(path) == 0;
}

bool HostMakePrivateDirectory(const std::string& prefix, std::string* path)
{
    // mkdtemp makes the directory with mode 0700 under a name nobody else has.
    std::string name = prefix + "XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        return false;
    }
    *path = name;
    return true;
}
