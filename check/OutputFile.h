// What sitequill-check writes for other programs: report files that are replaced whole or not at
// all, and standard output with every write checked.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace check {

/// Why `path` cannot take a report ("" when it can): it must be a regular file, through any
/// links, or not exist yet. The reason is a few words ("is a directory", "is a device"...).
std::string OutputRefusal(const std::filesystem::path& path);

/// A file without a name: bytes written now, read back later. Writes are buffered; the first
/// failure is kept, and every later write is dropped.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    /// Makes the file in `folder`; false with `error` set when it cannot be made there.
    bool Open(const std::filesystem::path& folder, std::string& error);
    void Write(std::string_view bytes);
    /// Writes what is buffered; false when a write has failed.
    bool Flush();
    /// What went wrong first ("" while nothing has).
    const std::string& Error() const { return m_error; }

protected:
    bool Fail(const std::string& what);
    bool WriteAll(std::string_view bytes);
    int m_fd = -1;

private:
    friend class OutputFile;
    std::string m_buffer;
    std::string m_error;
};

/// A report that replaces its target whole: its bytes go into a temporary file in the target's
/// folder (without a name until the end, where the system allows), which is synced, renamed over
/// the target, and the folder synced. A kill at any moment leaves the old target or the whole new
/// one. Destroyed before Commit, it leaves the target as it was.
class OutputFile : public TempFile {
public:
    OutputFile() = default;
    ~OutputFile();

    /// Refuses a target that is not a regular file and makes the temporary file beside it (or
    /// beside the file a link names). false with `error` set, nothing made, when it cannot.
    bool Open(const std::filesystem::path& target, std::string& error);
    /// The file the report replaces, links followed.
    const std::string& Target() const { return m_target; }
    /// Appends the whole of `spool`.
    void Append(TempFile& spool);
    /// Puts the file in place; false with `error` set, the target untouched, when it cannot.
    bool Commit(std::string& error);

private:
    std::string m_target;
    std::string m_named;  ///< the temporary file's name, once it has one
    bool m_unnamed = false;
};

/// Writes `text` to standard output and flushes it. The first failure is said once on standard
/// error; every later write fails too.
bool WriteStdout(std::string_view text);
/// Standard output was closed when the program started (and holds /dev/null): what is written
/// to it is lost, so every write to it fails.
void StdoutWasClosed();
/// Flushes and closes standard output; false when that fails or any earlier write did.
bool CloseStdout();

}  // namespace check
