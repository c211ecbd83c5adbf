// Scratch working directories and whole-file reads and writes, for tests and benchmarks.
#include "tests/support/ScratchDir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sqtest {

namespace fs = std::filesystem;

// The previous working directory is taken in the initializer, before the constructor changes it,
// so that the destructor can go back to it.
ScratchDir::ScratchDir() : m_previous(fs::current_path()) {
    // mkdtemp replaces the trailing six X characters in place and makes the directory, which is
    // why the pattern is a writable std::string passed through data(); on success the buffer holds
    // the new directory's path.
    std::string pattern = (fs::temp_directory_path() / "sitequill-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch directory in " +
                                 fs::temp_directory_path().string());
    m_path = pattern;
    fs::current_path(m_path);
}

ScratchDir::~ScratchDir() {
    // Every call here takes an error_code, so the destructor never throws, and the working
    // directory is left before the directory is deleted.
    std::error_code ec;
    fs::current_path(m_previous, ec);
    // Tests may leave read-only directories behind; make them writable so they can go.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The recursive iterator does not visit the top directory itself, so it is made writable
    // separately.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

// When the file cannot be opened, nothing is inserted and the result is an empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// symlink_status reports a link as a link and does not follow it; keys are full path strings in a
// sorted map, so two snapshots can be compared with ==.
std::map<std::string, std::string> FolderSnapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const fs::file_status st = e.symlink_status();
        std::string& what = entries[e.path().string()];
        if (fs::is_symlink(st))
            what = "-> " + fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(st))
            what = ReadBytes(e.path());
        else
            what = "kind " + std::to_string(static_cast<int>(st.type()));
    }
    return entries;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    // trunc empties an existing file first; the stream is closed before it is checked, so that a
    // failure while flushing the buffered bytes also counts.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace sqtest
