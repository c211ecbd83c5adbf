// A lock on a working folder, so that two programs never edit one catalogue at once.
#pragma once

#include <string>

namespace platform {

/// An exclusive lock on a folder, held from construction for the object's life. It is an
/// flock() on the folder itself, so no file is made, and the kernel releases it whenever the
/// process ends, kill -9 included: a crash never leaves a stale lock.
class FolderLock {
public:
    enum class State {
        Held,           ///< this object holds the lock
        HeldByAnother,  ///< another process holds it
        Unavailable,    ///< the folder could not be opened or locked (Error() says why)
    };

    /// Tries once to take the lock of `folder` ("." for the working folder); never waits.
    explicit FolderLock(const std::string& folder = ".");
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State GetState() const { return m_state; }
    bool Held() const { return m_state == State::Held; }
    /// The system's words for why the lock is Unavailable; "" otherwise.
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    State m_state = State::Unavailable;
    std::string m_error;
};

}  // namespace platform
