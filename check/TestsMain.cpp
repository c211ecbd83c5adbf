// sitequill-tests: the catalogue of page tests kept from the shell.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/TestsCommand.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Descriptors 0, 1 and 2 open, on /dev/null where they were closed, so that no file opened
    // later (the catalogue, the lock) takes the place of standard output. A closed standard
    // output is then known as such.
    bool stdoutClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            std::_Exit(check::kTestsRefused);
        stdoutClosed = stdoutClosed || fd == STDOUT_FILENO;
    }
    return check::RunTestsCommand(std::vector<std::string>(argv + 1, argv + argc),
                                  stdoutClosed ? nullptr : stdout, stderr);
}
