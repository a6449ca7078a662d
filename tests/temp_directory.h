#pragma once
// Scratch space of the tests in the temporary directory the environment names
// (TMPDIR, else /tmp), where every other program puts its own.
#include <stdlib.h>

#include <filesystem>
#include <string>

// "<temporary directory>/<prefix>-XXXXXX", for mkdtemp or mkstemp.
inline std::string TempPattern(const char* prefix)
{
    return (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
}

// A new directory of the test's own, named from prefix; empty when none could be made.
inline std::string MakeTempDirectory(const char* prefix)
{
    std::string pattern = TempPattern(prefix);
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}
