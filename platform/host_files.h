#pragma once
// The operating system's files under the layer's file calls: POSIX in
// posix_files.cpp, Windows in win32_files.cpp. Neutral names only, so either
// side can include it beside its system's headers.
#include <cstdint>
#include <cstdio>
#include <string>

// The separator the system's paths use.
char HostPathSeparator();

enum class HostDisposition {
    CreateNew,     // fails when anything stands at the name
    CreateAlways,  // a regular file there is emptied; a link there is never followed
    OpenExisting,
};

// An open file; HostOpen fails with none (nullptr).
struct HostFile;

// Never follows a link (or a reparse point) at the name, whatever is asked.
HostFile* HostOpen(const char* path, bool read, bool write, HostDisposition disposition);
// Writes all count bytes unless the system fails; *written holds what was written.
bool HostWrite(HostFile* file, const void* data, uint32_t count, uint32_t* written);
bool HostClose(HostFile* file);
bool HostDeleteFile(const char* path);
// The standard library's stream over an existing file, opened for reading in
// binary; none on failure.
std::FILE* HostOpenStream(const char* path);
bool HostRemoveDirectory(const char* path);
// Makes a new directory that only we can use, named prefix followed by a
// unique part, where prefix is a directory path ending in the separator and a
// name's first letters; on success path holds the directory's path.
bool HostMakePrivateDirectory(const std::string& prefix, std::string* path);
