// Files on POSIX: created with mode 0600, never through a link at their name.
// A private directory is held open from its making to its removal: the files
// in it are made, written and deleted relative to the directory itself, so
// that nobody who swaps its name for a link between two calls can lead them
// elsewhere; and it is locked, so that a later run can tell a directory whose
// owner is gone (killed, say) and remove it.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/backend_interface.h"
#include "platform/host_files.h"

struct HostFile {
    int descriptor;
};

namespace {

constexpr mode_t FILE_MODE = 0600;
constexpr mode_t DIRECTORY_MODE = 0700;
constexpr size_t UNIQUE_LETTERS = 6;  // mkdtemp's XXXXXX
constexpr int NAME_ATTEMPTS = 100;

struct PrivateDirectory {
    std::string path;  // as made, without a trailing separator
    int descriptor;    // open at its own name: the files in it are made relative to it
    int lock;          // open at the name it was made at, and locked for as long as it is ours
};

std::vector<PrivateDirectory> privateDirectories;

// from takes the name to, unless something has it already (EEXIST).
bool RenameNoReplace(const std::string& from, const std::string& to)
{
#if defined(RENAME_NOREPLACE)
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#else
    // No renameat2 (emscripten's in-memory files, which this program alone uses).
    struct stat taken {};
    if (lstat(to.c_str(), &taken) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
#endif
}

// The private directory that a path's last component lies in, if it is one
// of ours; leaf is that component.
const PrivateDirectory* Holding(const char* path, std::string* leaf)
{
    const std::string whole = path;
    const size_t slash = whole.rfind('/');
    if (slash == std::string::npos) {
        return nullptr;
    }
    const std::string directory = whole.substr(0, slash);
    for (const PrivateDirectory& held : privateDirectories) {
        if (held.path == directory) {
            *leaf = whole.substr(slash + 1);
            return &held;
        }
    }
    return nullptr;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes name in parent when it is a directory of ours that an earlier run
// made and nobody holds any more: a run that ends in any way, SIGKILL
// included, lets go of its lock. Only what such a run makes is removed: the
// files in it, then the directory, each checked to be what was looked at.
void RemoveIfOrphaned(int parent, const char* name)
{
    const int directory = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) {
        return;
    }
    struct stat info {};
    if (fstat(directory, &info) != 0 || info.st_uid != geteuid() ||
        (info.st_mode & 07777) != DIRECTORY_MODE || flock(directory, LOCK_EX | LOCK_NB) != 0) {
        close(directory);  // not ours, or its owner lives
        return;
    }
    DIR* entries = fdopendir(dup(directory));
    if (entries != nullptr) {
        while (const dirent* entry = readdir(entries)) {
            struct stat file {};
            if (fstatat(directory, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(file.st_mode)) {
                unlinkat(directory, entry->d_name, 0);
            }
        }
        closedir(entries);
    }
    struct stat named {};
    if (fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, info)) {
        unlinkat(parent, name, AT_REMOVEDIR);  // fails, harmlessly, if anything is left in it
    }
    close(directory);
}

// Every directory in parent named start followed by six letters.
void RemoveOrphans(const std::string& parentPath, const std::string& start)
{
    const int parent = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        return;
    }
    std::vector<std::string> names;
    if (DIR* entries = fdopendir(dup(parent))) {
        while (const dirent* entry = readdir(entries)) {
            const std::string name = entry->d_name;
            if (name.size() == start.size() + UNIQUE_LETTERS && name.compare(0, start.size(), start) == 0) {
                names.push_back(name);
            }
        }
        closedir(entries);
    }
    for (const std::string& name : names) {
        RemoveIfOrphaned(parent, name.c_str());
    }
    close(parent);
}

// Whether a lock holds against a second open of the locked directory: not on
// every system (emscripten's flock takes any lock), and where none holds, no
// other run's directory can be told from an orphan's.
bool LocksHold(const std::string& lockedDirectory)
{
    const int other = open(lockedDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (other < 0) {
        return false;
    }
    const bool refused = flock(other, LOCK_EX | LOCK_NB) != 0;
    close(other);
    return refused;
}

}  // namespace

std::string EnvironmentTempPath()
{
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

char HostPathSeparator()
{
    return '/';
}

HostFile* HostOpen(const char* path, bool read, bool write, HostDisposition disposition)
{
    int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case HostDisposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case HostDisposition::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case HostDisposition::OpenExisting:
        break;
    }
    // A link at the name is never followed, so that nobody can redirect our
    // writes to a file of their choosing.
    flags |= O_NOFOLLOW | O_CLOEXEC;
    std::string leaf;
    const PrivateDirectory* held = Holding(path, &leaf);
    int descriptor = -1;
    do {
        descriptor = held != nullptr ? openat(held->descriptor, leaf.c_str(), flags, FILE_MODE)
                                     : open(path, flags, FILE_MODE);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor < 0 ? nullptr : new HostFile{descriptor};
}

bool HostWrite(HostFile* file, const void* data, uint32_t count, uint32_t* written)
{
    const char* next = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t step = ::write(file->descriptor, next + done, count - done);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            break;
        }
        done += static_cast<uint32_t>(step);
    }
    *written = done;
    return done == count;
}

bool HostClose(HostFile* file)
{
    const bool closed = close(file->descriptor) == 0;
    delete file;
    return closed;
}

std::FILE* HostOpenStream(const char* path)
{
    return std::fopen(path, "rb");
}

bool HostDeleteFile(const char* path)
{
    std::string leaf;
    const PrivateDirectory* held = Holding(path, &leaf);
    return (held != nullptr ? unlinkat(held->descriptor, leaf.c_str(), 0) : unlink(path)) == 0;
}

bool HostRemoveDirectory(const char* path)
{
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    const auto held = std::find_if(privateDirectories.begin(), privateDirectories.end(),
                                   [&name](const PrivateDirectory& d) { return d.path == name; });
    if (held == privateDirectories.end()) {
        return rmdir(path) == 0;
    }
    // Only the directory we made: a link or another directory put at its
    // name meanwhile stays, and ours, wherever it went, is let go.
    struct stat ours {};
    struct stat named {};
    const bool same =
        fstat(held->descriptor, &ours) == 0 && lstat(name.c_str(), &named) == 0 && SameFile(ours, named);
    if (same && rmdir(name.c_str()) != 0) {
        return false;  // not empty: still ours
    }
    close(held->descriptor);
    close(held->lock);
    privateDirectories.erase(held);
    return same;
}

bool HostMakePrivateDirectory(const std::string& prefix, std::string* path)
{
    const size_t slash = prefix.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string start = prefix.substr(slash == std::string::npos ? 0 : slash + 1);
    // Made under a hidden name and locked before it takes its own, so that no
    // other run's cleaning ever sees it unlocked. mkdtemp makes it with mode
    // 0700 under a name nobody else has.
    std::string hidden = parent + "." + start + "XXXXXX";
    if (mkdtemp(hidden.data()) == nullptr) {
        return false;
    }
    const int descriptor = open(hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0 || flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        rmdir(hidden.c_str());
        return false;
    }
    if (LocksHold(hidden)) {
        RemoveOrphans(parent, start);
    }
    std::string name = prefix + hidden.substr(hidden.size() - UNIQUE_LETTERS);
    bool named = false;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && !named; ++attempt) {
        named = RenameNoReplace(hidden, name);
        if (!named && errno != EEXIST) {
            break;
        }
        if (!named) {
            // Taken: another six letters, as mkdtemp would choose them.
            std::string other = prefix + "XXXXXX";
            if (mkdtemp(other.data()) == nullptr) {
                break;
            }
            rmdir(other.c_str());
            name = other;
        }
    }
    // Opened again at its own name, for the files in it: some file systems
    // (emscripten's) resolve a directory's descriptor through the name it was
    // opened at. The lock stays on the first.
    const int atName = named ? open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    // Ours, unless something took its name meanwhile. Where a descriptor can
    // no longer be asked once its name has gone (emscripten's files, which
    // nobody else shares), the name is taken at its word.
    struct stat locked {};
    struct stat opened {};
    const bool ours = atName >= 0 && fstat(atName, &opened) == 0 &&
                      (fstat(descriptor, &locked) != 0 || SameFile(locked, opened));
    if (!ours) {
        if (atName >= 0) {
            close(atName);
        }
        close(descriptor);
        if (!named) {
            rmdir(hidden.c_str());
        }
        return false;
    }
    privateDirectories.push_back(PrivateDirectory{name, atName, descriptor});
    *path = name;
    return true;
}
