// Files on Windows: created for us alone, never through a link or another
// reparse point standing at their name; the private directory is new, with a
// name nobody had, and only its owner may use it. Paths are UTF-8 in the
// layer and go to the system's wide-character calls (win32_text.h).
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <sddl.h>

#include "platform/backend_interface.h"
#include "platform/host_files.h"
#include "platform/win32_text.h"

struct HostFile {
    HANDLE handle;
};

namespace {

constexpr int NAME_ATTEMPTS = 100;
constexpr int UNIQUE_LETTERS = 6;

// Full access for the user running us alone, not inherited from the folder
// above, as a security descriptor string; empty when the user's identity
// cannot be read. (Named by the user's own SID: the owner-rights SID means
// nothing to Wine, which made such a directory unusable, mode 000.)
std::string OwnerOnly()
{
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
        return "";
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    std::string descriptor;
    char* sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) != 0 &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid) != 0) {
        descriptor = std::string("D:P(A;OICI;FA;;;") + sid + ")";
        LocalFree(sid);
    }
    CloseHandle(token);
    return descriptor;
}

bool IsReparsePointOrDirectory(DWORD attributes)
{
    return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

// Six letters and digits, different on every call in this process and
// unlikely to repeat across processes.
std::string UniquePart()
{
    static std::atomic<uint64_t> counter{0};
    uint64_t value = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
                     (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    value ^= value >> 29;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 32;
    constexpr const char* LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part;
    for (int i = 0; i < UNIQUE_LETTERS; ++i) {
        part += LETTERS[value % 36];
        value /= 36;
    }
    return part;
}

}  // namespace

std::string EnvironmentTempPath()
{
    // The answer may be longer than MAX_PATH: ask again with the room it needs.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            return "";
        }
        if (length < buffer.size()) {
            return Utf8Text(buffer.data(), length);
        }
        buffer.resize(length + 1);
    }
}

char HostPathSeparator()
{
    return '\\';
}

HostFile* HostOpen(const char* path, bool read, bool write, HostDisposition disposition)
{
    const std::wstring name = WideText(path);
    DWORD how = OPEN_EXISTING;
    switch (disposition) {
    case HostDisposition::CreateNew:
        how = CREATE_NEW;  // fails on any name that exists, a link's included
        break;
    case HostDisposition::CreateAlways:
        how = CREATE_ALWAYS;
        break;
    case HostDisposition::OpenExisting:
        break;
    }
    if (how != CREATE_NEW) {
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && IsReparsePointOrDirectory(attributes)) {
            return nullptr;
        }
    }
    const DWORD access = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
    // A reparse point that appears at the name meanwhile is opened itself, not
    // followed, and then refused below.
    HANDLE handle = CreateFileW(name.c_str(), access, 0, nullptr, how,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == 0 ||
        IsReparsePointOrDirectory(information.dwFileAttributes)) {
        CloseHandle(handle);
        return nullptr;
    }
    return new HostFile{handle};
}

bool HostWrite(HostFile* file, const void* data, uint32_t count, uint32_t* written)
{
    const char* next = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < count) {
        DWORD step = 0;
        if (WriteFile(file->handle, next + done, count - done, &step, nullptr) == 0 || step == 0) {
            break;
        }
        done += step;
    }
    *written = done;
    return done == count;
}

bool HostClose(HostFile* file)
{
    const bool closed = CloseHandle(file->handle) != 0;
    delete file;
    return closed;
}

bool HostDeleteFile(const char* path)
{
    return DeleteFileW(WideText(path).c_str()) != 0;
}

bool HostRemoveDirectory(const char* path)
{
    return RemoveDirectoryW(WideText(path).c_str()) != 0;
}

std::FILE* HostOpenStream(const char* path)
{
    return _wfopen(WideText(path).c_str(), L"rb");
}

bool HostMakePrivateDirectory(const std::string& prefix, std::string* path)
{
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Where the system cannot make the owner-only descriptor, the directory
    // takes the user's temporary folder's own protection, which is the user's.
    const std::string ownerOnly = OwnerOnly();
    if (!ownerOnly.empty() && ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                  ownerOnly.c_str(), SDDL_REVISION_1, &descriptor, nullptr) != 0) {
        security.lpSecurityDescriptor = descriptor;
    }
    bool made = false;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && !made; ++attempt) {
        const std::string name = prefix + UniquePart();
        // CreateDirectory never takes a name that exists, a link's included.
        if (CreateDirectoryW(WideText(name).c_str(), &security) != 0) {
            *path = name;
            made = true;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (descriptor != nullptr) {
        LocalFree(descriptor);
    }
    return made;
}
