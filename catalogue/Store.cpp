// Loading and saving "sq.dat" with the recovery of a cut-off save, the read limit, the rule that
// keeps an unread file, and the safe replacement.
#include "catalogue/Store.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "catalogue/CatalogueFormat.h"

namespace catalogue {

namespace {

/// Whether anything (a link included) stands at `path`, or may: a name that cannot be looked up
/// (a folder on the way that is closed) counts as there, so that it is never written over unread.
bool IsThere(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace

Loaded Store::Load(platform::IfMissing missing) {
    Loaded loaded;
    m_known = false;
    std::string copyPath;
    const platform::Recovery recovery = platform::RecoverReplacedFile(m_path, &copyPath);
    loaded.restored = recovery == platform::Recovery::Restored;
    if (recovery == platform::Recovery::Failed) {
        loaded.outcome = LoadOutcome::RestoreFailed;
        loaded.copyPath = std::filesystem::absolute(copyPath).lexically_normal().string();
        m_keepUnread = IsThere(m_path);
        return loaded;
    }
    std::optional<std::string> bytes =
        platform::ReadFileBytes(m_path, kCatalogueReadLimit, missing);
    m_keepUnread = !bytes && IsThere(m_path);
    if (m_keepUnread)
        loaded.outcome = LoadOutcome::Unreadable;
    else if (bytes)
        loaded.bytes = std::move(*bytes);
    if (!m_keepUnread)
        Remember(loaded.bytes);
    return loaded;
}

SaveOutcome Store::Save(std::string_view bytes, std::string* why) {
    if (m_keepUnread)
        return SaveOutcome::KeptUnread;
    if (platform::ReplaceFileBytes(m_path, bytes, why) != platform::WriteResult::Ok)
        return SaveOutcome::WriteFailed;
    Remember(bytes);
    return SaveOutcome::Saved;
}

void Store::Remember(std::string_view bytes) {
    m_known = true;
    m_heldSize = bytes.size();
    m_heldDigest = std::hash<std::string_view>{}(bytes);
}

bool Store::Holds(std::string_view bytes) const {
    return m_known && bytes.size() == m_heldSize &&
           std::hash<std::string_view>{}(bytes) == m_heldDigest;
}

SaveOutcome Store::Save(const Rows& rows) {
    if (m_keepUnread)
        return SaveOutcome::KeptUnread;
    return Save(FormatRows(rows));
}

void AppendRows(Rows& rows, std::string_view fileBytes) {
    AppendEntries(rows, EntriesOf(fileBytes));
}

std::vector<EntryView> EntriesOf(std::string_view fileBytes) {
    std::vector<EntryView> entries;
    ForEachEntry(fileBytes, [&](const EntryView& entry) {
        entries.push_back(entry);
        return true;
    });
    return entries;
}

void AppendEntries(Rows& rows, const std::vector<EntryView>& entries) {
    // The file holds the bottom row first: the entries are put below the rows there are from
    // the last one read.
    TestEntry row;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        for (int c = 0; c < kTestFieldCount; ++c)
            FieldText(row, c) = (*entry)[static_cast<std::size_t>(c)];
        rows.Insert(rows.Count(), row);
    }
}

std::string FormatRows(const Rows& rows) {
    // The bottom row first, as FormatCatalogue writes them; sized first, so the bytes are made
    // in one allocation.
    const int n = rows.Count();
    if (n == 0)
        return {};
    std::size_t size = kCatalogueHead.size();
    for (int r = 0; r < n; ++r)
        size += EntrySize(ViewOf(rows.Entry(r)));
    std::string out;
    out.reserve(size);
    out += kCatalogueHead;
    for (int r = n - 1; r >= 0; --r)
        AppendEntry(out, ViewOf(rows.Entry(r)));
    return out;
}

}  // namespace catalogue
