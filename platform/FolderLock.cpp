// A lock on a working folder: flock() on a lock file keyed by the folder's device and inode, and
// on the folder's own descriptor.
#include "platform/FolderLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace platform {

namespace {

int g_folderOpenFault = 0;
int g_lockFolderFault = 0;
std::string g_runUser = "/run/user";
std::string g_sharedTemp = "/tmp";

/// The lock file folder used where no runtime folder is: in the shared temporary folder.
std::string SharedLockFolder() {
    return g_sharedTemp + "/sitequill-" + std::to_string(::geteuid());
}

/// flock(LOCK_EX | LOCK_NB): 0 taken, EWOULDBLOCK taken by another, else the error.
int TryFlock(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

/// `path` as a folder of the user's own that no one else may write, opened; -1 otherwise, with
/// `why` set, and `missing` (when given) true when there is nothing at `path`. A symbolic link is
/// not followed.
int OpenPrivateFolder(const std::string& path, std::string& why, bool* missing = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (missing)
        *missing = fd < 0 && errno == ENOENT;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        why = path + " (" + std::strerror(errno) + ")";
    } else if (st.st_uid != ::geteuid()) {
        why = path + " (it belongs to another user)";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = path + " (others may write in it)";
    } else {
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

/// The lock file folder in /tmp at `path`, made when missing; -1 and `reason` when it will not do.
/// /tmp is shared: the folder is the user's only if the user made it, and it must stay closed to
/// others, or another user could take or hold the locks in it. Its last holder removes it
/// (FolderLock::Release), so it may vanish between the mkdir and the open: then it is made again.
int OpenSharedLockFolder(const std::string& path, std::string& reason) {
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = path;
            reason += " (";
            reason += std::strerror(errno);
            reason += ")";
            return -1;
        }
        bool missing = false;
        fd = OpenPrivateFolder(path, reason, &missing);
        if (fd < 0 && !missing)
            break;
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || (st.st_mode & 077) != 0)) {
        reason = path + " (others may enter it)";
        CloseFd(fd);
    }
    return fd;
}

/// The lock file folder's path, made when missing; -1 and `why` when none will do.
int OpenLockFileFolder(std::string& path, std::string& why) {
    if (g_lockFolderFault != 0) {
        why = std::string("no folder for lock files (") + std::strerror(g_lockFolderFault) + ")";
        return -1;
    }
    const std::string uid = std::to_string(::geteuid());
    std::vector<std::string> bases;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/')
        bases.emplace_back(xdg);
    bases.push_back(g_runUser + "/" + uid);
    std::string tried;
    for (const std::string& base : bases) {
        std::string reason;
        const int baseFd = OpenPrivateFolder(base, reason);
        if (baseFd < 0) {
            tried += (tried.empty() ? "" : ", ") + reason;
            continue;
        }
        if (::mkdirat(baseFd, "sitequill", 0700) != 0 && errno != EEXIST) {
            tried +=
                (tried.empty() ? "" : ", ") + base + "/sitequill (" + std::strerror(errno) + ")";
            ::close(baseFd);
            continue;
        }
        ::close(baseFd);
        path = base + "/sitequill";
        const int fd = OpenPrivateFolder(path, reason);
        if (fd >= 0) {
            // An empty folder in /tmp left from a time without the runtime folder goes; one
            // that holds a lock file in use stays (rmdir removes only an empty folder).
            ::rmdir(SharedLockFolder().c_str());
            return fd;
        }
        tried += (tried.empty() ? "" : ", ") + reason;
    }
    path = SharedLockFolder();
    std::string reason;
    const int fd = OpenSharedLockFolder(path, reason);
    if (fd < 0)
        why = "no folder for lock files: " + tried + (tried.empty() ? "" : ", ") + reason;
    return fd;
}

/// What the lock file says of its holder: the process id of a window that is still alive, else 0.
long WindowIn(int fd) {
    char text[64] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0 || std::strncmp(text, "window ", 7) != 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text + 7, &end, 10);
    // A window killed with its record in the file is gone; its lock went with it.
    if (pid <= 0 || end == text + 7 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
        return 0;
    return pid;
}

}  // namespace

void SetFolderLockFaultsForTesting(int folderOpenError, int lockFolderError) {
    g_folderOpenFault = folderOpenError;
    g_lockFolderFault = lockFolderError;
}

void SetLockFolderPlacesForTesting(const std::string& runUser, const std::string& sharedTemp) {
    g_runUser = runUser.empty() ? "/run/user" : runUser;
    g_sharedTemp = sharedTemp.empty() ? "/tmp" : sharedTemp;
}

std::string FolderLock::LockFileFolder(std::string* why) {
    std::string path;
    std::string reason;
    const int fd = OpenLockFileFolder(path, reason);
    if (fd < 0) {
        if (why)
            *why = reason;
        return {};
    }
    ::close(fd);
    return path;
}

FolderLock::FolderLock(const std::string& folder, Holder me, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Many commands waiting at once try again at random moments, so none waits behind the others
    // for ever; the pauses grow to a tenth of a second.
    std::minstd_rand random(static_cast<unsigned>(::getpid()));
    std::chrono::milliseconds pause(2);
    while (!TryOnce(folder, me)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        auto sleep = pause / 2 + std::chrono::milliseconds(random() % (pause.count() + 1));
        sleep = std::min<std::chrono::milliseconds>(
            sleep, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                       std::chrono::milliseconds(1));
        std::this_thread::sleep_for(sleep);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

bool FolderLock::TryOnce(const std::string& folder, Holder me) {
    Release();
    m_error.clear();
    m_windowProcess = 0;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) || st.st_mode == 0 ? errno : ENOTDIR;
        m_state = State::Unavailable;
        m_error = "the folder cannot be found (" + std::string(std::strerror(error)) + ")";
        return true;
    }

    // The lock file first, always in this order, so that two programs that wait never hold one
    // lock each.
    std::string fileError;
    std::string lockFolder;
    int dirFd = OpenLockFileFolder(lockFolder, fileError);
    const std::string name =
        "folder-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock";
    // The holder removes the lock file when it lets go, so that the folder does not fill up
    // with them. A file locked just after it was removed is no longer at its name: it is let go
    // and the name tried again.
    for (int attempt = 0; dirFd >= 0 && attempt < 100; ++attempt) {
        int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          0600);
        if (fd < 0 && errno == ENOENT) {
            // The lock file folder was removed by its last holder (in /tmp): made afresh.
            ::close(dirFd);
            dirFd = OpenLockFileFolder(lockFolder, fileError);
            continue;
        }
        if (fd < 0) {
            fileError = "no lock file in " + lockFolder + " (" + std::strerror(errno) + ")";
            break;
        }
        const int rc = TryFlock(fd);
        if (rc == EWOULDBLOCK) {
            m_windowProcess = WindowIn(fd);
            m_state = State::HeldByAnother;
            ::close(fd);
            ::close(dirFd);
            return m_windowProcess != 0;
        }
        if (rc != 0) {
            fileError =
                "the lock file in " + lockFolder + " cannot be locked (" + std::strerror(rc) + ")";
            ::close(fd);
            break;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 &&
            ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_fileFd = fd;
            m_lockPath = lockFolder;
            m_lockPath += '/';
            m_lockPath += name;
            break;
        }
        CloseFd(fd);
    }
    if (dirFd >= 0)
        ::close(dirFd);

    std::string folderError;
    m_folderFd = g_folderOpenFault != 0
                     ? (errno = g_folderOpenFault, -1)
                     : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0) {
        folderError = "the folder cannot be opened (" + std::string(std::strerror(errno)) + ")";
    } else if (const int rc = TryFlock(m_folderFd); rc != 0) {
        CloseFd(m_folderFd);
        if (rc == EWOULDBLOCK) {
            Release();
            m_state = State::HeldByAnother;
            return false;
        }
        folderError = "the folder cannot be locked (" + std::string(std::strerror(rc)) + ")";
    }

    if (m_fileFd < 0 && m_folderFd < 0) {
        m_state = State::Unavailable;
        m_error = folderError + "; " + fileError;
        return true;
    }
    if (m_fileFd >= 0) {
        const std::string record = std::string(me == Holder::Window ? "window " : "command ") +
                                   std::to_string(::getpid()) + "\n";
        if (::ftruncate(m_fileFd, 0) != 0 || ::pwrite(m_fileFd, record.data(), record.size(), 0) !=
                                                 static_cast<ssize_t>(record.size())) {
            // The record only names the holder to others; the lock stands without it.
        }
    }
    m_state = State::Held;
    return true;
}

void FolderLock::Release() {
    // The lock file goes while it is still locked: whoever waits on it finds it gone and takes
    // the name afresh.
    if (m_fileFd >= 0) {
        ::unlink(m_lockPath.c_str());
        // The last lock let go in /tmp takes its folder along, so none is left there. Whoever
        // is about to make a lock file in it finds it gone and makes it again (TryOnce).
        const std::string folder = m_lockPath.substr(0, m_lockPath.rfind('/'));
        if (folder == SharedLockFolder())
            ::rmdir(folder.c_str());
    }
    m_lockPath.clear();
    CloseFd(m_folderFd);
    CloseFd(m_fileFd);
}

FolderLock::~FolderLock() {
    if (m_state == State::Held)
        Release();
}

}  // namespace platform
