// A reused zlib stream for the history's pages.
#include "history/PageCompressor.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace history {

namespace {
// Output is taken in steps of this size, so a page that compresses well holds little.
constexpr std::size_t kStep = 16 * 1024;
}  // namespace

PageCompressor::PageCompressor() : m_stream(std::make_unique<z_stream_s>()) {
    // A smaller hash table than zlib's default (memLevel 5, not 8): about 110 KiB less working
    // memory for a page that comes out under 1% larger.
    m_ready =
        deflateInit2(m_stream.get(), Z_BEST_SPEED, Z_DEFLATED, 15, 5, Z_DEFAULT_STRATEGY) == Z_OK;
}

PageCompressor::~PageCompressor() {
    if (m_ready)
        deflateEnd(m_stream.get());
}

std::string PageCompressor::Compress(std::string_view text) {
    if (!m_ready || deflateReset(m_stream.get()) != Z_OK)
        return {};
    z_stream_s& z = *m_stream;
    // zlib does not write through next_in; its API predates const.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    std::string out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const std::size_t used = out.size();
        out.resize(used + std::max(kStep, used / 4));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = static_cast<uInt>(out.size() - used);
        rc = deflate(&z, Z_FINISH);
        out.resize(out.size() - z.avail_out);
    }
    if (rc != Z_STREAM_END)
        return {};
    out.shrink_to_fit();
    return out;
}

}  // namespace history
