// The history's page compressor: one stream reused for page after page, each page's bytes in
// zlib's format as the history reads them back.
#include "history/PageCompressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Decompresses with zlib's one-shot uncompress into a buffer of exactly the expected size. A
// result that needs more room makes rc fail instead of growing the buffer, and a shorter one shows
// in length, so both are checked.
std::string Uncompress(const std::string& bytes, std::size_t size) {
    std::string out(size, '\0');
    uLongf length = static_cast<uLongf>(size);
    const int rc =
        uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()));
    EXPECT_EQ(rc, Z_OK);
    EXPECT_EQ(length, size);
    return out;
}

TEST(HistoryPageCompressorTest, EachPageComesBackWholeThroughOneReusedStream) {
    std::mt19937 random(11);
    // Drawn from mt19937 seeded with 11, with each char taking one draw's low byte.
    std::string noise(1u << 20, '\0');  // does not compress: many output steps
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string page = "<html><body>\n";
    for (int i = 0; i < 5000; ++i)
        page += "<p>Line " + std::to_string(i) + " of the page</p>\n";
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"empty", ""},
        {"short", "<p>Add to basket</p>"},
        {"noise", noise},
        {"page", page},
        {"one byte repeated", std::string(2u << 20, '.')},
        {"short again", "<p>Sold out</p>"},
    };
    history::PageCompressor compressor;
    // Two rounds over the same list put every page after every other one, the 2 MiB ones included,
    // so state left in the reused stream by one page would spoil a later one.
    for (int round = 0; round < 2; ++round)
        for (const auto& [what, text] : pages) {
            SCOPED_TRACE(what);
            const std::string bytes = compressor.Compress(text);
            // Even the empty page must give some bytes, because a zlib stream always carries a
            // header and a checksum.
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(Uncompress(bytes, text.size()), text);
        }
    // After all the reuse, 2 MiB of one repeated byte must still shrink below 16 KiB. This shows
    // the stream still compresses, not merely stores.
    EXPECT_LT(compressor.Compress(std::string(2u << 20, '.')).size(), 16u * 1024);
}

}  // namespace
