// The temporary directory, private directories and files. Files are created
// with mode 0600 and never through a link standing at their name.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/backend_interface.h"
#include "platform/faults.h"
#include "platform/resources.h"

using Op = PlatformOp;

struct FileObject {
    int descriptor;
};

namespace {

constexpr const char* PRIVATE_DIRECTORY_TEMPLATE = "vantorel-XXXXXX";
constexpr mode_t FILE_MODE = 0600;

// The log names files by their last component, which is what tests know.
std::string LastComponent(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

}  // namespace

std::string EnvironmentTempPath()
{
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

uint32_t GetTempPathA(uint32_t bufferLength, char* buffer)
{
    if (Faulted(Op::GetTempPath)) {
        return 0;
    }
    std::string path = ActiveBackend().TempPath();
    if (path.empty()) {
        return 0;
    }
    if (path.back() != '/') {
        path += '/';
    }
    const uint32_t length = static_cast<uint32_t>(path.size());
    if (buffer == nullptr || length >= bufferLength) {
        return length + 1;  // the room needed, terminator included; nothing written
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return length;
}

bool CreatePrivateDirectory(const char* parent, char* buffer, uint32_t bufferLength)
{
    if (Faulted(Op::CreatePrivateDirectory)) {
        return false;
    }
    if (parent == nullptr || buffer == nullptr) {
        return false;
    }
    std::string name = parent;
    if (!name.empty() && name.back() != '/') {
        name += '/';
    }
    name += PRIVATE_DIRECTORY_TEMPLATE;
    // The result gets a trailing '/' and its terminator.
    if (name.size() + 2 > bufferLength) {
        return false;
    }
    // mkdtemp makes the directory with mode 0700 under a name nobody else has.
    if (mkdtemp(name.data()) == nullptr) {
        return false;
    }
    name += '/';
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return true;
}

bool RemoveDirectoryA(const char* path)
{
    LogCall("RemoveDirectoryA");
    return path != nullptr && rmdir(path) == 0;
}

FileHandle CreateFileA(const char* path, uint32_t access, uint32_t /*shareMode*/, void* /*security*/,
                       uint32_t disposition, uint32_t /*flagsAndAttributes*/, void* /*templateFile*/)
{
    if (path == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    LogCall("CreateFileA " + LastComponent(path));
    if (Faulted(Op::CreateFile)) {
        return INVALID_HANDLE_VALUE;
    }
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    int flags = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    default:
        return INVALID_HANDLE_VALUE;
    }
    // A link at the name is never followed, whatever the flags ask, so that
    // nobody can redirect our writes to a file of their choosing.
    flags |= O_NOFOLLOW | O_CLOEXEC;
    int descriptor = -1;
    do {
        descriptor = open(path, flags, FILE_MODE);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return INVALID_HANDLE_VALUE;
    }
    return new FileObject{descriptor};
}

bool WriteFile(FileHandle file, const void* data, uint32_t count, uint32_t* written, void* /*overlapped*/)
{
    if (written != nullptr) {
        *written = 0;
    }
    if (file == INVALID_HANDLE_VALUE || (data == nullptr && count > 0)) {
        return false;
    }
    if (Faulted(Op::WriteFile)) {
        return false;
    }
    const char* next = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t step = write(file->descriptor, next + done, count - done);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            break;
        }
        done += static_cast<uint32_t>(step);
    }
    if (written != nullptr) {
        *written = done;
    }
    return done == count;
}

bool CloseHandle(FileHandle file)
{
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool closed = close(file->descriptor) == 0;
    delete file;
    return closed;
}

bool DeleteFileA(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    LogCall("DeleteFileA " + LastComponent(path));
    return unlink(path) == 0;
}
