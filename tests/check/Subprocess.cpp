// Starting a built program as a child process, with its output captured.
#include "Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

// The parent's environment, copied for execve minus the names in options.unset.
extern char** environ;

namespace sqtest {

namespace {

// Drains both descriptors on the reader thread until each reaches end of file or a read error
// other than EINTR. It uses poll, so a child filling one pipe is not blocked while the other is
// being read. If poll itself fails, the loop stops and whatever was read so far stays in the
// strings.
void ReadAll(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0)
            break;
        for (int k = 0; k < 2; ++k) {
            // A closed stream has its fd set to -1, which poll skips, and is counted down from
            // `open`.
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {  // a pseudo-terminal ends with EIO
                fds[k].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

// Every descriptor is made with O_CLOEXEC, so the executed program keeps only the copies dup2 puts
// on 1 and 2, since dup2 clears the flag on its target. The parent holds the read ends.
Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int out[2];
    int err[2] = {-1, -1};
    int errChild = -1;
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // In this mode the child's stderr is the slave side of a new pseudo-terminal, and the parent
    // reads from the master.
    if (options.stderrOnTerminal) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        errChild = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        err[0] = master;
    } else {
        if (::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        errChild = err[1];
    }

    std::vector<std::string> env;
    // An entry is dropped when it begins with NAME= for any unset name. Including the "=" in the
    // comparison means unsetting DISPLAY still keeps DISPLAY_X.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const std::string& name : options.unset)
            keep = keep && entry.compare(0, name.size() + 1, name + "=") != 0;
        if (keep)
            env.push_back(entry);
    }
    // envp and argp point into `env` and `args`. They are built before fork, so the child needs no
    // allocation before execve.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork");
    if (m_pid == 0) {
        ::setpgid(0, 0);  // a signal sent to the test's group does not reach it
        // The child starts as from a shell: no signal ignored or blocked by the test process
        // (its servers ignore SIGPIPE) is passed on.
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(errChild, STDERR_FILENO);
        // Standard input comes from /dev/null, so a child that reads its input gets end of file at
        // once.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        // Exit status 126 means the chdir failed and 127 means execve returned. argp[0] must be a
        // path, since execve does no PATH search.
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
            ::_exit(126);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(errChild);
    m_outFd = out[0];
    m_errFd = err[0];
    // The reader thread starts only after the parent has closed its write ends. End of file then
    // arrives once the child and anything inheriting its descriptors have exited.
    m_reader = std::thread([this] { ReadAll(m_outFd, m_errFd, m_result.out, m_result.err); });
}

Process::~Process() {
    // A Process never waited on is killed and reaped here, which also joins the reader thread
    // before the std::thread is destroyed.
    if (!m_waited) {
        Signal(SIGKILL);
        Wait();
    }
}

void Process::Signal(int signal) {
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

// Only the first call waits; later calls return the stored result. waitpid is polled every 5 ms,
// and once the deadline passes SIGKILL is sent on every poll until the child is reaped.
ProcessResult Process::Wait(double timeoutSeconds) {
    if (m_waited)
        return m_result;
    m_waited = true;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
            break;
        if (std::chrono::steady_clock::now() > deadline)
            ::kill(m_pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Joined only after the child is reaped, so the output strings are complete before they are
    // returned.
    m_reader.join();
    ::close(m_outFd);
    ::close(m_errFd);
    // When the child was ended by a signal, status is -1 and signal holds its number.
    m_result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return m_result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    Process process(argv, options);
    return process.Wait();
}

}  // namespace sqtest
