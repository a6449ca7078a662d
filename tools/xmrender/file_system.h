// What xmrender needs of the operating system to open its input and to put its
// output in place, gathered here so that another system's counterpart of
// file_system_posix.cpp can stand in for it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Opens the input for reading; "-" is standard input. A FIFO that has no
// writer yet is waited for, and the wait is said on standard error. seekable
// tells whether the input is a regular file. None on failure, with errno set
// (EISDIR for a directory).
std::FILE* OpenInputFile(const std::string& path, bool& seekable);

// Where the WAV goes while it is written.
struct OutputFile {
    std::string path;  // as given
    std::FILE* file = nullptr;
    std::string target;     // the file the temporary replaces; empty when written directly
    std::string temporary;  // beside target, while it is written
};

// Opens the output. "-" is standard output; an existing file that is not a
// regular file (a device, a FIFO) is written directly, in order; anything else
// is written under a temporary name beside the file a symbolic link leads to,
// with the mode of the file it replaces, and renamed into place by
// FinishOutputFile. A directory is refused. On failure error says why.
bool OpenOutputFile(OutputFile& out, std::string& error);
// Writes all the bytes or fails with errno set.
bool WriteOutputFile(OutputFile& out, const void* bytes, size_t count);
// Flushes, closes and renames the temporary into place; false with errno set.
bool FinishOutputFile(OutputFile& out);
// Closes and removes the temporary, keeping errno.
void DiscardOutputFile(OutputFile& out);

// The program's arguments, the program's name first: argv itself on POSIX;
// on Windows the wide command line in UTF-8, the form every path takes here.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// From now on SIGINT, SIGTERM and SIGHUP (those not ignored at start) remove
// the temporary output, if any, and end the program by the same signal, which
// a shell reports as status 128 + its number.
void RemoveTemporaryOnSignals();

// The temporary's file name for an output named base: base with ".tmp-XXXXXX"
// (mkstemp's pattern), base shortened so that the name stays within nameMax
// bytes.
inline std::string TemporaryFileName(const std::string& base, size_t nameMax)
{
    const std::string suffix = ".tmp-XXXXXX";
    const size_t room = nameMax > suffix.size() ? nameMax - suffix.size() : 0;
    return base.substr(0, room) + suffix;
}
