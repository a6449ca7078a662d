#pragma once
// Resources compiled into the program, the temporary directory, and files.
#include "platform/handles.h"
#include <cstdint>
#include <cstdio>

struct ResourceInfo;
using ResourceHandle = const ResourceInfo*;
using ResourceData = const ResourceInfo*;

// Resource types of assets/resources.table.
inline constexpr const char* RT_BITMAP = "BITMAP";
inline constexpr const char* RT_RCDATA = "RCDATA";

ResourceHandle FindResourceA(InstanceHandle instance, const char* name, const char* type);  // none if absent
uint32_t SizeofResource(InstanceHandle instance, ResourceHandle resource);
ResourceData LoadResource(InstanceHandle instance, ResourceHandle resource);
const void* LockResource(ResourceData data);

// The temporary directory with a trailing '/'; the length written, 0 on failure,
// or the length needed (not writing) when it does not fit the buffer.
uint32_t GetTempPathA(uint32_t bufferLength, char* buffer);
// A fresh directory of mode 0700 inside parent (which ends in '/'), written to
// buffer with a trailing '/'; false on failure.
bool CreatePrivateDirectory(const char* parent, char* buffer, uint32_t bufferLength);
bool RemoveDirectoryA(const char* path);

constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t CREATE_NEW = 1;     // fails if the name exists
constexpr uint32_t CREATE_ALWAYS = 2;  // replaces
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;  // do not follow a link at the name
inline FileHandle const INVALID_HANDLE_VALUE = nullptr;

// Files are created with mode 0600.
FileHandle CreateFileA(const char* path, uint32_t access, uint32_t shareMode, void* security,
                       uint32_t disposition, uint32_t flagsAndAttributes, void* templateFile);
bool WriteFile(FileHandle file, const void* data, uint32_t count, uint32_t* written, void* overlapped);
bool CloseHandle(FileHandle file);
bool DeleteFileA(const char* path);
// fopen(path, "rb") with the layer's paths, which the system's own fopen may
// not spell (Windows takes them through _wfopen).
std::FILE* OpenReadStream(const char* path);
