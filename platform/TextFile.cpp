// Text files in text mode, over POSIX file descriptors so that every failure is seen.
#include "platform/TextFile.h"

#include "platform/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace platform {

namespace {

std::optional<std::size_t> g_failAfter;
std::optional<std::size_t> g_readLimit;

}  // namespace

namespace detail {

/// Writes everything, retrying short writes; false on any failure.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t chunk = bytes.size();
        if (g_failAfter) {
            if (*g_failAfter == 0) {
                errno = ENOSPC;
                return false;
            }
            chunk = std::min(chunk, *g_failAfter);
        }
        const ssize_t n = ::write(fd, bytes.data(), chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (g_failAfter)
            *g_failAfter -= static_cast<std::size_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool WriteFailsWithin(std::size_t size) {
    return g_failAfter && *g_failAfter < size;
}

}  // namespace detail

void SetWriteFailureForTesting(std::optional<std::size_t> afterBytes) {
    g_failAfter = afterBytes;
}

void SetReadLimitForTesting(std::optional<std::size_t> limit) {
    g_readLimit = limit;
}

using detail::WriteAll;

std::string FromTextMode(std::string_view bytes) {
    if (const auto eof = bytes.find('\x1a'); eof != std::string_view::npos)
        bytes = bytes.substr(0, eof);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text.push_back(bytes[i]);
    }
    return text;
}

std::string ToTextMode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
}

std::optional<std::string> ReadTextFile(const std::string& name, std::size_t limit) {
    std::optional<std::string> bytes = ReadFileBytes(name, limit);
    if (!bytes)
        return std::nullopt;
    return FromTextMode(*bytes);
}

namespace {

std::string SizeInWords(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& name, std::size_t limit,
                                         IfMissing missing, std::string* why) {
    if (g_readLimit)
        limit = std::min(limit, *g_readLimit);
    const auto fail = [why](std::string reason) -> std::optional<std::string> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    // As the platform's text mode does: opening a missing file for reading creates it. One open
    // with O_CREAT, so a file that appears meanwhile is read rather than refused. O_NONBLOCK, so
    // that a pipe with no writer is refused below instead of waited on.
    const int flags =
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (missing == IfMissing::Create ? O_CREAT : 0);
    const int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat st {};
    std::optional<std::string> bytes;
    std::string reason;
    if (::fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    } else if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        reason = "larger than " + SizeInWords(limit);
    } else {
        bytes = ReadToEnd(fd, limit);  // the file may still grow while it is read
        if (!bytes)
            reason = errno == EFBIG ? "larger than " + SizeInWords(limit) : std::strerror(errno);
    }
    ::close(fd);
    if (!bytes)
        return fail(std::move(reason));
    return bytes;
}

std::optional<std::string> ReadToEnd(int fd, std::size_t limit) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // One byte more than the limit tells a file of exactly the limit from a longer one.
        const std::size_t left = limit - bytes.size();
        const ssize_t n = ::read(fd, buffer, left < sizeof buffer ? left + 1 : sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        if (static_cast<std::size_t>(n) > left) {
            errno = EFBIG;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

WriteResult AppendTextFile(const std::string& name, const std::string& text) {
    // O_NONBLOCK: a pipe without a reader fails the open rather than blocking it, and one with a
    // reader is refused below like every file that is not a regular one.
    const int fd = ::open(name.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return WriteResult::OpenFailed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return WriteResult::OpenFailed;
    }
    const bool written = WriteAll(fd, ToTextMode(text));
    const bool closed = ::close(fd) == 0;
    return written && closed ? WriteResult::Ok : WriteResult::WriteFailed;
}
}  // namespace platform
