// sitequill-tests: the catalogue kept from the shell. Each verb that changes the catalogue loads
// sq.dat and saves it through the main window object itself, on a window that is never shown,
// so the file gets exactly the bytes, and the same safe replacement, that the window gives it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace check {

inline constexpr int kTestsDone = 0;
inline constexpr int kTestsRefused = 2;

/// Runs `sitequill-tests` with the arguments after the program's name; what it prints goes to
/// `out` and `err`. Returns the exit status: 0 done, 2 refused (nothing written). With -C it
/// changes the process's working folder.
int RunTestsCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

/// The text of --help.
std::string TestsUsageText();

}  // namespace check
