// xmrender's files on Windows: standard input and output in binary mode; a
// device (NUL, CON, a pipe) written directly; anything else written under a
// temporary name beside the file a link leads to and put in place with
// ReplaceFile, which keeps the replaced file's security, with its attributes
// given to the replacement first, or, for a new file, with MoveFileEx; a
// console's Ctrl+C, Ctrl+Break or close removes the temporary before the
// program ends. Paths are UTF-8 here, from the wide command line, and reach
// the system through its wide-character calls, so that any name works
// whatever the code page.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

#include "platform/win32_text.h"
#include "tools/xmrender/file_system.h"

namespace {

constexpr size_t NAME_MAX_WINDOWS = 255;
// What a replacement takes over from the file it replaces, besides what
// ReplaceFile itself keeps (Wine's keeps none of them).
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr int NAME_ATTEMPTS = 100;

// The file the input was opened on (its volume and index), which the output
// must not be.
bool inputKnown = false;
BY_HANDLE_FILE_INFORMATION inputIdentity{};

bool IsInput(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return inputKnown && GetFileInformationByHandle(handle, &info) != 0 &&
           info.dwVolumeSerialNumber == inputIdentity.dwVolumeSerialNumber &&
           info.nFileIndexHigh == inputIdentity.nFileIndexHigh &&
           info.nFileIndexLow == inputIdentity.nFileIndexLow;
}

// The temporary a console event must remove, and the lock that keeps its
// making, renaming and removing apart from the handler's thread.
std::mutex temporaryLock;
std::string pendingTemporary;

std::string Reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// errno for the last Windows error, for the messages and callers that read it.
void SetErrnoFromWindows()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENAMETOOLONG;
        break;
    default:
        errno = EIO;
        break;
    }
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The same path with backslashes only: ReplaceFile takes no other separator
// (Wine's answers ERROR_DIRECTORY to a slash).
std::string Backslashed(std::string path)
{
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// The file a link (or other name surrogate) at path leads to, when it leads
// to one that exists; path itself otherwise.
std::string FinalPath(const std::string& path)
{
    const std::wstring wide = WideText(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return path;
    }
    std::vector<wchar_t> name(MAX_PATH + 1);
    DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    if (length >= name.size()) {
        name.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= name.size()) {
        return path;
    }
    std::string final = Utf8Text(name.data(), length);
    if (final.rfind("\\\\?\\UNC\\", 0) == 0) {
        final = "\\\\" + final.substr(8);
    } else if (final.rfind("\\\\?\\", 0) == 0) {
        final = final.substr(4);
    }
    return final;
}

// Six letters and digits in place of the pattern's XXXXXX.
void FillUnique(std::string& name, size_t at, unsigned attempt)
{
    static unsigned counter = 0;
    uint64_t value = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
                     (static_cast<uint64_t>(++counter + attempt) * 0x9E3779B97F4A7C15ull);
    value ^= value >> 31;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 29;
    constexpr const char* LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t i = 0; i < 6; ++i) {
        name[at + i] = LETTERS[value % 36];
        value /= 36;
    }
}

std::FILE* StreamOf(HANDLE handle, int mode, const char* fopenMode)
{
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), mode);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, fopenMode);
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

BOOL WINAPI RemoveTemporaryAndEnd(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        std::lock_guard<std::mutex> hold(temporaryLock);
        if (!pendingTemporary.empty()) {
            // Opened for deletion: gone once the handle closes at the end.
            DeleteFileW(WideText(pendingTemporary).c_str());
        }
    }
    return FALSE;  // the system's own handling ends the program
}

}  // namespace

std::FILE* OpenInputFile(const std::string& path, bool& seekable)
{
    std::FILE* file = nullptr;
    if (path == "-") {
        _setmode(_fileno(stdin), _O_BINARY);
        file = stdin;
    } else {
        const std::wstring wide = WideText(path);
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
            return nullptr;
        }
        file = _wfopen(wide.c_str(), L"rb");
        if (file == nullptr) {
            return nullptr;
        }
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    seekable = handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
    inputKnown = seekable && GetFileInformationByHandle(handle, &inputIdentity) != 0;
    return file;
}

void PrepareProcess()
{
    // Windows has no signal for a file too large and no descriptor a later
    // open could take over: nothing to prepare.
}

bool OpenOutputFile(OutputFile& out, std::string& error)
{
    if (out.path == "-") {
        _setmode(_fileno(stdout), _O_BINARY);
        out.file = stdout;
        return true;
    }
    out.target = FinalPath(out.path);
    const std::wstring target = WideText(out.target);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        error = Reason("cannot write");
        return false;
    }
    // A device or a pipe that is there already is written where it is, in order.
    HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) == FILE_TYPE_DISK && IsInput(existing)) {
            CloseHandle(existing);
            error = "cannot write over the input file";
            return false;
        }
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            out.file = StreamOf(existing, _O_WRONLY | _O_BINARY, "wb");
            if (out.file == nullptr) {
                error = Reason("cannot write");
                return false;
            }
            out.target.clear();
            return true;
        }
        CloseHandle(existing);  // a regular file: replaced at the end
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        // Read-only, in use, or a directory missing on the way.
        SetErrnoFromWindows();
        error = Reason("cannot write");
        return false;
    }

    size_t split = out.target.size();
    while (split > 0 && !IsSeparator(out.target[split - 1]) && out.target[split - 1] != ':') {
        --split;
    }
    const std::string directory = out.target.substr(0, split);
    const std::string base = out.target.substr(split);
    std::string name = directory + TemporaryFileName(base, NAME_MAX_WINDOWS);
    const size_t unique = name.size() - 6;
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        std::lock_guard<std::mutex> hold(temporaryLock);
        for (int attempt = 0; attempt < NAME_ATTEMPTS && handle == INVALID_HANDLE_VALUE; ++attempt) {
            FillUnique(name, unique, static_cast<unsigned>(attempt));
            handle = CreateFileW(WideText(name).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
                break;
            }
        }
        if (handle != INVALID_HANDLE_VALUE) {
            out.temporary = name;
            pendingTemporary = name;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromWindows();
        error =
            Reason("cannot write a temporary file in " + (directory.empty() ? std::string(".") : directory));
        return false;
    }
    out.file = StreamOf(handle, _O_WRONLY | _O_BINARY, "wb");
    if (out.file == nullptr) {
        error = Reason("cannot write");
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
    if (file == stdout) {
        return std::fflush(stdout) == 0;
    }
    if (std::fclose(file) != 0) {
        return false;
    }
    if (out.temporary.empty()) {
        return true;
    }
    std::lock_guard<std::mutex> hold(temporaryLock);
    // The replaced file's attributes, security and creation time stay.
    const std::wstring target = WideText(Backslashed(out.target));
    const std::wstring temporary = WideText(Backslashed(out.temporary));
    const DWORD replaced = GetFileAttributesW(target.c_str());
    if (replaced != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(temporary.c_str(), (replaced & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_NORMAL);
    }
    bool placed = ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                               nullptr, nullptr) != 0;
    if (!placed && GetLastError() == ERROR_FILE_NOT_FOUND) {
        placed = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    if (!placed) {
        SetErrnoFromWindows();
        return false;
    }
    pendingTemporary.clear();
    out.temporary.clear();
    return true;
}

void DiscardOutputFile(OutputFile& out)
{
    const int saved = errno;
    if (out.file != nullptr && out.file != stdout) {
        std::fclose(out.file);
    }
    out.file = nullptr;
    if (!out.temporary.empty()) {
        std::lock_guard<std::mutex> hold(temporaryLock);
        DeleteFileW(WideText(out.temporary).c_str());
        pendingTemporary.clear();
        out.temporary.clear();
    }
    errno = saved;
}

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    // The code page's argv loses what it cannot spell: the wide command line instead.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8Text(wide[i], std::wcslen(wide[i])));
    }
    LocalFree(wide);
    return arguments;
}

void RemoveTemporaryOnSignals()
{
    SetConsoleCtrlHandler(RemoveTemporaryAndEnd, TRUE);
}
