// The temporary file of pages ahead: unlinked from the start, written at its end, read back in
// pieces, and given back to the file system piece by piece.
#include "engine/SpillFile.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace engine {

SpillFile::~SpillFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SpillFile::Open(std::size_t budget) {
    if (m_tried)
        return m_fd >= 0;
    m_tried = true;
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir)
        dir = "/tmp";
    m_fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600);
    if (m_fd < 0) {
        // File systems without O_TMPFILE: a named file, unlinked at once.
        std::string name = std::string(dir) + "/sitequill-XXXXXX";
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0)
            ::unlink(name.c_str());
    }
    if (m_fd < 0)
        return false;
    // Never more than a quarter of the free space, so a run cannot fill the disk.
    struct statvfs fs {};
    m_cap = budget;
    if (::fstatvfs(m_fd, &fs) == 0)
        m_cap =
            std::min<std::size_t>(budget, static_cast<std::size_t>(fs.f_bavail) * fs.f_frsize / 4);
    return true;
}

bool SpillFile::Write(const char* data, std::size_t n, std::vector<Extent>& extents) {
    if (m_fd < 0 || n > Room())
        return false;
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(m_fd, data + done, n - done, m_end + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;  // a full disk: the caller drops the page
        done += static_cast<std::size_t>(w);
    }
    if (!extents.empty() &&
        extents.back().first + static_cast<off_t>(extents.back().second) == m_end)
        extents.back().second += n;
    else
        extents.emplace_back(m_end, n);
    m_end += static_cast<off_t>(n);
    m_held += n;
    return true;
}

bool SpillFile::Read(const std::vector<Extent>& extents, std::string& into) const {
    std::size_t total = 0;
    for (const Extent& e : extents)
        total += e.second;
    std::size_t at = into.size();
    into.resize(at + total);
    for (const Extent& e : extents) {
        for (std::size_t done = 0; done < e.second;) {
            const ssize_t r = ::pread(m_fd, into.data() + at, e.second - done,
                                      e.first + static_cast<off_t>(done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            done += static_cast<std::size_t>(r);
            at += static_cast<std::size_t>(r);
        }
    }
    return true;
}

void SpillFile::Free(std::vector<Extent>& extents) {
    for (const Extent& e : extents) {
        ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, e.first,
                    static_cast<off_t>(e.second));
        m_held -= std::min(m_held, e.second);
    }
    extents.clear();
    extents.shrink_to_fit();
}

}  // namespace engine
