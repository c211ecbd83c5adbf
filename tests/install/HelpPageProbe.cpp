// Prints the help page that res::HelpPagePath() finds from this executable's location. The
// package test runs a copy of it beside the installed program.
#include <cstdio>

#include "res/HelpPage.h"

int main() {
    std::puts(res::HelpPagePath().c_str());
    return 0;
}
