// The recovery file of a working folder's catalogue, and the merge of its rows into the list.
#include "catalogue/Recovery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "catalogue/CatalogueFormat.h"
#include "catalogue/Store.h"
#include "platform/TextFile.h"

namespace catalogue {

namespace {

constexpr const char* kRecoverySuffix = ".sq.dat";
/// Longest encoded folder kept whole in a name; a longer one is cut and given a digest, so the
/// name stays within the 255 bytes that file systems allow.
constexpr std::size_t kWholeNameLimit = 200;
constexpr std::size_t kCutNameLength = 180;

/// FNV-1a over the bytes: the same digest in every build, so a name found again is the same.
std::uint64_t Digest(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

/// Makes a folder and the folders above it that are missing, each with mode 0700.
bool MakeFolders(const std::string& folder, std::string* why) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = std::string(std::strerror(errno)) + " (" + part + ")";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string RecoveryFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/sitequill";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/sitequill";
    return {};
}

std::string RecoveryFileName(std::string_view folder) {
    std::string name;
    for (const char c : folder) {
        if (c == '%')
            name += "%25";
        else if (c == '/')
            name += "%2F";
        else
            name += c;
    }
    if (name.size() > kWholeNameLimit) {
        static constexpr char kHex[] = "0123456789abcdef";
        // Cut where no "%xx" is split.
        std::size_t cut = kCutNameLength;
        while (cut > 0 && (name[cut - 1] == '%' || (cut > 1 && name[cut - 2] == '%')))
            --cut;
        name.resize(cut);
        name += '~';
        std::uint64_t digest = Digest(folder);
        for (int i = 0; i < 16; ++i, digest >>= 4)
            name += kHex[digest & 0xF];
    }
    return name + kRecoverySuffix;
}

std::string RecoveryPathFor(std::string_view folder) {
    const std::string recoveryFolder = RecoveryFolder();
    if (recoveryFolder.empty())
        return {};
    return recoveryFolder + "/" + RecoveryFileName(folder);
}

bool WriteRecoveryFile(const std::string& path, std::string_view bytes, std::string* why) {
    std::string reason;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || !MakeFolders(path.substr(0, slash), &reason)) {
        if (why)
            *why = reason.empty() ? std::string("no folder for the recovery file") : reason;
        return false;
    }
    return platform::ReplaceFileBytes(path, bytes, why) == platform::WriteResult::Ok;
}

std::optional<std::string> ReadRecoveryFile(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    return platform::ReadFileBytes(path, kCatalogueReadLimit, platform::IfMissing::Fail);
}

int MergeRecoveredRows(Rows& rows, std::string_view recoveryBytes) {
    // Each row's seven texts as one key, each text preceded by its length.
    const auto key = [](const TestEntry& entry) {
        std::string k;
        for (int c = 0; c < kTestFieldCount; ++c) {
            const std::string& text = FieldText(entry, c);
            k += std::to_string(text.size());
            k += ':';
            k += text;
        }
        return k;
    };
    // The rows as the file gives them back (the load drops white space at the ends of lines), so
    // that a row saved and read again is the same row.
    RowVector current;
    AppendRows(current, FormatRows(rows));
    std::set<std::string> held;
    for (int r = 0; r < current.Count(); ++r)
        held.insert(key(current.Entry(r)));
    RowVector recovered;
    AppendRows(recovered, recoveryBytes);
    int added = 0;
    for (int r = 0; r < recovered.Count(); ++r) {
        const TestEntry entry = recovered.Entry(r);
        if (held.insert(key(entry)).second)
            rows.Insert(added++, entry);
    }
    return added;
}

}  // namespace catalogue
