// sitequill-tests: the catalogue kept from the shell. Each verb that changes the catalogue loads
// sq.dat as the window does (a cut-off save put back first), edits its entries as the window's
// buttons would, and saves it with the catalogue format and the safe replacement that the window
// uses, so the file gets exactly the bytes the window would give it; the entries stay views into
// the loaded bytes, so memory stays close to the catalogue's size.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace check {

inline constexpr int kTestsDone = 0;
inline constexpr int kTestsRefused = 2;

/// Runs `sitequill-tests` with the arguments after the program's name; what it prints goes to
/// `out` (nullptr: standard output is closed) and `err`. Returns the exit status: 0 done, 2
/// refused (nothing written), or 2 when what was done could not be written to `out` (said on
/// `err`). With -C it changes the process's working folder.
int RunTestsCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

/// Writes `text` to `out` and flushes it: "" when that worked, why not otherwise.
std::string WriteOutput(std::FILE* out, std::string_view text);

/// The text of --help.
std::string TestsUsageText();

}  // namespace check
