// A source's bytes read piece by piece, from a regular file, a descriptor or memory, gzip
// uncompressed on the way and everything held to a size limit.
#include "check/SourceStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace check {

namespace {

// Gives whole mebibytes in MiB and anything else in bytes: 268435456 gives "256 MiB", 1000 gives
// "1000 bytes", and 0 gives "0 bytes" rather than "0 MiB".
std::string SizeInWords(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    return bytes % kMiB == 0 && bytes > 0 ? std::to_string(bytes / kMiB) + " MiB"
                                          : std::to_string(bytes) + " bytes";
}

}  // namespace

// Holds zlib's state and the compressed input for one stream. ReadRaw fills `input`, so the
// compressed bytes count toward m_raw and the limit. memberEnded is set on Z_STREAM_END and
// cleared when more input follows. inputEnded latches once ReadRaw has returned 0.
struct SourceStream::Gzip {
    z_stream z{};
    bool initialised = false;
    bool memberEnded = false;  ///< one gzip member ended; another may follow
    bool inputEnded = false;
    char input[65536];
    // inflateEnd runs only after inflateInit2 has succeeded, which Read marks by setting
    // `initialised`.
    ~Gzip() {
        if (initialised)
            inflateEnd(&z);
    }
};

SourceStream::SourceStream(int fd, bool owned, std::string bytes, std::size_t limit)
    : m_fd(fd), m_owned(owned), m_bytes(std::move(bytes)), m_limit(limit) {}

// Only a descriptor that OpenFile opened is closed here; one given to FromDescriptor stays open
// for its caller.
SourceStream::~SourceStream() {
    if (m_owned && m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<SourceStream> SourceStream::OpenFile(const std::string& path, std::string& error,
                                                     std::size_t limit) {
    // O_NONBLOCK: a FIFO without a writer, or a device, must not hold the open up; nothing is
    // read before fstat has shown a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // `error` must be empty on entry, because the check below takes any text in it as a refusal.
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // The size test refuses a file early. ReadRaw still counts every byte it reads, so a file that
    // grows after fstat is stopped as well.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        error = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        error = "a folder, not a file";
    else if (!S_ISREG(st.st_mode))
        error = "not a regular file";
    else if (static_cast<std::uintmax_t>(st.st_size) > limit)
        error = "larger than " + SizeInWords(limit);
    if (!error.empty()) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SourceStream>(new SourceStream(fd, true, {}, limit));
}

std::unique_ptr<SourceStream> SourceStream::FromDescriptor(int fd, std::size_t limit) {
    return std::unique_ptr<SourceStream>(new SourceStream(fd, false, {}, limit));
}

std::unique_ptr<SourceStream> SourceStream::FromBytes(std::string bytes, std::size_t limit) {
    return std::unique_ptr<SourceStream>(new SourceStream(-1, false, std::move(bytes), limit));
}

long SourceStream::ReadRaw(char* buffer, std::size_t size) {
    // Memory is served first: either a FromBytes source or the two bytes Read looked ahead at.
    if (m_offset < m_bytes.size()) {
        const std::size_t n = std::min(size, m_bytes.size() - m_offset);
        std::memcpy(buffer, m_bytes.data() + m_offset, n);
        m_offset += n;
        // A FromBytes source keeps its bytes and leaves m_offset at their end, so every later call
        // returns 0.
        if (m_offset == m_bytes.size() && m_fd >= 0) {
            m_bytes = std::string();  // the bytes read ahead are given; the rest comes from m_fd
            m_offset = 0;
        }
        return static_cast<long>(n);
    }
    if (m_fd < 0)
        return 0;
    ssize_t n;
    // A read interrupted by a signal is retried rather than reported.
    do {
        n = ::read(m_fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        m_error = std::strerror(errno);
        return -1;
    }
    // Only descriptor bytes are counted here, including the read-ahead ones; a memory source is
    // held to the limit in Read.
    m_raw += static_cast<std::size_t>(n);
    if (m_raw > m_limit) {
        m_error = "larger than " + SizeInWords(m_limit);
        return -1;
    }
    return static_cast<long>(n);
}

long SourceStream::Inflate(char* buffer, std::size_t size) {
    Gzip& g = *m_gzip;
    for (;;) {
        // The buffer is refilled only once zlib has taken all of it. After the end of input, an
        // empty buffer stays empty.
        if (g.z.avail_in == 0 && !g.inputEnded) {
            const long n = ReadRaw(g.input, sizeof g.input);
            if (n < 0)
                return -1;
            g.inputEnded = n == 0;
            g.z.next_in = reinterpret_cast<Bytef*>(g.input);
            g.z.avail_in = static_cast<uInt>(n);
        }
        // After one member's end, any further input starts a new member; with none left this is
        // the end of the data.
        if (g.memberEnded) {
            if (g.z.avail_in == 0 && g.inputEnded)
                return 0;
            if (g.z.avail_in == 0)
                continue;
            // Another gzip member follows (as `cat a.gz b.gz` makes); anything else is refused
            // by inflate as a bad header.
            inflateReset(&g.z);
            g.memberEnded = false;
        }
        g.z.next_out = reinterpret_cast<Bytef*>(buffer);
        // avail_out is a uInt, so a request is capped at 1 GiB; `produced` uses the same cap to
        // know how much was written.
        g.z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        const int rc = inflate(&g.z, Z_NO_FLUSH);
        const std::size_t produced = std::min<std::size_t>(size, 1u << 30) - g.z.avail_out;
        if (rc == Z_STREAM_END) {
            g.memberEnded = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            m_error = std::string("not valid gzip-compressed data (") +
                      (g.z.msg ? g.z.msg : "zlib error " + std::to_string(rc)) + ")";
            return -1;
        }
        if (produced > 0)
            return static_cast<long>(produced);
        // No output, no input left and no member end mean the compressed data was cut short.
        if (!g.memberEnded && g.inputEnded && g.z.avail_in == 0) {
            m_error = "the gzip-compressed data ends too early";
            return -1;
        }
    }
}

long SourceStream::Read(char* buffer, std::size_t size) {
    if (!m_error.empty())
        return -1;
    // The first call alone sniffs the format. Reads from a descriptor may come one byte at a time,
    // hence the loop.
    if (!m_started) {
        m_started = true;
        // Two bytes tell gzip data; they are read ahead and given again.
        while (m_fd >= 0 && m_bytes.size() < 2) {
            char ahead[2];
            const long n = ReadRaw(ahead, 2 - m_bytes.size());
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            m_bytes.append(ahead, static_cast<std::size_t>(n));
        }
        // ReadRaw does not count memory bytes, so an oversized FromBytes source is refused here,
        // before anything is given.
        if (m_fd < 0 && m_bytes.size() > m_limit) {
            m_error = "larger than " + SizeInWords(m_limit);
            return -1;
        }
        if (m_bytes.starts_with("\x1F\x8B")) {
            m_gzip = std::make_unique<Gzip>();
            // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer.
            if (inflateInit2(&m_gzip->z, 16 + MAX_WBITS) != Z_OK) {
                m_error = "zlib cannot be started";
                return -1;
            }
            m_gzip->initialised = true;
        }
    }
    const long n = m_gzip ? Inflate(buffer, size) : ReadRaw(buffer, size);
    if (n > 0) {
        m_given += static_cast<std::size_t>(n);
        // Counts the bytes after decompression, so a small gzip input that expands past the limit
        // fails here. Since m_error is then set, every later call returns -1 at once.
        if (m_given > m_limit) {
            m_error = "larger than " + SizeInWords(m_limit) + (m_gzip ? " uncompressed" : "");
            return -1;
        }
    }
    return n;
}

}  // namespace check
