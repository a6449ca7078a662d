// xmrender's file callbacks: a regular file is read where it lies; standard
// input ("-"), a pipe, a FIFO or a device is read whole into memory first,
// since the loader seeks and measures its reads by position. Either is
// refused above MAX_INPUT_BYTES, more than any module holds, so that what a
// file makes the loader keep stays bounded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "music/file_callbacks.h"

constexpr int64_t MAX_INPUT_BYTES = int64_t{256} << 20;

// The five callbacks; open takes a path as OpenInputFile does.
void* InputOpen(const char* path);
void InputClose(void* handle);
void InputRead(void* destination, int32_t count, void* handle);
void InputSeek(void* handle, int32_t offset, uint8_t origin);
int32_t InputTell(void* handle);
FileCallbacks InputFileCallbacks();

// A handle on an open stream: read where it lies when seekable, else read
// whole first. closeFile says whether InputClose closes the stream. None on
// failure, which InputProblem then tells.
void* InputFromStream(std::FILE* file, bool seekable, bool closeFile);

// Why the last open gave none, as a reason for a message: "cannot open: ...",
// "cannot read: ..." or the size bound.
const std::string& InputProblem();
