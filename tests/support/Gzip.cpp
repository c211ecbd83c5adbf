// Pages compressed as a server sends them, with zlib.
#include "tests/support/Gzip.h"

#include <zlib.h>

namespace sqtest {

std::string Gzip(const std::string& text) {
    z_stream z{};
    // Window bits 31: a gzip header and trailer around the deflate stream.
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace sqtest
