// The XM module loader: song header, order table, unpacked patterns,
// instruments and 16-bit sample data, read through a module stream.
#pragma once

#include <cstdint>

#include "music/file_callbacks.h"
#include "music/module.h"

// Longest sample accepted, in samples: keeps every 32.32 position, bounce and
// buffer size of the mixer far inside its integer ranges.
constexpr uint32_t MAX_SAMPLE_LENGTH = uint32_t{1} << 28;

enum class LoadFailure {
    NONE,
    NO_FILE,            // no stream: the open callback gave none
    NOT_XM,             // the ID text differs or the file is shorter than it
    TRUNCATED,          // the file ends inside a header or a pattern
    TOO_MANY_CHANNELS,  // more than 32
    BAD_SONG_LENGTH,    // 0 or above 256
    TOO_MANY_SAMPLES,   // an instrument declares more than 16
    SAMPLE_TOO_LONG,    // above MAX_SAMPLE_LENGTH samples
    OUT_OF_MEMORY,
};

const char* LoadFailureText(LoadFailure failure);

// Fills a zero-filled module from the named file read through files, with the
// given sample data hook, and closes the file again; on failure the module
// holds what was filled so far. failure, when given, tells why (NO_FILE when
// the set is empty or its open gives none).
bool LoadXmFile(Module& module, const FileCallbacks& files, const char* name, SampleDataHook hook,
                LoadFailure* failure = nullptr);

// Creates a module and loads it with LoadXmFile; releases the module and gives
// none when the load fails.
Module* LoadXmModule(const FileCallbacks& files, const char* name, SampleDataHook hook,
                     LoadFailure* failure = nullptr);
