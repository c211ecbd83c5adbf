// What `sitequill-tests import` reads: a list of URLs, one a line, or a sitemap (a URL set or a
// sitemap index), and how a page's URL becomes a test's URL and title.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

/// Reads a source as a stream and calls `onUrl` with each address it names, in order, and
/// whether the source is a sitemap index (the addresses are sitemaps, not pages); `onUrl`
/// returns false to stop. XML (its first character "<", after an optional byte order mark) must
/// be a sitemap: a <urlset> of <url><loc> or a <sitemapindex> of <sitemap><loc>, in the root's
/// namespace (so <image:loc> and the like are not taken). It is read with libxml2's reader,
/// without network access, without loading external DTDs or entities, and without substituting
/// entities: a <loc> that holds an entity reference is refused. Anything else is a list of URLs,
/// one a line; empty lines and lines starting with "#" are skipped, blanks at either end
/// dropped. false with `error` set when the source cannot be read or is not well-formed, and
/// false with `error` empty when `onUrl` stopped.
bool ReadUrlSource(SourceStream& in,
                   const std::function<bool(std::string_view url, bool sitemapIndex)>& onUrl,
                   std::string& error);

/// A page's address as a test keeps it: an http or https URL with a host, where spaces and
/// bytes beyond ASCII after the host are percent-encoded (a request line cannot carry them).
/// nullopt with `error` set for anything else, or for control characters.
std::optional<std::string> PageUrl(std::string_view url, std::string& error);

/// true when `url` names an http or https address.
bool IsWebUrl(std::string_view url);

/// The title a page's test gets: its path and query ("/" for none), percent-decoded when that
/// gives printable UTF-8.
std::string TitleOf(std::string_view url);

}  // namespace check
