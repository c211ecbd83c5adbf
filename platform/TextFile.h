// Text files in the platform's text mode: each LF is stored as CR LF; on reading CR LF becomes LF
// and the byte 0x1A ends the input. Every call opens, works and closes; nothing is locked.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// What a read does with a file that does not exist.
enum class IfMissing {
    Create,  ///< creates it empty and reads it as "", as the platform's text mode does
    Fail,    ///< fails, creating nothing
};

/// The whole text of a file, translated. nullopt when the file can be neither opened nor
/// created, is not a regular file (a pipe, a device, a directory: never waited on), holds more
/// than `limit` bytes, or cannot be read (no read permission, a read error).
std::optional<std::string> ReadTextFile(const std::string& name, std::size_t limit);
/// As ReadTextFile, but the bytes as stored, untranslated. `why`, when given, receives the
/// reason of a failure in words ("not a regular file", "larger than 16 MiB", the system's).
std::optional<std::string> ReadFileBytes(const std::string& name, std::size_t limit,
                                         IfMissing missing = IfMissing::Create,
                                         std::string* why = nullptr);
/// Everything an open file descriptor has left to read, up to `limit` bytes; nullopt on a read
/// error, or with errno EFBIG when there is more. The descriptor stays open.
std::optional<std::string> ReadToEnd(int fd, std::size_t limit);

/// For tests: every read limit is at most this many bytes (nullopt: the limits as given).
void SetReadLimitForTesting(std::optional<std::size_t> limit);

/// Translates text-mode bytes as ReadTextFile does: CR LF to LF, everything from 0x1A dropped.
std::string FromTextMode(std::string_view bytes);
/// Each LF as CR LF.
std::string ToTextMode(std::string_view text);

enum class WriteResult { Ok, OpenFailed, WriteFailed };

/// Appends text at the end of a file, creating it when missing, never truncating. OpenFailed,
/// with nothing written, when the file is not a regular file (a pipe is never waited on).
/// Every write and the close are checked.
WriteResult AppendTextFile(const std::string& name, const std::string& text);

/// Replaces a file's contents as one step: the bytes go to a temporary file in the same
/// directory (".NAME.XXXXXX"), which then takes the file's place, so a failure at any point
/// leaves the old file as it was. A symbolic link is kept and the file it points to replaced; the
/// old file's permissions are kept.
///
/// A file that has other hard links, or belongs to another user, or lies in a directory that
/// lets no new file take its place, is written in place instead, so that its links and owner
/// stay: first a whole copy of the old bytes is written and synced beside it (".NAME.before-save",
/// made under a temporary name and then renamed, so it is whole whenever it exists), then the
/// new bytes over the old, cut to length and synced, then the copy is removed. A write that
/// fails part way puts the old bytes back from the copy at once; a process killed part way leaves
/// the copy for RecoverReplacedFile. Where no copy can be made at all (a directory that lets no
/// file be created), the file is written in place without one.
///
/// OpenFailed, with nothing touched, when the file exists but is not a regular file or may not be
/// written (a read-only file stays as it is, as opening it for writing would refuse), when the
/// links cannot be followed, or when the space for the new bytes (or the copy) is lacking.
/// `why`, when given, receives the reason of a failure in words ("not a regular file", the
/// system's).
WriteResult ReplaceFileBytes(const std::string& name, std::string_view bytes,
                             std::string* why = nullptr);

/// What RecoverReplacedFile found.
enum class Recovery {
    Nothing,   ///< no save of the file was cut off
    Restored,  ///< a save in place was cut off: the file holds the old bytes again
    Failed,    ///< a save in place was cut off and its copy could not be put back
};

/// Tidies up after a ReplaceFileBytes of `name` that was cut off (the process killed): removes
/// its temporary files, and when the copy of a save in place is there, writes the copy's bytes
/// back into the file (in place, so links and owner stay) and removes it. `copyPath`, when given,
/// receives the copy's path. Safe to run again after it is cut off itself.
Recovery RecoverReplacedFile(const std::string& name, std::string* copyPath = nullptr);

/// Reads a file that a ReplaceFileBytes of another process may be writing meanwhile, or whose
/// save in place was cut off, as ReadFileBytes with IfMissing::Fail does: where the copy of a
/// save in place is there, its bytes (the whole file as it was) rather than the file's; a file
/// that changed while it was read is read again.
std::optional<std::string> ReadSavedFileBytes(const std::string& name, std::size_t limit,
                                              std::string* why = nullptr);

/// The steps of a save in place and of its recovery, at which a test can stop it as a kill would.
enum class ReplaceStep {
    CopyPartWritten,     ///< half the old bytes in the copy's temporary file
    CopyWritten,         ///< the copy whole and synced under its temporary name
    CopyInPlace,         ///< the copy under its own name; the file not touched yet
    FilePartWritten,     ///< half the new bytes written over the old
    FileWritten,         ///< all new bytes written, the file not cut to length yet
    FileSynced,          ///< the file cut and synced; the copy not removed yet
    RestorePartWritten,  ///< (recovery) half the copy's bytes written back
};

/// For tests: ReplaceFileBytes and RecoverReplacedFile return WriteFailed (Failed) right after
/// this step, leaving every file as a kill at that moment would (nullopt: never stop).
void SetReplaceStopForTesting(std::optional<ReplaceStep> step);

/// For tests: from the moment this many more bytes have been written, every file write fails as
/// on a full disk, until this is called again (nullopt: never fail). Covers AppendTextFile and
/// ReplaceFileBytes; an in-place write that needs more than this is refused before it starts, as
/// its reservation of space would be.
void SetWriteFailureForTesting(std::optional<std::size_t> afterBytes);

}  // namespace platform
