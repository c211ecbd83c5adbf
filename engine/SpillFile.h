// The temporary file that holds the pages downloaded ahead of their turn which do not fit in the
// memory budget.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace engine {

/// A file in $TMPDIR, unlinked from the start, that holds the pages ahead which do not fit in
/// the memory budget. Made on first need; freed parts are given back to the file system.
class SpillFile {
public:
    /// A piece of a page in the file: its offset and length.
    using Extent = std::pair<off_t, std::size_t>;

    SpillFile() = default;
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    /// Whether the file may take `n` more bytes: it has room, or is still to be made.
    bool MayTake(std::size_t n) const { return !m_tried || (m_fd >= 0 && Room() >= n); }
    /// Bytes the file may still take.
    std::size_t Room() const { return m_cap > m_held ? m_cap - m_held : 0; }

    /// Makes the file, once, to hold at most `budget` bytes and never more than a quarter of
    /// the free space. false when it cannot be made (then or at the first try).
    bool Open(std::size_t budget);
    /// Appends `n` bytes as the next piece of a page. false when the file cannot take them.
    bool Write(const char* data, std::size_t n, std::vector<Extent>& extents);
    /// Appends the pieces, in order, to `into`.
    bool Read(const std::vector<Extent>& extents, std::string& into) const;
    /// Gives the pieces back to the file system and empties `extents`.
    void Free(std::vector<Extent>& extents);

private:
    int m_fd = -1;
    bool m_tried = false;
    off_t m_end = 0;
    std::size_t m_held = 0;
    std::size_t m_cap = 0;
};

}  // namespace engine
