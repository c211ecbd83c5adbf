// The recovery file: where a catalogue that could not be saved when the window had to close
// without asking (the end of the session, a signal) is kept until the next start in its folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/Rows.h"

namespace catalogue {

/// The folder of recovery files: $XDG_STATE_HOME/sitequill, or ~/.local/state/sitequill when
/// that is not set (or not an absolute path). "" when neither can be known.
std::string RecoveryFolder();

/// The recovery file's name for a working folder (an absolute path): the folder's path with
/// "%" and "/" written as "%25" and "%2F" (a long path cut, with a digest of the whole), then
/// ".sq.dat". Two folders never share a name.
std::string RecoveryFileName(std::string_view folder);

/// The recovery file of the working folder (absolute); "" when there is no recovery folder.
std::string RecoveryPathFor(std::string_view folder);

/// Writes `bytes` (a catalogue) as the recovery file at `path`, making its folder (mode 0700)
/// when missing. False, with the reason in `why`, when it cannot.
bool WriteRecoveryFile(const std::string& path, std::string_view bytes, std::string* why);

/// The recovery file's bytes; nullopt when there is none or it cannot be read.
std::optional<std::string> ReadRecoveryFile(const std::string& path);

/// Puts the rows of the recovery bytes that `rows` does not hold (all seven texts alike) at the
/// top of `rows`, in their own order. Returns how many were put there.
int MergeRecoveredRows(Rows& rows, std::string_view recoveryBytes);

}  // namespace catalogue
