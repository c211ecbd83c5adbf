// Report files replaced whole, and standard output with every write checked.
#include "check/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace check {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

/// What a node that is not a regular file is, for a message.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something else";
}

/// The file that writing `path` replaces: its links followed, canonical. A last link that points
/// nowhere yet is followed to where it points. "" with `error` set when its folder is missing.
std::string ResolvedTarget(const fs::path& path, std::string& error) {
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0)
            break;
        const fs::path target(std::string(link, static_cast<std::size_t>(n)));
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    const fs::path folder = at.has_parent_path() ? at.parent_path() : fs::path(".");
    char real[PATH_MAX];
    if (!::realpath(folder.c_str(), real)) {
        error = std::strerror(errno);
        return {};
    }
    return (fs::path(real) / at.filename()).string();
}

/// Opens a file without a name in `folder`, or (where the file system cannot) one with a fresh
/// name; `named` gets that name then.
int OpenTemporary(const fs::path& folder, const std::string& prefix, std::string& named) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    named = (folder / (prefix + "XXXXXX")).string();
    return ::mkostemp(named.data(), O_CLOEXEC);
}

/// A name for the finished file beside its target, one that no reader of "*.prom" or "*.xml"
/// takes for a report.
std::string FreshName(const std::string& target) {
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path path(target);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
    std::string name = ".";  // built piece by piece: GCC 12 at -O3 warns falsely on "." + string
    name += path.filename().string();
    name += suffix;
    return (path.parent_path() / name).string();
}

void SyncFolder(const std::string& file) {
    const int fd = ::open(fs::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);  // the rename is made; a folder that cannot be synced changes nothing of it
    ::close(fd);
}

bool g_stdoutClosed = false;
bool g_stdoutFailed = false;

void StdoutFailed(const char* why) {
    if (g_stdoutFailed)
        return;
    g_stdoutFailed = true;
    std::fprintf(stderr, "sitequill-check: cannot write to standard output: %s\n", why);
    std::fflush(stderr);
}

}  // namespace

std::string OutputRefusal(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) ? std::string() : KindOf(st.st_mode);
    // A link to a name that is not there yet is followed and the file made; one that can never
    // lead to a file is refused rather than replaced by one.
    const int error = errno;
    if (error == ELOOP)
        return "a loop of symbolic links";
    struct stat link {};
    if (error != ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return "a symbolic link that leads to no file";
    return {};  // missing (or unreachable: making the file says why)
}

TempFile::~TempFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TempFile::Open(const fs::path& folder, std::string& error) {
    std::string named;
    m_fd = OpenTemporary(folder, ".sitequill-", named);
    if (m_fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!named.empty())
        ::unlink(named.c_str());
    return true;
}

bool TempFile::Fail(const std::string& what) {
    if (m_error.empty())
        m_error = what;
    m_buffer.clear();
    return false;
}

void TempFile::Write(std::string_view bytes) {
    if (!m_error.empty())
        return;
    if (m_buffer.size() + bytes.size() < kBufferBytes) {
        m_buffer += bytes;
        return;
    }
    // A large piece goes straight to the file rather than through a copy in the buffer.
    if (Flush())
        WriteAll(bytes);
}

bool TempFile::Flush() {
    if (!m_error.empty())
        return false;
    const bool ok = WriteAll(m_buffer);
    m_buffer.clear();
    return ok;
}

bool TempFile::WriteAll(std::string_view bytes) {
    if (m_fd < 0)
        return Fail("not open");
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? std::strerror(errno) : "nothing written");
        done += static_cast<std::size_t>(n);
    }
    return true;
}

OutputFile::~OutputFile() {
    if (!m_named.empty())
        ::unlink(m_named.c_str());
}

bool OutputFile::Open(const fs::path& target, std::string& error) {
    if (const std::string kind = OutputRefusal(target); !kind.empty()) {
        error = "it is " + kind + ", not a regular file";
        return false;
    }
    m_target = ResolvedTarget(target, error);
    if (m_target.empty())
        return false;
    const fs::path path(m_target);
    // A file without a name is given one at the end through /proc; without /proc it is named now.
    std::string hidden = ".";  // piece by piece, as in FreshName
    hidden += path.filename().string();
    hidden += '.';
    if (::access("/proc/self/fd", X_OK) == 0) {
        m_fd = OpenTemporary(path.parent_path(), hidden, m_named);
    } else {
        m_named = (path.parent_path() / (hidden + "XXXXXX")).string();
        m_fd = ::mkostemp(m_named.data(), O_CLOEXEC);
    }
    if (m_fd < 0) {
        error = std::strerror(errno);
        m_named.clear();
        return false;
    }
    m_unnamed = m_named.empty();
    // The new file keeps the old one's mode and, where allowed, its owner (a job run as root
    // must not take a user's report from them); a new one is as the umask says.
    struct stat old {};
    if (::stat(m_target.c_str(), &old) == 0) {
        ::fchmod(m_fd, old.st_mode & 0777);
        if (::fchown(m_fd, old.st_uid, old.st_gid) != 0) {
            // Not ours to give away: the file stays the writer's.
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(m_fd, 0666 & ~mask);
    }
    return true;
}

void OutputFile::Append(TempFile& spool) {
    if (!spool.Flush()) {
        Fail(spool.Error());
        return;
    }
    if (!Flush())
        return;
    if (::lseek(spool.m_fd, 0, SEEK_SET) != 0) {
        Fail(std::strerror(errno));
        return;
    }
    for (;;) {
        const ssize_t n = ::copy_file_range(spool.m_fd, nullptr, m_fd, nullptr, 1 << 30, 0);
        if (n == 0)
            return;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            Fail(std::strerror(errno));
            return;
        }
        break;  // a file system that cannot copy between files: read and write
    }
    char buffer[kBufferBytes];
    for (;;) {
        const ssize_t n = ::read(spool.m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Fail(std::strerror(errno));
            return;
        }
        if (n == 0)
            return;
        Write(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (!Flush())
            return;
    }
}

bool OutputFile::Commit(std::string& error) {
    bool ok = Flush();
    if (ok && ::fsync(m_fd) != 0)
        ok = Fail(std::strerror(errno));
    if (ok && m_unnamed) {
        // Named beside the target first: a rename, unlike a link, may replace the old file.
        const std::string proc = "/proc/self/fd/" + std::to_string(m_fd);
        for (int tries = 0; tries < 100 && m_named.empty(); ++tries) {
            std::string name = FreshName(m_target);
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                m_named = std::move(name);
            else if (errno != EEXIST)
                break;
        }
        if (m_named.empty())
            ok = Fail(std::strerror(errno));
    }
    if (::close(m_fd) != 0 && ok)
        ok = Fail(std::strerror(errno));
    m_fd = -1;
    // What took the target's place during the run (a device, a folder) is not replaced either.
    if (const std::string kind = ok ? OutputRefusal(m_target) : ""; !kind.empty())
        ok = Fail("it is now " + kind + ", not a regular file");
    if (ok && ::rename(m_named.c_str(), m_target.c_str()) != 0)
        ok = Fail(std::strerror(errno));
    if (ok) {
        m_named.clear();
        SyncFolder(m_target);
    } else {
        error = Error();
    }
    return ok;
}

bool WriteStdout(std::string_view text) {
    if (g_stdoutFailed)
        return false;
    if (g_stdoutClosed) {
        StdoutFailed("it is closed");
        return false;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        StdoutFailed(errno != 0 ? std::strerror(errno) : "write error");
        return false;
    }
    return true;
}

void StdoutWasClosed() {
    g_stdoutClosed = true;
}

bool CloseStdout() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!flushed)
        StdoutFailed(errno != 0 ? std::strerror(errno) : "write error");
    if (std::fclose(stdout) != 0)
        StdoutFailed(std::strerror(errno));
    return !g_stdoutFailed;
}

}  // namespace check
