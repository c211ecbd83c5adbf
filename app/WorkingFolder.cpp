// The working folder's rule, the file that remembers it, and its making for the menu entry.
#include "app/WorkingFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/WorkingFiles.h"

namespace app {

namespace {

// Name of the folder the rule makes under the documents or home folder, e.g. "/home/u/Documents"
// gives "/home/u/Documents/Sitequill".
constexpr const char* kFolderName = "Sitequill";

/// A variable that is set and not empty.
std::optional<std::string> Set(const FolderEnvironment& env, const char* name) {
    std::optional<std::string> value = env.variable(name);
    // An empty value counts as unset, so SITEQUILL_HOME="" falls through to the next step of the
    // rule.
    if (value && value->empty())
        value.reset();
    return value;
}

/// `path` without trailing slashes ("/" stays).
std::string Trimmed(std::string path) {
    // The size check keeps one character, so "/a/b//" becomes "/a/b" and "///" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Join(const std::string& folder, const std::string& name) {
    // The root is joined without a doubled slash: "/" and "x" give "/x", not "//x".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder here.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link still counts as existing and is never
    // written over.
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> HomeFolder(const FolderEnvironment& env) {
    // $HOME wins over the user database; either one is trimmed of trailing slashes.
    if (std::optional<std::string> home = Set(env, "HOME"))
        return Trimmed(*home);
    std::optional<std::string> home = env.userDatabaseHome();
    if (home && !home->empty())
        return Trimmed(*home);
    return std::nullopt;
}

// Indexing [0] cannot fail: Set has already turned an empty value into nullopt.
std::string ConfigHome(const FolderEnvironment& env, const std::string& home) {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    if (std::optional<std::string> config = Set(env, "XDG_CONFIG_HOME");
        config && (*config)[0] == '/')
        return Trimmed(*config);
    return Join(home, ".config");
}

/// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/path" or
/// XDG_DOCUMENTS_DIR="/path", backslash escaping the character after it; the last such line
/// counts, as when the shell reads the file. nullopt when none.
std::optional<std::string> DocumentsFolder(const std::string& configHome, const std::string& home) {
    // A missing file leaves the stream failed, so the loop never runs and the result is nullopt.
    std::ifstream in(Join(configHome, "user-dirs.dirs"), std::ios::binary);
    std::optional<std::string> found;
    std::string line;
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR";
    while (std::getline(in, line)) {
        // Accepted shape: optional blanks, the key, optional blanks, '=', optional blanks, then a
        // double quote.
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, kKey.size(), kKey) != 0)
            continue;
        i = line.find_first_not_of(" \t", i + kKey.size());
        if (i == std::string::npos || line[i] != '=')
            continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || line[i] != '"')
            continue;
        ++i;
        std::string value;
        // $HOME counts only when followed by '/', '"' or the line's end; "$HOMEX" is rejected by
        // the next branch. E.g. "$HOME/Docs" with home "/home/u" gives "/home/u/Docs".
        if (line.compare(i, 5, "$HOME") == 0 &&
            (i + 5 == line.size() || line[i + 5] == '/' || line[i + 5] == '"')) {
            value = home;
            i += 5;
        } else if (i >= line.size() || line[i] != '/') {
            continue;
        }
        bool closed = false;
        for (; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            // A backslash copies the following character as it is; a backslash ending the line is
            // kept itself.
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            value += line[i];
        }
        // A value with no closing quote is dropped; a later valid line replaces an earlier one.
        if (closed)
            found = Trimmed(value);
    }
    return found;
}

/// The remembered folder: the file's first line, when it is an absolute path.
std::optional<std::string> Remembered(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // An unreadable file, or an empty or relative first line, gives nullopt, so the rule goes on
    // to its later steps.
    if (!in || !std::getline(in, line) || line.empty() || line[0] != '/')
        return std::nullopt;
    return Trimmed(line);
}

/// Writes `text` to `path` through a temporary file and a rename, so that a reader never finds
/// half of it.
bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
    // The temporary lies beside the target, so the rename replaces the target in one step.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing first makes a failed write show in the stream state before it is checked; the
        // half-written temporary is then removed.
        out.flush();
        if (!out) {
            error = temporary + ": " + std::strerror(errno);
            out.close();
            ::unlink(temporary.c_str());
            return false;
        }
    }
    // rename replaces an existing target; on failure the target keeps its old contents.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

/// Writes a new file `path` (never over one that exists); a file cut short is removed.
bool WriteNew(const std::string& path, const std::string& text) {
    // O_EXCL makes the open fail when anything is already at the path, a link included; the mode
    // is 0666 less the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a write of zero bytes or another error ends the loop,
        // and the short file is removed below.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // A failing close counts as a failed write too.
    if (::close(fd) != 0 || done < text.size()) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

/// Makes `path` and the folders above it that are missing, mode 0777 less the umask.
bool MakeFolders(const std::string& path, std::string& error) {
    if (IsFolder(path))
        return true;
    // Starting the search at index 1 skips a leading slash: for "/a/b" the parts are "/a", then
    // "/a/b".
    std::size_t slash = 0;
    while (true) {
        slash = path.find('/', slash + 1);
        const std::string part = path.substr(0, slash);
        // EEXIST is tolerated, as when another process makes the same folder between the check and
        // mkdir.
        if (!part.empty() && !IsFolder(part) && ::mkdir(part.c_str(), 0777) != 0 &&
            errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    // A last part that exists as a file passes the loop by EEXIST; this check reports it as
    // ENOTDIR.
    if (!IsFolder(path)) {
        error = path + ": " + std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

}  // namespace

FolderEnvironment ProcessEnvironment() {
    FolderEnvironment env;
    env.variable = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
    env.userDatabaseHome = []() -> std::optional<std::string> {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf returns -1 when there is no limit; 16384 bytes is then the first guess.
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        while (true) {
            struct passwd entry {};
            struct passwd* result = nullptr;
            const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
            // ERANGE doubles the buffer, stopping at 1 MiB; beyond that the ERANGE is treated as
            // failure below.
            if (rc == ERANGE && buffer.size() < (1U << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (rc != 0 || result == nullptr || result->pw_dir == nullptr)
                return std::nullopt;
            return std::string(result->pw_dir);
        }
    };
    return env;
}

std::string RememberedFolderFile(const FolderEnvironment& env) {
    const std::optional<std::string> home = HomeFolder(env);
    if (!home)
        return {};
    // E.g. home "/home/u" without XDG_CONFIG_HOME gives "/home/u/.config/sitequill/folder".
    return Join(Join(ConfigHome(env, *home), "sitequill"), "folder");
}

FolderChoice ChooseWorkingFolder(const FolderEnvironment& env) {
    FolderChoice choice;
    // The override is taken as given: not trimmed, not checked, and needing no home folder.
    if (std::optional<std::string> own = Set(env, "SITEQUILL_HOME")) {
        choice.folder = *own;
        choice.source = FolderSource::Override;
        return choice;
    }
    const std::optional<std::string> home = HomeFolder(env);
    if (!home) {
        choice.error = "no home folder: HOME is not set and the user database has none for user " +
                       std::to_string(::getuid());
        return choice;
    }
    if (std::optional<std::string> kept = Remembered(RememberedFolderFile(env))) {
        choice.folder = *kept;
        choice.source = FolderSource::Remembered;
        return choice;
    }
    const std::string inHome = Join(*home, kFolderName);
    std::optional<std::string> inDocuments;
    // A documents folder named in user-dirs.dirs counts only when it exists now.
    if (std::optional<std::string> docs = DocumentsFolder(ConfigHome(env, *home), *home);
        docs && IsFolder(*docs))
        inDocuments = Join(*docs, kFolderName);
    // The documents place is tried first, so when both places hold a catalogue the documents one
    // wins.
    for (const std::optional<std::string>& place :
         {inDocuments, std::optional<std::string>(inHome)}) {
        if (place && Exists(Join(*place, platform::kCatalogueFile))) {
            choice.folder = *place;
            choice.source = FolderSource::HasTests;
            return choice;
        }
    }
    choice.folder = inDocuments ? *inDocuments : inHome;
    choice.source = inDocuments ? FolderSource::Documents : FolderSource::Home;
    return choice;
}

bool PrepareMenuFolder(const FolderEnvironment& env, const FolderChoice& choice,
                       const std::string& samplesFolder, std::string& notes) {
    std::string error;
    // Read before MakeFolders so that a note says only when the folder was really created.
    const bool existed = IsFolder(choice.folder);
    if (!MakeFolders(choice.folder, error)) {
        notes += "cannot make the working folder " + error + "\n";
        return false;
    }
    if (!existed)
        notes += "created the working folder " + choice.folder + "\n";
    // Fragments already in the folder are kept; only missing ones are copied from the samples.
    for (const char* fragment : {platform::kHeaderFile, platform::kFooterFile}) {
        const std::string target = Join(choice.folder, fragment);
        if (Exists(target))
            continue;
        std::ifstream in(Join(samplesFolder, fragment), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A sample that cannot be opened or written gives a note, but the folder still counts as
        // ready.
        if (!in || !WriteNew(target, text.str()))
            notes +=
                "cannot copy the sample " + std::string(fragment) + " into " + choice.folder + "\n";
    }
    // Only folders found anew by the rule are written down; an override or an already remembered
    // folder is left as it is.
    if (choice.source == FolderSource::HasTests || choice.source == FolderSource::Documents ||
        choice.source == FolderSource::Home) {
        const std::string file = RememberedFolderFile(env);
        // These sources imply a known home, so the file path holds a slash; this keeps its folder,
        // e.g. "/home/u/.config/sitequill".
        const std::string configFolder = file.substr(0, file.rfind('/'));
        if (!MakeFolders(configFolder, error) || !WriteWhole(file, choice.folder + "\n", error))
            notes += "cannot remember the working folder in " + error + "\n";
    }
    // Failed copies and a failure to remember show only in the notes; false comes only from a
    // folder that cannot be made.
    return true;
}

}  // namespace app
