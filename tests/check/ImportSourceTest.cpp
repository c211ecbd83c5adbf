// The import's sources read as streams: gzip uncompressed on the way and held to the size limit,
// local files only when regular, and sitemaps read node by node without entities.
#include "check/ImportSource.h"
#include "check/SkippedMarkup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "tests/support/Gzip.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using check::SourceStream;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The sitequill-tests program, run as a child process by the import command tests below; its error
// lines begin "sitequill-tests: ".
constexpr const char* kProgram = SITEQUILL_TESTS_PROGRAM;
// The opening tag of a sitemap, in the namespace it declares; kIndex shares it, and tests append
// raw text after either, so nothing that follows is escaped.
constexpr const char* kUrlset = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
constexpr const char* kIndex =
    "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";

std::string Urlset(const std::vector<std::string>& urls) {
    std::string xml = kUrlset;
    for (const std::string& url : urls)
        xml += "<url><loc>" + url + "</loc></url>";
    return xml + "</urlset>";
}

// Builds a sitemap index the same way, one unescaped sitemap element per name.
std::string Index(const std::vector<std::string>& sitemaps) {
    std::string xml = kIndex;
    for (const std::string& sitemap : sitemaps)
        xml += "<sitemap><loc>" + sitemap + "</loc></sitemap>";
    return xml + "</sitemapindex>";
}

/// What a source in memory names: its addresses, or "error: ..." as the only entry.
std::vector<std::string> Read(const std::string& bytes, std::size_t limit = 1 << 20) {
    // The default limit of 1 << 20 bytes is the 1 MiB that the error texts name.
    const auto in = SourceStream::FromBytes(bytes, limit);
    std::vector<std::string> urls;
    std::string error;
    // The callback gets each address in document order, with index true for names taken from a
    // sitemap index, and returns true so reading goes on; when ReadUrlSource fails, whatever was
    // collected is dropped and the error becomes the only entry.
    if (!check::ReadUrlSource(
            *in,
            [&](std::string_view url, bool index) {
                // The "index " prefix lets an expected list tell a sitemap named by an index from
                // an address.
                urls.push_back((index ? "index " : "") + std::string(url));
                return true;
            },
            error))
        return {"error: " + error};
    return urls;
}

TEST(ImportSourceTest, GzipIsUncompressedAndTheLimitCountsTheUncompressedBytes) {
    const std::string list = "https://a.example/1\nhttps://a.example/2\n";
    // One "x", 2^20 - 2 newlines and one "y" make 1 + 1,048,574 + 1 = 1,048,576 bytes, exactly at
    // the 1 MiB limit, so reading must succeed and give just the two addresses, the blank lines
    // between them adding nothing.
    const std::string limitText = "x" + std::string((1 << 20) - 2, '\n') + "y";  // exactly 1 MiB
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> expected;
    } const cases[] = {
        {"a list", Gzip(list), {"https://a.example/1", "https://a.example/2"}},
        {"a sitemap",
         Gzip("\xEF\xBB\xBF" + Urlset({"https://a.example/x"})),
         {"https://a.example/x"}},
        {"an index", Gzip(Index({"one.xml.gz"})), {"index one.xml.gz"}},
        {"two members, as cat a.gz b.gz makes",
         Gzip("https://a.example/1\n") + Gzip(list),
         {"https://a.example/1", "https://a.example/1", "https://a.example/2"}},
        {"exactly the limit, uncompressed", Gzip(limitText), {"x", "y"}},
        {"a bomb",
         Gzip(std::string((1 << 20) + 1, '\n')),
         {"error: larger than 1 MiB uncompressed"}},
        {"many members that together pass the limit",
         [] {
             // Twenty members of 60,000 spaces come to 1,200,000 uncompressed bytes, past
             // 1,048,576 though no single member is, so the limit must be counted across members
             // rather than per member.
             std::string bytes;
             for (int i = 0; i < 20; ++i)
                 bytes += Gzip(std::string(60000, ' '));
             return bytes;
         }(),
         {"error: larger than 1 MiB uncompressed"}},
        {"plain bytes past the limit",
         std::string((1 << 20) + 1, '\n'),
         {"error: larger than 1 MiB"}},
        {"cut short", Gzip(list).substr(0, 20), {"error: the gzip-compressed data ends too early"}},
        {"garbage after the magic bytes",
         std::string("\x1F\x8B\x07\x00garbage-garbage", 19),
         {"error: not valid gzip-compressed data ("}},
        {"garbage after a member",
         Gzip(list) + "trailing",
         {"error: not valid gzip-compressed data (incorrect header check)"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = Read(c.bytes);
        // Errors are matched by prefix only, so the text after "(" in the gzip cases may be
        // anything; a result that is not exactly one entry stops the case first.
        if (c.expected.size() == 1 && c.expected[0].starts_with("error: ")) {
            ASSERT_EQ(got.size(), 1u) << c.what;
            EXPECT_THAT(got[0], ::testing::StartsWith(c.expected[0])) << c.what;
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
    }
}

// Beyond the refusals, the last read shows that only the first loc of a url is taken, an empty loc
// adds nothing, and a loc in another namespace is ignored, while references, CDATA and surrounding
// white space are decoded or trimmed.
TEST(ImportSourceTest, SitemapsAreReadWithoutSubstitutingEntities) {
    ScratchDir dir;
    // A local file that the external entity points at; the case passes only if the reference is
    // refused rather than the file's contents being read as an address.
    WriteBytes("secret.txt", "https://secret.example/");
    struct Case {
        const char* what;
        std::string xml;
        const char* error;
    } const cases[] = {
        {"an internal entity in a <loc>",
         "<!DOCTYPE urlset [<!ENTITY host \"https://a.example\">]>" + std::string(kUrlset) +
             "<url><loc>&host;/x</loc></url></urlset>",
         "reference to the entity 'host'"},
        {"an external entity (XXE)",
         "<!DOCTYPE urlset [<!ENTITY xxe SYSTEM \"file://" + fs::absolute("secret.txt").string() +
             "\">]>" + kUrlset + "<url><loc>&xxe;</loc></url></urlset>",
         "reference to the entity 'xxe'"},
        {"a billion laughs",
         "<!DOCTYPE urlset [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
         "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f "
         "\"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
         "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h "
         "\"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
         "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>" +
             std::string(kUrlset) + "<url><loc>https://a.example/&i;</loc></url></urlset>",
         "entity"},
        {"an entity that is not declared", Urlset({"https://a.example/&nope;"}), "not well-formed"},
        {"another root", "<rss><channel/></rss>", "its root element is <rss>"},
        {"cut short", Urlset({"https://a.example/x"}).substr(0, 60), "not well-formed XML"},
        {"nothing but a declaration", "<?xml version=\"1.0\"?>", "not well-formed XML"},
        {"markup inside a <loc>", Urlset({"https://a.example/<b>x</b>y"}),
         "a <loc> holds the element <b> (line 1), but an address is text only"},
    };
    // The nested entities in the third case would expand to 10^9 characters (ten references per
    // level over nine levels), so each read is timed and must finish within 10 seconds as well as
    // end in an error.
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> got = Read(c.xml);
        ASSERT_FALSE(got.empty()) << c.what;
        EXPECT_THAT(got.back(), HasSubstr(c.error)) << c.what;
        EXPECT_THAT(got.back(), ::testing::StartsWith("error: ")) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what;
    }
    // What a <loc> may hold: markup decoded, CDATA, character references, white space around.
    EXPECT_EQ(Read(std::string(kUrlset) +
                   "<url><lastmod>&amp;</lastmod><loc>\n https://a.example/?a=1&amp;b=&#x32; "
                   "</loc><loc>https://second.example/</loc></url>"
                   "<url><loc/></url><url><loc><![CDATA[https://a.example/<c>]]></loc></url>"
                   "<x:url xmlns:x=\"other\"><x:loc>https://other.example/</x:loc></x:url>"
                   "</urlset>"),
              (std::vector<std::string>{"https://a.example/?a=1&b=2", "https://a.example/<c>"}));
}

// The existing comment gives the parser's per-node cap; each case checks that the skipped node
// neither trips that cap nor hides the address after it.
TEST(ImportSourceTest, CommentsAndInstructionsOfAnySizeAreSkippedAndTheRestReadAsItWas) {
    // Longer than the parser takes of one comment or instruction (10,000,000 bytes): the length
    // is the point of the test.
    // NOLINTNEXTLINE(bugprone-string-constructor)
    const std::string big(11'000'000, 'c');
    // One address placed after the long markup; getting it back proves reading resumed past it.
    const std::string loc = "<url><loc>https://a.example/x</loc></url>";
    const struct {
        const char* what;
        std::string xml;
        std::vector<std::string> expected;
    } cases[] = {
        {"a long comment",
         kUrlset + ("<!--" + big + "-->") + loc + "</urlset>",
         {"https://a.example/x"}},
        {"a long instruction",
         kUrlset + ("<?pi " + big + "?>") + loc + "</urlset>",
         {"https://a.example/x"}},
        {"a long text in another element",
         kUrlset + std::string("<x:e xmlns:x=\"o\">") + big + "</x:e>" + loc + "</urlset>",
         {"https://a.example/x"}},
        {"before and after the root, with the declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--" + big + "--><?a " + big + "?>" +
             Urlset({"https://a.example/x"}) + "<!--" + big + "-->",
         {"https://a.example/x"}},
        {"inside a <loc>, and markup in CDATA kept",
         kUrlset + std::string("<url><loc>https://a.example/<!-- c -->y<?pi x?>z</loc></url>"
                               "<url><loc><![CDATA[https://a.example/<!--c--><?p?>]]></loc></url>"
                               "</urlset>"),
         {"https://a.example/yz", "https://a.example/<!--c--><?p?>"}},
        {"a line number after long comments of many lines",
         kUrlset + ("<!--" + std::string(3, '\n') + big + "-->\n") + "<url><loc>x</lo></url>",
         {"error: not well-formed XML (line 5)"}},
        {"a comment left open", kUrlset + ("<!--" + big), {"error: not well-formed XML"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> got = Read(c.xml, 64 << 20);
        if (c.expected.size() == 1 && c.expected[0].starts_with("error: ")) {
            ASSERT_EQ(got.size(), 1u) << c.what;
            EXPECT_THAT(got[0], ::testing::StartsWith(c.expected[0])) << c.what;
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
    }
}

// Feed appends to out what it keeps of each piece and End flushes the rest; as the cases show,
// texts outside a loc are dropped and comments emptied but their newlines kept, so the parser
// still reports the lines of the input.
TEST(ImportSourceTest, SkippedMarkupEmptiesWhatIsNotReadInPiecesOfAnySize) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        // Comments and instructions anywhere, texts in the root but out of a <loc>.
        {"<a>x<!-- y\nz -->w\n</a>", "<a><!--\n-->\n</a>"},
        {"<?xml version=\"1.0\"?>\n<a/>", "<?xml version=\"1.0\"?>\n<a/>"},
        {"<?xml-stylesheet href=\"s\"?><a/>", "<!----><a/>"},
        {"<?php echo 1 ?><a/>", "<!----><a/>"},
        {"<u><loc>http://a/?x&amp;y</loc><l>text</l><x:loc a='>'>b</x:loc></u>",
         "<u><loc>http://a/?x&amp;y</loc><l></l><x:loc a='>'>b</x:loc></u>"},
        {"<u><loc/>no<loc a=\"/>\" >yes</loc></u>", "<u><loc/><loc a=\"/>\" >yes</loc></u>"},
        {"<a><loc><![CDATA[<!-- kept --> ]]]></loc><![CDATA[\ngone]]></a>",
         "<a><loc><![CDATA[<!-- kept --> ]]]></loc><!--\n--></a>"},
        {"<!DOCTYPE a [<!ENTITY e \"<a>v</a>\"><!-- c -->]><a>&e;<b>x</b></a>",
         "<!DOCTYPE a [<!ENTITY e \"<a>v</a>\"><!-- c -->]><a><b></b></a>"},
        {"<!----><a/><!-- -- - --->", "<!----><a/><!---->"},
        {"<<!--x-->a", "<<!--x-->"},  // a tag of no name, passed on for the parser to refuse
        {"text <a/> after", "text <a/> after"},  // out of the root, for the parser to refuse
        {"<a/><!-- open", "<a/><!--"},
        {"<a><![CDATA[open", "<a><![CDATA["},
        {"<a/><!-", "<a/><!-"},
    };
    // Each case is fed in pieces of 1, 2, 3 bytes and whole, so a marker split across Feed calls,
    // such as "<!-" over two pieces, must give the same output as when fed at once.
    for (const auto& c : cases)
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.in.size()}) {
            // A fresh object for each piece size, since it carries state from one Feed call to the
            // next.
            check::SkippedMarkup skipped;
            std::string out;
            for (std::size_t at = 0; at < c.in.size(); at += piece)
                skipped.Feed(std::string_view(c.in).substr(at, piece), out);
            // Constructs left open at the end stay as they stand, as "<a/><!-- open" ending as
            // "<a/><!--", leaving the parser to refuse them.
            skipped.End(out);
            EXPECT_EQ(out, c.out) << c.in << " in pieces of " << piece;
        }
}

// A title is the path and query with the fragment dropped, or "/" when there is no path;
// "caf%C3%A9?p=2#top" gives "/café?p=2", while a path whose decoded form holds any of the marked
// characters stays percent-encoded as a whole.
TEST(ImportSourceTest, ATitleIsDecodedOnlyWhenNoCharacterInItIsControlOrInvisible) {
    const struct {
        const char* url;
        const char* title;
    } cases[] = {
        {"https://a.example/caf%C3%A9?p=2#top", "/café?p=2"},
        {"https://a.example", "/"},
        {"https://a.example/a%0Ab", "/a%0Ab"},                        // a line break
        {"https://a.example/a%C2%85b", "/a%C2%85b"},                  // a C1 control
        {"https://a.example/gpj.%E2%80%AEexe", "/gpj.%E2%80%AEexe"},  // right-to-left override
        {"https://a.example/a%E2%81%A6b", "/a%E2%81%A6b"},            // left-to-right isolate
        {"https://a.example/a%E2%80%8Fb", "/a%E2%80%8Fb"},            // right-to-left mark
        {"https://a.example/a%E2%80%8Bb", "/a%E2%80%8Bb"},            // zero-width space
        {"https://a.example/a%EF%BB%BFb", "/a%EF%BB%BFb"},            // byte order mark
        {"https://a.example/a%FFb", "/a%FFb"},                        // not UTF-8
        {"https://a.example/%D7%A9%D7%9C%D7%95%D7%9D", "/שלום"},      // right-to-left text itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(check::TitleOf(c.url), c.title) << c.url;
}

// Each refusal must come within 5 seconds: opening a fifo with no writer for reading would block,
// and /dev/zero never ends, so either would show as a timeout here.
TEST(ImportSourceTest, LocalFilesMustBeRegularAndAreNeverWaitedOn) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    fs::create_directory("folder");
    // 2 << 20 newlines, twice the 1 MiB limit passed to OpenFile.
    WriteBytes("big.txt", std::string(2 << 20, '\n'));
    struct Case {
        std::string path;
        const char* error;
    } const cases[] = {
        {"pipe", "not a regular file"},      {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"}, {"folder", "a folder, not a file"},
        {"big.txt", "larger than 1 MiB"},    {"missing", "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SourceStream::OpenFile(c.path, error, 1 << 20), nullptr) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.path;
    }
}

// Each test gets its own scratch folder, so the sq.dat that import writes starts out absent.
class ImportCommandTest : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(ImportCommandTest, GzipSitemapsAndIndexesOfThemAreImported) {
    HttpServer server;
    // Served as a gzip file with no content encoding, so the client receives compressed bytes and
    // the reader must recognise them itself.
    server.Server().Get("/remote.xml.gz", [](const httplib::Request&, httplib::Response& res) {
        // Sent as a file, not as an encoding: the bytes arrive compressed.
        res.set_content(Gzip(Urlset({"https://example.com/remote"})), "application/gzip");
    });
    server.Start();
    WriteBytes("one.xml.gz", Gzip(Urlset({"https://example.com/one"})));
    // Named without .gz, so gzip is recognised from the content, not the file name.
    WriteBytes("two.xml", Gzip(Urlset({"https://example.com/two"})));  // told by its bytes
    WriteBytes("index.xml.gz",
               Gzip(Index({"one.xml.gz", "two.xml", server.Url("/remote.xml.gz")})));
    // The three sitemaps are added in index order, and each title is derived from the address
    // path, as checked below.
    const ProcessResult r = RunProcess({kProgram, "import", "index.xml.gz"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("3 added, 0 replaced, 0 kept\n"));
    std::vector<std::string> titles;
    for (const TestEntry& row : catalogue::ParseCatalogue(ReadBytes("sq.dat")))
        titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"/one", "/two", "/remote"}));

    // From the standard input, too.
    const ProcessResult piped =
        RunProcess({"/bin/sh", "-c", std::string(kProgram) + " import - < one.xml.gz"});
    // The second import finds /one already in sq.dat and reports it as kept.
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_THAT(piped.out, HasSubstr("kept  /one"));
}

TEST_F(ImportCommandTest, AnIndexNamingAPipeADeviceOrABombIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo("pipe.xml", 0600), 0);
    WriteBytes("good.xml", Urlset({"https://example.com/good"}));
    // 300 gzip members of 1 MiB each: 300 MiB uncompressed from a file of a few hundred KiB.
    const std::string member = Gzip(std::string(1 << 20, ' '));
    std::string bomb;
    for (int i = 0; i < 300; ++i)
        bomb += member;
    WriteBytes("bomb.xml.gz", bomb);
    struct Case {
        std::string sitemap;
        std::string error;
    } const cases[] = {
        {"pipe.xml", "cannot read " + fs::absolute("pipe.xml").string() + ": not a regular file"},
        {"/dev/zero", "cannot read /dev/zero: not a regular file"},
        {"file:///dev/zero", "cannot read /dev/zero: not a regular file"},
        {"bomb.xml.gz",
         fs::absolute("bomb.xml.gz").string() + ": larger than 256 MiB uncompressed"},
    };
    // Each round rewrites the index with a good sitemap before the bad one; the import must fail
    // with status 2 and write no sq.dat, so the good sitemap's address is not saved either.
    for (const Case& c : cases) {
        WriteBytes("index.xml", Index({"good.xml", c.sitemap}));
        const auto start = std::chrono::steady_clock::now();
        // Process with Wait(120) rather than RunProcess, so a child that hangs still ends after a
        // bounded wait.
        Process p({kProgram, "import", "index.xml"});
        const ProcessResult r = p.Wait(120);
        // A pipe or a device is never read; the bomb is read up to the limit.
        if (c.sitemap != "bomb.xml.gz") {
            EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.sitemap;
        }
        EXPECT_EQ(r.status, 2) << c.sitemap;
        EXPECT_EQ(r.err, "sitequill-tests: " + c.error + "\n") << c.sitemap;
        EXPECT_FALSE(fs::exists("sq.dat")) << c.sitemap;
    }
    // Named directly, the same.
    const ProcessResult zero = RunProcess({kProgram, "import", "/dev/zero"});
    // The same refusal when the device is named on the command line rather than through an index.
    EXPECT_EQ(zero.err, "sitequill-tests: cannot read /dev/zero: not a regular file\n");
    EXPECT_EQ(zero.status, 2);
}

}  // namespace
