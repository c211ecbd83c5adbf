// The safe replacement of a file (a copy or a temporary beside it, then the write), putting back a
// replacement that was cut off, and reading a file that a replacement may have left half done.
#include "platform/TextFile.h"

#include "platform/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace platform {

namespace {

using detail::WriteAll;

std::optional<ReplaceStep> g_stopAt;

bool g_stopped = false;  ///< the replacement in progress was stopped by a test

/// True when a test asked the replacement to stop, as a kill would, right after `step`.
bool StopsAfter(ReplaceStep step) {
    g_stopped = g_stopped || g_stopAt == step;
    return g_stopAt == step;
}

/// The path that a write to `name` must replace: `name` itself, or the file its links point to
/// (which need not exist yet). nullopt when the links cannot be followed (a loop, an error).
std::optional<std::string> ResolveLinks(const std::string& name) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return path;
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        if (target.front() != '/') {
            const auto slash = path.rfind('/');
            if (slash != std::string::npos)
                target.insert(0, path, 0, slash + 1);
        }
        path = target;
    }
    return std::nullopt;  // too many links: a loop
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

mode_t DefaultFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
}  // namespace

void SetReplaceStopForTesting(std::optional<ReplaceStep> step) {
    g_stopAt = step;
}

namespace {

/// Makes the directory's entries durable (a rename, a new or removed name). A failure is no
/// failure of the write it follows: the contents are in place already.
void SyncDirectory(const std::string& directory) {
    if (const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Where a save in place keeps the whole copy of the old bytes while it writes.
std::string CopyPathFor(const std::string& target) {
    return DirectoryOf(target) + "/." + BaseName(target) + ".before-save";
}

/// Writes the new bytes over an open regular file from its start, cuts it to their length and
/// syncs it. `isSave`: a save rather than a recovery, for the steps that a test may stop at.
bool OverwriteFile(int fd, std::string_view bytes, bool isSave) {
    if (isSave && StopsAfter(ReplaceStep::CopyInPlace))
        return false;
    const ReplaceStep partway =
        isSave ? ReplaceStep::FilePartWritten : ReplaceStep::RestorePartWritten;
    if (StopsAfter(partway)) {
        WriteAll(fd, bytes.substr(0, bytes.size() / 2));
        return false;
    }
    if (!WriteAll(fd, bytes))
        return false;
    if (isSave && StopsAfter(ReplaceStep::FileWritten))
        return false;
    return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

/// Opens an existing regular file for writing in place; -1 when it cannot be.
int OpenForOverwrite(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Rewrites an existing file through its own inode, so its hard links, owner and permissions
/// stay: the new bytes over the old from the start, then the file cut to their length, then
/// synced. Space for the new bytes is reserved before the first byte is written, so a full
/// disk fails the save while the old bytes are still whole.
WriteResult WriteInPlace(const std::string& path, std::string_view bytes, bool isSave = true) {
    const int fd = OpenForOverwrite(path);
    if (fd < 0)
        return WriteResult::OpenFailed;
    if (!bytes.empty()) {
        // The file keeps its size while its blocks are reserved. Only a lack of space counts: a
        // file system that cannot reserve is written all the same.
        int reserved = 0;
        if (detail::WriteFailsWithin(bytes.size()))
            reserved = ENOSPC;
        else if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0)
            reserved = errno;
        if (reserved == ENOSPC || reserved == EDQUOT || reserved == EFBIG) {
            ::close(fd);
            return WriteResult::OpenFailed;
        }
    }
    bool ok = OverwriteFile(fd, bytes, isSave);
    ok = ::close(fd) == 0 && ok;
    return ok ? WriteResult::Ok : WriteResult::WriteFailed;
}

/// A new file of `bytes` made under a temporary name beside `target` and synced, with the mode
/// (and, where we may, the owner) of `like`: its path, or nullopt with errno set. `created` tells
/// whether the file could be made at all; one that was made and failed is gone again.
std::optional<std::string> WriteTemporary(const std::string& target, std::string_view bytes,
                                          const struct stat* like, bool isCopy, bool& created) {
    std::string temp = DirectoryOf(target) + "/." + BaseName(target) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    created = fd >= 0;
    if (fd < 0)
        return std::nullopt;
    bool ok = ::fchmod(fd, like ? (like->st_mode & 07777) : DefaultFileMode()) == 0;
    if (like && (like->st_uid != ::geteuid() || like->st_gid != ::getegid())) {
        // Keep the owner where we may (root saving a user's file); failing that is harmless.
        if (::fchown(fd, like->st_uid, like->st_gid) != 0) {
        }
    }
    if (isCopy && StopsAfter(ReplaceStep::CopyPartWritten)) {
        WriteAll(fd, bytes.substr(0, bytes.size() / 2));
        ::close(fd);
        return std::nullopt;
    }
    ok = ok && WriteAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    const int error = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
        return std::nullopt;
    }
    return temp;
}

/// A save in place with a whole, synced copy of the old bytes beside the file while it writes.
WriteResult WriteInPlaceWithCopy(const std::string& target, std::string_view bytes,
                                 const struct stat& old) {
    const std::string copy = CopyPathFor(target);
    struct stat existing {};
    // A copy left by a save that was cut off and not yet recovered holds whole bytes, which the
    // file may not: it is kept, and serves this save.
    if (::lstat(copy.c_str(), &existing) != 0) {
        const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return WriteResult::OpenFailed;
        std::optional<std::string> oldBytes =
            ReadToEnd(fd, static_cast<std::size_t>(std::max<off_t>(old.st_size, 0)) + (1 << 20));
        ::close(fd);
        if (!oldBytes)
            return WriteResult::OpenFailed;
        bool created = false;
        const std::optional<std::string> temp =
            WriteTemporary(target, *oldBytes, &old, true, created);
        if (g_stopped)
            return WriteResult::WriteFailed;
        // A folder that lets no file be made has no room for the copy: the file is written in
        // place without one, as the only way to save there at all.
        if (!created)
            return WriteInPlace(target, bytes);
        if (!temp)
            return WriteResult::OpenFailed;
        if (StopsAfter(ReplaceStep::CopyWritten))
            return WriteResult::WriteFailed;
        if (::rename(temp->c_str(), copy.c_str()) != 0) {
            ::unlink(temp->c_str());
            return WriteResult::OpenFailed;
        }
        SyncDirectory(DirectoryOf(target));
    }

    const WriteResult written = WriteInPlace(target, bytes);
    if (g_stopped)
        return WriteResult::WriteFailed;  // stopped by a test, as a kill: the copy stays for the
                                          // recovery
    if (written == WriteResult::WriteFailed) {
        // Part of the new bytes may be in the file: the old ones go back at once.
        const int error = errno;
        const Recovery recovered = RecoverReplacedFile(target);
        errno = error;
        if (recovered != Recovery::Restored)
            return written;
    } else if (StopsAfter(ReplaceStep::FileSynced)) {
        return WriteResult::WriteFailed;
    } else {
        ::unlink(copy.c_str());
        SyncDirectory(DirectoryOf(target));
    }
    return written;
}

/// True for the names that ReplaceFileBytes gives its temporary files: ".BASE.XXXXXX".
bool IsTemporaryOf(const std::string& entry, const std::string& base) {
    const std::string prefix = "." + base + ".";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(
        entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
}

/// Removes the temporary files that a ReplaceFileBytes of `target` cut off by a kill has left.
void RemoveTemporaries(const std::string& target) {
    const std::string directory = DirectoryOf(target);
    const std::string base = BaseName(target);
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryOf(entry->d_name, base))
            found.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : found) {
        std::string path = directory;
        path += '/';
        path += name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
}

/// ReplaceFileBytes without its reason: errno tells why it failed, and `notRegular` is set for
/// a name that stands for something other than a regular file.
WriteResult Replace(const std::string& name, std::string_view bytes, bool& notRegular) {
    g_stopped = false;
    const std::optional<std::string> resolved = ResolveLinks(name);
    if (!resolved)
        return WriteResult::OpenFailed;
    const std::string& target = *resolved;

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return WriteResult::OpenFailed;
    // Renaming over a file needs only the directory's permission; refuse what an open for
    // writing would refuse, and never put a file in the place of a device, pipe or directory.
    notRegular = exists && !S_ISREG(old.st_mode);
    if (notRegular || (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return WriteResult::OpenFailed;

    // A new file in the file's place would leave its other hard links with the old bytes, and
    // would take the file from an owner who is not us: write such a file in place.
    if (exists && (old.st_nlink > 1 || (::geteuid() != 0 && old.st_uid != ::geteuid())))
        return WriteInPlaceWithCopy(target, bytes, old);

    bool created = false;
    const std::optional<std::string> temp =
        WriteTemporary(target, bytes, exists ? &old : nullptr, false, created);
    if (!created) {
        // A folder that lets no file be made (or none more) may still hold a writable file; it
        // has no room for a copy either.
        return exists ? WriteInPlace(target, bytes) : WriteResult::OpenFailed;
    }
    if (!temp)
        return WriteResult::WriteFailed;
    if (::rename(temp->c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temp->c_str());
        // A folder whose entries we may not replace (sticky, or made read-only meanwhile).
        if (exists && (renameError == EACCES || renameError == EPERM))
            return WriteInPlaceWithCopy(target, bytes, old);
        errno = renameError;
        return WriteResult::WriteFailed;
    }
    SyncDirectory(DirectoryOf(target));
    return WriteResult::Ok;
}

}  // namespace

WriteResult ReplaceFileBytes(const std::string& name, std::string_view bytes, std::string* why) {
    errno = 0;
    bool notRegular = false;
    const WriteResult result = Replace(name, bytes, notRegular);
    const int error = errno;
    if (result != WriteResult::Ok && why)
        *why = notRegular   ? std::string("not a regular file")
               : error != 0 ? std::string(std::strerror(error))
                            : std::string("the file could not be written");
    return result;
}

Recovery RecoverReplacedFile(const std::string& name, std::string* copyPath) {
    g_stopped = false;
    const std::optional<std::string> resolved = ResolveLinks(name);
    if (!resolved)
        return Recovery::Nothing;
    const std::string& target = *resolved;
    RemoveTemporaries(target);
    const std::string copy = CopyPathFor(target);
    if (copyPath)
        *copyPath = copy;
    struct stat st {};
    if (::lstat(copy.c_str(), &st) != 0)
        return Recovery::Nothing;
    // The copy is whole whenever it has its name (it gets it by a rename once synced).
    const std::optional<std::string> bytes =
        ReadFileBytes(copy, std::numeric_limits<std::size_t>::max(), IfMissing::Fail);
    if (!bytes)
        return Recovery::Failed;
    struct stat now {};
    WriteResult restored;
    if (::stat(target.c_str(), &now) != 0 && errno == ENOENT) {
        // The file went meanwhile: the copy takes its place.
        restored = ::rename(copy.c_str(), target.c_str()) == 0 ? WriteResult::Ok
                                                               : WriteResult::WriteFailed;
    } else {
        restored = WriteInPlace(target, *bytes, false);
        if (restored == WriteResult::Ok)
            ::unlink(copy.c_str());
    }
    if (restored != WriteResult::Ok)
        return Recovery::Failed;
    SyncDirectory(DirectoryOf(target));
    return Recovery::Restored;
}

std::optional<std::string> ReadSavedFileBytes(const std::string& name, std::size_t limit,
                                              std::string* why) {
    const auto same = [](const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        struct stat before {};
        const bool stated = ::stat(name.c_str(), &before) == 0;
        std::optional<std::string> bytes = ReadFileBytes(name, limit, IfMissing::Fail, why);
        if (!bytes)
            return std::nullopt;
        // A save in place makes its copy before it writes and removes it after: a copy there now
        // holds the whole file, whatever this read saw.
        if (const std::optional<std::string> target = ResolveLinks(name))
            if (std::optional<std::string> copy =
                    ReadFileBytes(CopyPathFor(*target), limit, IfMissing::Fail))
                return copy;
        struct stat after {};
        if (stated && ::stat(name.c_str(), &after) == 0 && same(before, after))
            return bytes;
    }
    if (why)
        *why = "it keeps changing while it is read";
    return std::nullopt;
}

}  // namespace platform
