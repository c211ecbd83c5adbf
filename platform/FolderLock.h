// A lock on a working folder, so that two programs never edit one catalogue at once.
#pragma once

#include <chrono>
#include <string>

namespace platform {

/// An exclusive lock on a folder, held from construction for the object's life. It is two
/// flock() locks, each released by the kernel whenever the process ends (kill -9 included), so a
/// crash never leaves a stale lock:
///
/// - one on a lock file named after the folder's device and inode number, in a folder private
///   to the user (LockFileFolder()). Every path to the folder (a symbolic link, a bind mount)
///   leads to the same file, and it works in a folder the user may enter but not read;
/// - one on the folder itself, which excludes other users' programs (and older versions of
///   Sitequill) wherever the folder can be opened.
///
/// The lock is held when every one of the two that can be had is taken; it is HeldByAnother
/// when either is taken by someone else, and Unavailable only when neither can be had at all.
/// The holder writes what it is ("window" or "command") and its process id into the lock file,
/// so that whoever finds the folder taken can say by whom, and removes the file when it lets go.
///
/// The lock file folder is the user's own, so two users meet only at the lock on the folder
/// itself: in a folder that one of them may enter but not read, their programs do not exclude
/// each other.
class FolderLock {
public:
    enum class State {
        Held,           ///< this object holds the lock
        HeldByAnother,  ///< another process holds it
        Unavailable,    ///< no lock could be had at all (Error() says why)
    };
    /// What takes the lock: the window or a command (sitequill-tests).
    enum class Holder { Window, Command };

    /// Takes the lock of `folder` ("." for the working folder) for `me`. When another process
    /// holds it, tries again until `wait` has passed, unless the holder is a window: a window is
    /// not closed by waiting, so that is said at once.
    explicit FolderLock(const std::string& folder = ".", Holder me = Holder::Window,
                        std::chrono::milliseconds wait = {});
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State GetState() const { return m_state; }
    bool Held() const { return m_state == State::Held; }
    /// Why the lock is Unavailable, in words; "" otherwise.
    const std::string& Error() const { return m_error; }
    /// When HeldByAnother: the process id of the window that holds the lock; 0 when the holder
    /// is not known to be a window (a command, another user's program, flock(1)).
    long WindowProcess() const { return m_windowProcess; }

    /// The folder that keeps the lock files: "sitequill" in $XDG_RUNTIME_DIR when that is an
    /// absolute path to a folder of the user's own that no one else may write, else in
    /// /run/user/UID on the same terms, else /tmp/sitequill-UID (made mode 0700, and used only
    /// when it is the user's own, a real folder and closed to others; the last lock let go
    /// there removes it, and one left empty is removed when a runtime folder is used). "" with
    /// `why` set when none will do.
    static std::string LockFileFolder(std::string* why = nullptr);

private:
    bool TryOnce(const std::string& folder, Holder me);
    void Release();

    int m_fileFd = -1;  ///< the lock file in the user's lock folder
    std::string m_lockPath;
    int m_folderFd = -1;  ///< the folder itself
    State m_state = State::Unavailable;
    std::string m_error;
    long m_windowProcess = 0;
};

/// For tests: make the folder fail to open with `folderOpenError`, and the lock file folder be
/// out of reach with `lockFolderError` (errno values; 0: as the system says). Root reads every
/// folder, so this is how a test sees a folder that cannot be read.
void SetFolderLockFaultsForTesting(int folderOpenError, int lockFolderError);
/// For tests: look for the runtime folders in `runUser` instead of /run/user and put the shared
/// lock file folder in `sharedTemp` instead of /tmp ("": the real one).
void SetLockFolderPlacesForTesting(const std::string& runUser, const std::string& sharedTemp);

}  // namespace platform
