#pragma once
// The few POSIX calls the unit tests make for their own scratch space and
// environment, on Windows, where the C library lacks them. Forced into every
// test source of the Windows build (tests/windows/wine.cmake).
#ifdef __cplusplus
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>

inline char* mkdtemp(char* pattern)
{
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string original = pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::strcpy(pattern, original.c_str());
        if (_mktemp_s(pattern, length + 1) != 0) {
            return nullptr;
        }
        if (_mkdir(pattern) == 0) {
            return pattern;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (overwrite == 0 && std::getenv(name) != nullptr) {
        return 0;
    }
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name)
{
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

inline int lstat(const char* path, struct stat* info)
{
    return stat(path, info);
}

inline int symlink(const char* target, const char* link)
{
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return error ? -1 : 0;
}
// Reading only: the bytes go to a temporary file that goes when it is closed.
inline std::FILE* fmemopen(void* buffer, size_t size, const char* mode)
{
    if (mode == nullptr || mode[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "fmemopen-XXXXXX").string();
    if (error || _mktemp_s(pattern.data(), pattern.size() + 1) != 0) {
        return nullptr;
    }
    std::FILE* file = std::fopen(pattern.c_str(), "w+bD");
    if (file == nullptr) {
        return nullptr;
    }
    if (std::fwrite(buffer, 1, size, file) != size || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
#endif
