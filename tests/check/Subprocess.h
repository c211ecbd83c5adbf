// Starting a built program as a child process, with its output captured, for the tests of the
// command-line programs.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

namespace sqtest {

struct ProcessOptions {
    std::string directory;          ///< where the child starts ("": the test's working folder)
    bool stderrOnTerminal = false;  ///< stderr is a pseudo-terminal rather than a pipe
    std::vector<std::string> unset{"DISPLAY", "WAYLAND_DISPLAY"};  ///< taken out of its environment
};

struct ProcessResult {
    int status = -1;  ///< exit status; -1 when a signal ended it
    int signal = 0;   ///< the signal that ended it, if one did
    std::string out;
    std::string err;
};

/// A running child whose stdout and stderr are read while it runs.
class Process {
public:
    Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int signal);
    /// Waits for the child to end (at most `timeoutSeconds`, then it is killed) and returns what
    /// it did.
    ProcessResult Wait(double timeoutSeconds = 120);

private:
    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::thread m_reader;
    ProcessResult m_result;
    bool m_waited = false;
};

/// Starts, waits and returns.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace sqtest
