// The catalogue file "sq.dat" loaded and saved with its safety rules: a save in place that was cut
// off is put back before the read, the read is bounded, a file that could not be read is never
// overwritten, and every save replaces the file safely.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "catalogue/Rows.h"
#include "platform/TextFile.h"
#include "platform/WorkingFiles.h"

namespace catalogue {

/// The catalogue's file, relative to the working folder.
inline constexpr const char* kCatalogueFile = platform::kCatalogueFile;

enum class LoadOutcome {
    Loaded,         ///< read; a missing file reads as an empty catalogue
    RestoreFailed,  ///< a save in place was cut off and its copy could not be put back: not read
    Unreadable,     ///< the file is there and could not be read (or is over the read limit)
};

struct Loaded {
    LoadOutcome outcome = LoadOutcome::Loaded;
    /// A save in place that was cut off was found and the file put back as it was before it.
    bool restored = false;
    /// RestoreFailed: where the copy of the file's old bytes stands, as an absolute path.
    std::string copyPath;
    /// Loaded: the file's bytes.
    std::string bytes;
};

enum class SaveOutcome {
    Saved,        ///< the file holds the new bytes
    KeptUnread,   ///< not written: the load could not read the file, so it is left as it is
    WriteFailed,  ///< not written: the file is left as it was
};

/// One catalogue file: its load, and saves that keep what its load could not read.
class Store {
public:
    explicit Store(std::string path = kCatalogueFile) : m_path(std::move(path)) {}

    /// Recovers a cut-off save, then reads the file. `missing`: whether a missing file is created
    /// empty (as the window does) or left missing (both read as an empty catalogue).
    Loaded Load(platform::IfMissing missing);

    /// Replaces the file with `bytes` in one step, unless the last Load left it unread.
    /// `why`, when given, receives the reason of a WriteFailed in words.
    SaveOutcome Save(std::string_view bytes, std::string* why = nullptr);
    /// Save of the bytes that these rows give.
    SaveOutcome Save(const Rows& rows);

    /// The last Load found the file but did not read it: saves leave it alone.
    bool KeepsUnreadFile() const { return m_keepUnread; }
    /// The file's name as given.
    const std::string& Path() const { return m_path; }
    /// Whether the file holds these bytes as far as this store knows: they are what its last
    /// Load read or its last Save wrote. False for a file that was not read.
    bool Holds(std::string_view bytes) const;

private:
    void Remember(std::string_view bytes);

    std::string m_path;
    bool m_keepUnread = false;
    /// What the file holds since the last Load or Save: a digest of its bytes, and their size.
    bool m_known = false;
    std::size_t m_heldSize = 0;
    std::size_t m_heldDigest = 0;
};

/// Appends the rows that the bytes of "sq.dat" give, top row first, below the rows there are.
void AppendRows(Rows& rows, std::string_view fileBytes);
/// The entries of the bytes of "sq.dat" as views into them, in the file's order (the bottom
/// row first).
std::vector<EntryView> EntriesOf(std::string_view fileBytes);
/// AppendRows for the entries EntriesOf gave.
void AppendEntries(Rows& rows, const std::vector<EntryView>& entries);

/// The bytes of "sq.dat" for these rows; "" for none.
std::string FormatRows(const Rows& rows);

}  // namespace catalogue
