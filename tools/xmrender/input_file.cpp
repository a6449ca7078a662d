/*
 * Gives the module loader its input as five callbacks over one opaque handle. Opening either keeps
 * the stream and probes its size, or drains it into a byte vector; the read, seek and tell
 * callbacks then branch on whether the handle still has a stream. A failed open returns null and
 * leaves its reason in a string shared by the whole file, to be fetched before another open fails.
 */
#include "tools/xmrender/input_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "music/file_callbacks.h"
#include "tools/xmrender/file_system.h"

namespace {

struct InputHandle {
    std::FILE* file;  // read where it lies, or none when read whole
    bool closeFile;
    std::vector<uint8_t> bytes;  // the whole input, when not seekable
    // Counts only for in-memory input; a stream keeps its own position.
    int64_t position;
};

// Set on failure and not cleared by success, so it means something only after an open returned
// null.
std::string problem;

std::string TooLarge()
{
    return "more than " + std::to_string(MAX_INPUT_BYTES >> 20) + " MiB, more than any module holds";
}

// True when a regular file holds a byte beyond the bound: asked by reading
// there, as a position past 2 GiB fits no long everywhere.
bool LargerThanTheBound(std::FILE* file)
{
    // The offset equals the bound, so it names the first byte too many: a file of exactly
    // 268435456 bytes gives EOF here and passes, one byte more is refused.
    const bool larger =
        std::fseek(file, static_cast<long>(MAX_INPUT_BYTES), SEEK_SET) == 0 && std::fgetc(file) != EOF;
    // The loader must start at byte 0, and the probe may have set the end-of-file flag, which this
    // clears too.
    std::rewind(file);
    return larger;
}

// Reads the whole stream, failing above the bound.
bool ReadWhole(std::FILE* file, std::vector<uint8_t>& bytes)
{
    constexpr size_t CHUNK = size_t{1} << 16;
    for (;;) {
        const size_t have = bytes.size();
        bytes.resize(have + CHUNK);
        const size_t got = std::fread(bytes.data() + have, 1, CHUNK, file);
        bytes.resize(have + got);
        if (static_cast<int64_t>(bytes.size()) > MAX_INPUT_BYTES) {
            problem = TooLarge();
            return false;
        }
        // A short read means end or error. 70000 bytes arrive as 65536 and then 4464; an exact
        // multiple of the chunk ends with a read of 0.
        if (got < CHUNK) {
            if (std::ferror(file)) {
                problem = std::string("cannot read: ") + std::strerror(errno != 0 ? errno : EIO);
                return false;
            }
            return true;
        }
    }
}

}  // namespace

void* InputFromStream(std::FILE* file, bool seekable, bool closeFile)
{
    if (seekable && LargerThanTheBound(file)) {
        problem = TooLarge();
        if (closeFile)
            std::fclose(file);
        return nullptr;
    }
    auto* handle = new InputHandle{seekable ? file : nullptr, closeFile, {}, 0};
    if (!seekable) {
        errno = 0;
        const bool read = ReadWhole(file, handle->bytes);
        // The bytes are in memory by now, and the handle holds no stream, so InputClose won't
        // close it twice.
        if (closeFile)
            std::fclose(file);
        if (!read) {
            delete handle;
            return nullptr;
        }
    }
    return handle;
}

void* InputOpen(const char* path)
{
    bool seekable = false;
    std::FILE* file = OpenInputFile(path, seekable);
    if (file == nullptr) {
        problem = std::string("cannot open: ") + std::strerror(errno != 0 ? errno : ENOENT);
        return nullptr;
    }
    // Standard input belongs to the process and stays open.
    return InputFromStream(file, seekable, file != stdin);
}

void InputClose(void* handle)
{
    auto* h = static_cast<InputHandle*>(handle);
    if (h == nullptr)
        return;
    if (h->file != nullptr && h->closeFile)
        std::fclose(h->file);
    delete h;
}

void InputRead(void* destination, int32_t count, void* handle)
{
    auto* h = static_cast<InputHandle*>(handle);
    if (h == nullptr || destination == nullptr || count <= 0)
        return;
    if (h->file != nullptr) {
        StdioFileRead(destination, count, h->file);
        return;
    }
    h->position =
        MemoryRead(destination, count, h->bytes.data(), static_cast<int64_t>(h->bytes.size()), h->position);
}

// Held inside the data, as the program's resource streams are.
void InputSeek(void* handle, int32_t offset, uint8_t origin)
{
    auto* h = static_cast<InputHandle*>(handle);
    if (h == nullptr)
        return;
    if (h->file != nullptr) {
        StdioFileSeek(h->file, offset, origin);
        return;
    }
    h->position = MemorySeek(h->position, static_cast<int64_t>(h->bytes.size()), offset, origin);
}

int32_t InputTell(void* handle)
{
    auto* h = static_cast<InputHandle*>(handle);
    if (h == nullptr)
        return 0;
    if (h->file != nullptr)
        return StdioFileTell(h->file);
    return h->position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(h->position);
}

FileCallbacks InputFileCallbacks()
{
    return FileCallbacks{InputOpen, InputClose, InputRead, InputSeek, InputTell};
}

const std::string& InputProblem()
{
    return problem;
}
