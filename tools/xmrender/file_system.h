// What xmrender needs of the operating system to open its input and to put its
// output in place, gathered here so that another system's counterpart of
// file_system_posix.cpp can stand in for it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// First thing at start: a standard descriptor that is closed gets the null
// device, so that no file opened later becomes standard output or error; a
// write beyond the file size limit fails and is reported instead of ending
// the program.
void PrepareProcess();

// Opens the input for reading; "-" is standard input. A FIFO that has no
// writer yet is waited for, and the wait is said on standard error. seekable
// tells whether the input is a regular file. None on failure, with errno set
// (EISDIR for a directory). The file opened is remembered: OpenOutputFile
// refuses to write over it.
std::FILE* OpenInputFile(const std::string& path, bool& seekable);

// Where the WAV goes while it is written.
struct OutputFile {
    std::string path;  // as given
    std::FILE* file = nullptr;
    std::string target;     // the name the finished file is put at; empty when written directly
    std::string temporary;  // a named temporary beside target while it is written, if any
    bool unnamed = false;   // written to a file without a name, given target at the end
    bool replaces = false;  // target is an existing file that the finished one replaces
};

// Opens the output the way a shell's ">" does, so that the system's own
// permission and link rules decide, and refuses before anything is rendered
// what ">" would refuse, and the input itself. "-" is standard output. A new
// name, or a regular file that is no link, has no other name and lies in a
// directory we may write, is written to a file without a name (or, where the
// file system has none, a temporary one) that takes the name at the end,
// with the replaced file's owner and mode; everything else that ">" opens (a
// link, a device, a FIFO, a pipe behind /dev/stdout, a file we may write in
// a directory we may not) is written directly, a regular file emptied first.
// On failure error says why.
bool OpenOutputFile(OutputFile& out, std::string& error);
// Writes all the bytes or fails with errno set.
bool WriteOutputFile(OutputFile& out, const void* bytes, size_t count);
// Flushes, closes and puts the finished file at its name; false with errno set.
bool FinishOutputFile(OutputFile& out);
// Closes and removes the unfinished file, keeping errno.
void DiscardOutputFile(OutputFile& out);

// The program's arguments, the program's name first: argv itself on POSIX;
// on Windows the wide command line in UTF-8, the form every path takes here.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// From now on SIGINT, SIGTERM and SIGHUP (those not ignored at start) remove
// a named temporary output, if any, and end the program by the same signal,
// which a shell reports as status 128 + its number. (A file without a name
// goes with the program, however it ends.)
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

// A file name as a message shows it: as it is, unless it holds a control
// character, a quote or a backslash; then in double quotes with those
// escaped as C writes them, so that the message stays one line.
inline std::string QuotedName(const std::string& name)
{
    bool plain = true;
    for (unsigned char c : name)
        plain = plain && c >= 0x20 && c != 0x7F && c != '"' && c != '\\';
    if (plain)
        return name;
    static const char DIGITS[] = "01234567";
    std::string quoted = "\"";
    for (unsigned char c : name) {
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            quoted += '\\';
            quoted += DIGITS[c >> 6];
            quoted += DIGITS[(c >> 3) & 7];
            quoted += DIGITS[c & 7];
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}
