/*
 * Gives module reading two sources: stdio files wrapped as a callback set, and bytes in memory.
 * The stdio functions pass a FILE pointer as an opaque handle, which StdioFileOpen creates and
 * StdioFileClose ends. The memory functions keep no state, so the caller holds the position and
 * passes each returned one into the next call.
 */
#include "music/file_callbacks.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

FileCallbacks CompleteOrNone(FileOpen open, FileClose close, FileRead read, FileSeek seek, FileTell tell)
{
    if (open == nullptr || close == nullptr || read == nullptr || seek == nullptr || tell == nullptr) {
        return FileCallbacks{};
    }
    return FileCallbacks{open, close, read, seek, tell};
}

bool HasCallbacks(const FileCallbacks& files)
{
    return files.open != nullptr && files.close != nullptr && files.read != nullptr &&
           files.seek != nullptr && files.tell != nullptr;
}

int64_t MemoryRead(void* destination, int32_t count, const uint8_t* bytes, int64_t size, int64_t position)
{
    if (count <= 0 || position >= size) {
        return position;
    }
    // With size 8, position 5 and count 10, n is 3; the rest of destination keeps its old bytes.
    const int64_t n = count < size - position ? count : size - position;
    std::memcpy(destination, bytes + position, static_cast<size_t>(n));
    return position + n;
}

int64_t MemorySeek(int64_t position, int64_t size, int32_t offset, uint8_t origin)
{
    switch (origin) {
    case 0:
        position = offset;
        break;
    case 1:
        position += offset;
        break;
    case 2:
        position = size + offset;
        break;
    default:
        return position;
    }
    // With size 100, origin 2 and offset -120 give -20, held to 0.
    return position < 0 ? 0 : position > size ? size : position;
}

void* StdioFileOpen(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    struct stat info {};
    // On POSIX systems fopen can open a directory for reading and only later reads fail, so it is
    // turned away here.
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        // Set after fclose, which may change errno itself.
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

void StdioFileClose(void* handle)
{
    if (handle != nullptr) {
        std::fclose(static_cast<std::FILE*>(handle));
    }
}

void StdioFileRead(void* destination, int32_t count, void* handle)
{
    if (handle != nullptr && destination != nullptr && count > 0) {
        (void)std::fread(destination, 1, static_cast<size_t>(count), static_cast<std::FILE*>(handle));
    }
}

void StdioFileSeek(void* handle, int32_t offset, uint8_t origin)
{
    if (handle == nullptr || origin > 2) {
        return;
    }
    // Origins above 2 have already returned, so the last case is exactly 2.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    (void)std::fseek(static_cast<std::FILE*>(handle), offset, whence);
}

int32_t StdioFileTell(void* handle)
{
    if (handle == nullptr) {
        return 0;
    }
    const long position = std::ftell(static_cast<std::FILE*>(handle));
    if (position < 0) {
        return 0;
    }
    // A long can be 64 bits wide, so positions past INT32_MAX are held there instead of wrapping
    // negative.
    return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

FileCallbacks StdioFileCallbacks()
{
    return FileCallbacks{StdioFileOpen, StdioFileClose, StdioFileRead, StdioFileSeek, StdioFileTell};
}
