// The temporary directory, private directories and files over the system's
// own (host_files.h). Files are created for us alone and never through a link
// standing at their name.
#include <cstring>
#include <string>

#include "platform/backend_interface.h"
#include "platform/faults.h"
#include "platform/host_files.h"
#include "platform/resources.h"

using Op = PlatformOp;

// Puts handles and result codes over the host's file calls, with a fault check in the operations
// that tests can make fail. CreateFileA allocates a FileObject around an open HostFile, WriteFile
// borrows it, and CloseHandle closes the one and frees the other. The two functions that give out
// directory paths end them with a separator, so a file name can be appended directly.
struct FileObject {
    HostFile* file;
};

namespace {

constexpr const char* PRIVATE_DIRECTORY_PREFIX = "vantorel-";

// The log names files by their last component, which is what tests know.
std::string LastComponent(const char* path)
{
    // Moves past each separator met, so "/tmp/a.bin" gives "a.bin", and a path that ends in a
    // separator gives an empty string.
    const char* last = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == HostPathSeparator()) {
            last = c + 1;
        }
    }
    return last;
}

}  // namespace

// Returns 0 on failure, the length without terminator on success, or the room needed when the
// buffer is too small. With '/' as separator, "/tmp" becomes "/tmp/" of length 5: a buffer of 6
// takes it, and one of 5 gets 6 back and stays unwritten.
uint32_t GetTempPathA(uint32_t bufferLength, char* buffer)
{
    if (Faulted(Op::GetTempPath)) {
        return 0;
    }
    std::string path = ActiveBackend().TempPath();
    if (path.empty()) {
        return 0;
    }
    if (path.back() != '/' && path.back() != HostPathSeparator()) {
        path += HostPathSeparator();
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
    std::string prefix = parent;
    // An empty parent gets no separator, which would otherwise turn a relative name into one at
    // the root.
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != HostPathSeparator()) {
        prefix += HostPathSeparator();
    }
    prefix += PRIVATE_DIRECTORY_PREFIX;
    // The unique part is six characters; the result gets a trailing separator
    // and its terminator.
    if (prefix.size() + 6 + 2 > bufferLength) {
        return false;
    }
    std::string name;
    // The real name is measured again once it is known. A directory that was made but whose path
    // does not fit is removed, so that a failed call leaves none behind.
    if (!HostMakePrivateDirectory(prefix, &name) || name.size() + 2 > bufferLength) {
        if (!name.empty()) {
            HostRemoveDirectory(name.c_str());
        }
        return false;
    }
    name += HostPathSeparator();
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return true;
}

bool RemoveDirectoryA(const char* path)
{
    LogCall("RemoveDirectoryA");
    return path != nullptr && HostRemoveDirectory(path);
}

FileHandle CreateFileA(const char* path, uint32_t access, uint32_t /*shareMode*/, void* /*security*/,
                       uint32_t disposition, uint32_t /*flagsAndAttributes*/, void* /*templateFile*/)
{
    if (path == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    // Logged ahead of the fault check, so the log also holds attempts that are made to fail. The
    // null check has to come first because LastComponent walks the string.
    LogCall("CreateFileA " + LastComponent(path));
    if (Faulted(Op::CreateFile)) {
        return INVALID_HANDLE_VALUE;
    }
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    HostDisposition how = HostDisposition::OpenExisting;
    switch (disposition) {
    case CREATE_NEW:
        how = HostDisposition::CreateNew;
        break;
    case CREATE_ALWAYS:
        how = HostDisposition::CreateAlways;
        break;
    case OPEN_EXISTING:
        break;
    default:
        return INVALID_HANDLE_VALUE;
    }
    HostFile* file = HostOpen(path, reads, writes, how);
    return file == nullptr ? INVALID_HANDLE_VALUE : new FileObject{file};
}

bool WriteFile(FileHandle file, const void* data, uint32_t count, uint32_t* written, void* /*overlapped*/)
{
    // Cleared before the checks, so an early failure reports no bytes written.
    if (written != nullptr) {
        *written = 0;
    }
    if (file == INVALID_HANDLE_VALUE || (data == nullptr && count > 0)) {
        return false;
    }
    if (Faulted(Op::WriteFile)) {
        return false;
    }
    uint32_t done = 0;
    // A count of 0 succeeds without reaching the host, which is why null data is accepted with it.
    // After a failed write, done still tells how much went out.
    const bool complete = count == 0 || HostWrite(file->file, data, count, &done);
    if (written != nullptr) {
        *written = done;
    }
    return complete;
}

bool CloseHandle(FileHandle file)
{
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool closed = HostClose(file->file);
    // Freed even when the host's close fails, so the handle must not be used again whatever is
    // returned.
    delete file;
    return closed;
}

std::FILE* OpenReadStream(const char* path)
{
    return path == nullptr ? nullptr : HostOpenStream(path);
}

bool DeleteFileA(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    LogCall("DeleteFileA " + LastComponent(path));
    return HostDeleteFile(path);
}
