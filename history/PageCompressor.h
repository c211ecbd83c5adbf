// Compresses the pages the history keeps with one zlib stream that lives as long as its owner:
// a run that keeps thousands of pages sets up zlib's working memory once, not once a page, and
// its output grows only to the compressed size.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace history {

class PageCompressor {
public:
    PageCompressor();
    ~PageCompressor();
    PageCompressor(const PageCompressor&) = delete;
    PageCompressor& operator=(const PageCompressor&) = delete;

    /// `text` in zlib's format, as the history's pages are stored; empty when zlib fails.
    std::string Compress(std::string_view text);

private:
    std::unique_ptr<z_stream_s> m_stream;
    bool m_ready = false;  ///< deflateInit succeeded
};

}  // namespace history
