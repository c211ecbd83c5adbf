// sitequill-tests: the catalogue kept from the shell. Each verb that changes the catalogue loads
// sq.dat as the window does (a cut-off save put back first), edits its entries as the window's
// buttons would, and saves it with the catalogue format and the safe replacement that the window
// uses, so the file gets exactly the bytes the window would give it; the entries stay views into
// the loaded bytes, so memory stays close to the catalogue's size.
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
