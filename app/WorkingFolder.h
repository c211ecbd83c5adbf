// The working folder the menu entry starts the window in, and that `sitequill --print-folder`
// names for cron, systemd and scripts. Plain C++ and POSIX, no toolkit.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace app {

/// What the folder rule reads of the world outside the file system: environment variables and
/// the user database. The program uses the process's own (ProcessEnvironment()); tests give theirs.
struct FolderEnvironment {
    /// The variable's value; nullopt when it is not set.
    std::function<std::optional<std::string>(const std::string&)> variable;
    /// The home folder the user database gives the user; nullopt when it has none.
    std::function<std::optional<std::string>()> userDatabaseHome;
};

FolderEnvironment ProcessEnvironment();

/// Which step of the rule chose the folder.
enum class FolderSource {
    Override,    ///< $SITEQUILL_HOME
    Remembered,  ///< the file RememberedFolderFile() names it
    HasTests,    ///< the one of the two places that holds sq.dat
    Documents,   ///< Sitequill in the documents folder, neither place holding tests
    Home,        ///< ~/Sitequill, there being no documents folder and no tests elsewhere
};

struct FolderChoice {
    std::string folder;  ///< "" when none could be told (error says why)
    FolderSource source = FolderSource::Home;
    std::string error;
};

/// The working folder, by this rule, first that applies:
/// 1. $SITEQUILL_HOME, when set and not empty;
/// 2. the folder remembered in $XDG_CONFIG_HOME/sitequill/folder (~/.config/... by default),
///    whether or not it exists now: once chosen, the folder stays put;
/// 3. of "Sitequill" in the documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, when that
///    folder exists) and ~/Sitequill, the first that holds a catalogue sq.dat;
/// 4. "Sitequill" in the documents folder when there is one, else ~/Sitequill.
/// The home folder is $HOME, or without it the user database's. Looks only; creates nothing.
FolderChoice ChooseWorkingFolder(const FolderEnvironment& env);

/// The file that remembers the working folder; "" when no home folder can be told.
std::string RememberedFolderFile(const FolderEnvironment& env);

/// Makes the chosen folder ready for the window the way the menu entry starts it: created when
/// missing, with the sample fragments of `samplesFolder` copied in when missing, and, when the
/// rule found it anew (steps 3 and 4), remembered so that it stays the folder from now on.
/// Notes what it did or could not do in `notes` (one line each); false when the folder cannot
/// be had at all.
bool PrepareMenuFolder(const FolderEnvironment& env, const FolderChoice& choice,
                       const std::string& samplesFolder, std::string& notes);

}  // namespace app
