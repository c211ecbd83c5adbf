// sitequill-tests: the catalogue of page tests kept from the shell.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "check/TestsCommand.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    return check::RunTestsCommand(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
