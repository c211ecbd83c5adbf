// A source's bytes for `sitequill-tests import`, read piece by piece with a size limit: a local
// file, the standard input or a download in memory, gzip uncompressed on the way.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace check {

/// The most bytes a source may hold, after any decompression: far beyond a sitemap (50 MB at
/// most) or a list of a million URLs, so that a runaway file or a compression bomb is stopped.
inline constexpr std::size_t kSourceReadLimit = std::size_t{256} << 20;

/// A source's bytes, read piece by piece: a local file, the standard input, or a download held in
/// memory. Bytes that begin as gzip data does are uncompressed as they are read. At most the
/// limit is given, counted after decompression; the compressed bytes are held to it as well.
class SourceStream {
public:
    /// A local file: a regular file only (a pipe or a device is never read, and never waited on:
    /// it is opened without blocking and looked at before anything is read), not larger than the
    /// limit. nullptr with `error` set otherwise.
    static std::unique_ptr<SourceStream> OpenFile(const std::string& path, std::string& error,
                                                  std::size_t limit = kSourceReadLimit);
    /// An open descriptor the caller keeps (the standard input), read until its end.
    static std::unique_ptr<SourceStream> FromDescriptor(int fd,
                                                        std::size_t limit = kSourceReadLimit);
    /// Bytes already in memory.
    static std::unique_ptr<SourceStream> FromBytes(std::string bytes,
                                                   std::size_t limit = kSourceReadLimit);
    ~SourceStream();
    SourceStream(const SourceStream&) = delete;
    SourceStream& operator=(const SourceStream&) = delete;

    /// Up to `size` bytes into `buffer`: their number, 0 at the end, -1 with Error() set when the
    /// source cannot be read, is not valid gzip data, or goes past the limit.
    long Read(char* buffer, std::size_t size);
    const std::string& Error() const { return m_error; }

private:
    SourceStream(int fd, bool owned, std::string bytes, std::size_t limit);
    long ReadRaw(char* buffer, std::size_t size);
    long Inflate(char* buffer, std::size_t size);

    int m_fd;
    bool m_owned;
    std::string m_bytes;  ///< a source in memory, and the bytes read ahead to tell gzip
    std::size_t m_offset = 0;
    std::size_t m_limit;
    std::size_t m_raw = 0;    ///< bytes read from the source
    std::size_t m_given = 0;  ///< bytes given, after decompression
    std::string m_error;
    struct Gzip;
    std::unique_ptr<Gzip> m_gzip;  ///< set when the bytes are gzip data
    bool m_started = false;
};

}  // namespace check
