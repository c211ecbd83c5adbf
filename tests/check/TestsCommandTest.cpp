// sitequill-tests run as a child process (and in this process where a fault must be injected):
// each verb, what the window then loads, sitemaps, refusals that change nothing, the folder lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "check/TestsCommand.h"
#include "platform/TextFile.h"
#include "platform/memory/MemoryBackend.h"
#include "tests/support/Fixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"
#include "ui/SitequillDlg.h"

using namespace sqtest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Path of the built command-line program, supplied to this test as a macro.
constexpr const char* kProgram = SITEQUILL_TESTS_PROGRAM;

// Puts the program path first as argv[0], since RunProcess hands argv straight to execve.
ProcessResult Tests(std::vector<std::string> args, const ProcessOptions& options = {}) {
    args.insert(args.begin(), kProgram);
    return RunProcess(args, options);
}

/// Runs a shell command line (for standard input from a file).
ProcessResult Shell(const std::string& line) {
    // Runs with default options, so the shell starts in the test's working folder and its
    // redirections are resolved there.
    return RunProcess({"/bin/sh", "-c", line});
}

/// The rows that the window shows when it opens on the folder `folder`.
std::vector<TestEntry> WindowRows(const fs::path& folder = ".") {
    // Switches into the folder because the dialog loads sq.dat from the current directory, then
    // switches back.
    const fs::path back = fs::current_path();
    fs::current_path(folder);
    // The dialog draws into an in-memory backend with one list control; after WM_INITDIALOG its
    // rows are read back as entries.
    platform::MemoryBackend backend{res::IDC_TEST_LIST};
    CSitequillDlg dlg;
    dlg.SetBackend(&backend);
    dlg.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
    std::vector<TestEntry> rows;
    for (const auto& row : backend.list.Rows())
        rows.push_back(FromRow(row));
    // Loading must raise no message box, so a catalogue that only loads with a warning fails here.
    EXPECT_TRUE(backend.boxes.empty());
    fs::current_path(back);
    return rows;
}

/// The bytes that the window writes for the rows it loaded from `folder`: opened and closed.
std::string WindowSaves(const fs::path& folder) {
    // Works on a copy, so the save the dialog makes on WM_DESTROY cannot touch the catalogue under
    // test. The copy's bytes are what the window writes back.
    const fs::path back = fs::current_path();
    fs::create_directories("window-copy");
    fs::copy_file(folder / "sq.dat", "window-copy/sq.dat", fs::copy_options::overwrite_existing);
    fs::current_path("window-copy");
    {
        platform::MemoryBackend backend{res::IDC_TEST_LIST};
        CSitequillDlg dlg;
        dlg.SetBackend(&backend);
        dlg.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
        dlg.Dispatch(platform::Message::Plain(platform::WM_DESTROY));
    }
    fs::current_path(back);
    return ReadBytes("window-copy/sq.dat");
}

std::vector<std::string> Titles(const std::vector<TestEntry>& rows) {
    std::vector<std::string> titles;
    for (const TestEntry& row : rows)
        titles.push_back(row.title);
    return titles;
}

// Each test gets its own ScratchDir; the tests' relative paths and dir.Path() both refer to that
// folder.
class TestsCommandTest : public ::testing::Test {
protected:
    ScratchDir dir;
};

// Three adds, each placed at the head of the window's list, hence the expected order Third, Café,
// Home page. The test checks that the command writes exactly the bytes FormatCatalogue makes for
// that list. It also checks that the window, loading and saving them, reproduces them unchanged.
TEST_F(TestsCommandTest, AddedTestsOpenInTheWindowWithEveryFieldInTheListsOrder) {
    const ProcessResult first =
        Tests({"add", "Home page", "https://example.com/", "--pos", "Welcome", "--pos=Log in",
               "--neg", "Error", "--neg", "Exception = bad", "--desc", "the front page"});
    EXPECT_EQ(first.status, 0) << first.err;
    // The output is one line per test: the verb, two spaces, then the title.
    EXPECT_EQ(first.out, "added  Home page\n");
    // Texts as the window keeps them: "=" inside, non-ASCII, blanks at either end, a tab.
    const ProcessResult second = Tests(
        {"add", " Café  ", "http://127.0.0.1:1/a=b?c=d", "--desc", "\ttabbed ", "--neg", "x"});
    EXPECT_EQ(second.status, 0) << second.err;
    // An empty URL is accepted for a non-empty title.
    EXPECT_EQ(Tests({"add", "Third", ""}).status, 0);

    const std::vector<TestEntry> expected{
        {"Third", "", "", "", "", "", ""},
        {" Café  ", "http://127.0.0.1:1/a=b?c=d", "", "", "x", "", "\ttabbed "},
        {"Home page", "https://example.com/", "Welcome", "Log in", "Error", "Exception = bad",
         "the front page"},
    };
    EXPECT_EQ(WindowRows(), expected);
    // The very bytes the window writes for that list.
    EXPECT_EQ(ReadBytes("sq.dat"), catalogue::FormatCatalogue(expected));
    EXPECT_EQ(WindowSaves("."), ReadBytes("sq.dat"));

    // The list in the window's order, as tab-separated fields and as JSON read by a JSON reader.
    const ProcessResult tsv = Tests({"list"});
    EXPECT_EQ(tsv.status, 0);
    EXPECT_EQ(tsv.out,
              "Third\t\t\t\t\t\t\n"
              " Café  \thttp://127.0.0.1:1/a=b?c=d\t\t\tx\t\t\\ttabbed \n"
              "Home page\thttps://example.com/\tWelcome\tLog in\tError\tException = bad\tthe "
              "front page\n");
    // The shell pipes the JSON into python3, which prints each object's values in order. This
    // checks that the JSON parses and that its keys follow the field order.
    const ProcessResult json =
        Shell(std::string(kProgram) +
              " list --format json | python3 -c 'import json,sys; "
              "print(repr([tuple(o.values()) for o in json.load(sys.stdin)]))'");
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "[('Third', '', '', '', '', '', ''), (' Café  ', 'http://127.0.0.1:1/a=b?c=d', '', "
              "'', 'x', '', '\\ttabbed '), ('Home page', 'https://example.com/', 'Welcome', 'Log "
              "in', 'Error', 'Exception = bad', 'the front page')]\n");
}

TEST_F(TestsCommandTest, ReplaceKeepsThePlaceAndRemoveTakesEveryRowOfATitle) {
    // A catalogue written by the window: rows may repeat a title.
    WriteBytes("sq.dat", catalogue::FormatCatalogue({
                             {"A", "http://a/", "", "", "", "", ""},
                             {"B", "http://b/", "old", "", "", "", "kept?"},
                             {"A", "http://a2/", "", "", "", "", ""},
                             {"C", "http://c/", "", "", "", "", ""},
                         }));
    // Without --replace, a title already present is refused with status 2.
    const ProcessResult duplicate = Tests({"add", "B", "http://new/"});
    EXPECT_EQ(duplicate.status, 2);
    EXPECT_THAT(duplicate.err, HasSubstr("\"B\" is in the catalogue already"));

    const ProcessResult replaced = Tests({"add", "B", "http://new/", "--pos", "new", "--replace"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out, "replaced  B\n");
    // The replaced row stays at index 1, and fields not given are emptied rather than kept, so
    // "old" and "kept?" are gone.
    EXPECT_EQ(WindowRows()[1], (TestEntry{"B", "http://new/", "new", "", "", "", ""}));

    const ProcessResult removed = Tests({"remove", "A", "C"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    // remove prints one line per row removed, so a title held by two rows is reported twice.
    EXPECT_EQ(removed.out, "removed  A\nremoved  A\nremoved  C\n");
    EXPECT_EQ(WindowRows(), (std::vector<TestEntry>{{"B", "http://new/", "new", "", "", "", ""}}));

    EXPECT_EQ(Tests({"remove", "B"}).status, 0);
    EXPECT_EQ(ReadBytes("sq.dat"), "");  // the window's empty catalogue: 0 bytes
}

// Every case must exit with status 2, write nothing to stdout, and leave sq.dat byte for byte as
// it was.
TEST_F(TestsCommandTest, BadInputIsRefusedWithStatus2AndChangesNothing) {
    const std::string before = catalogue::FormatCatalogue({{"A", "http://a/", "", "", "", "", ""}});
    WriteBytes("sq.dat", before);
    WriteBytes("ftp.txt", "https://example.com/ok\nftp://example.com/file\n");
    WriteBytes("control.txt", "https://example.com/a\x01z\n");
    WriteBytes("nohost.txt", "https:///path\n");
    WriteBytes("other.xml", "<?xml version=\"1.0\"?><rss><channel/></rss>");
    WriteBytes("broken.xml", "<urlset><url><loc>https://example.com/</loc></url>");
    WriteBytes("gzipped.xml.gz", std::string("\x1F\x8B\x08\x00", 4));
    fs::create_directory("folder");
    // A directory named sq.dat, so the catalogue's path exists but cannot be read as a file.
    fs::create_directories("unreadable/sq.dat");
    fs::create_directory("fifo");
    // A named pipe as the catalogue, which must be refused as not a regular file.
    ASSERT_EQ(::mkfifo("fifo/sq.dat", 0600), 0);  // never waited on
    // A title holding a line feed.
    const std::string lf = "two\nlines";

    struct Case {
        std::vector<std::string> args;
        const char* stderrHas;
    } const cases[] = {
        {{}, "no verb"},
        {{"frobnicate"}, "unknown verb 'frobnicate'"},
        {{"--pos", "x", "list"}, "unknown option '--pos'"},
        {{"list", "extra"}, "'list' takes no arguments"},
        {{"list", "--format", "xml"}, "'tsv' or 'json'"},
        {{"add", "B"}, "needs a title and a URL"},
        {{"add", "", "http://b/"}, "title must not be empty"},
        {{"add", lf, "http://b/"}, "line break"},
        {{"add", "B", "http://b/\r"}, "line break"},
        {{"add", "B", "http://b/", "--desc", "a\x1A"}, "0x1A"},
        {{"add", "B", "http://b/", "--pos", "1", "--pos", "2", "--pos", "3"}, "at most twice"},
        {{"add", "B", "http://b/", "--neg", "1", "--neg", "2", "--neg", "3"}, "at most twice"},
        {{"add", "B", "http://b/", "--desc", "1", "--desc", "2"}, "once"},
        {{"add", "B", "http://b/", "--format", "json"}, "--format is for 'list'"},
        {{"add", "A", "http://other/"}, "already"},
        {{"remove", "A", "Nope", "Nope either"}, "no test titled \"Nope\", \"Nope either\""},
        {{"remove"}, "one title or more"},
        {{"import", "missing.txt"}, "missing.txt"},
        {{"import", "folder"}, "a folder"},
        {{"import", "ftp.txt"}, "ftp://example.com/file: not an http or https URL"},
        {{"import", "control.txt"}, "control character"},
        {{"import", "nohost.txt"}, "no host"},
        {{"import", "other.xml"}, "root element is <rss>"},
        {{"import", "broken.xml"}, "not well-formed XML"},
        {{"import", "gzipped.xml.gz"}, "compressed"},
        {{"import", "a", "b"}, "one file"},
        // Seconds are decimal digits, with a point at most.
        {{"--wait", "0x10", "add", "B", "http://b/"}, "--wait"},
        {{"add", "B", "http://b/", "--wait", "1e1"}, "--wait"},
        {{"--wait=+1", "add", "B", "http://b/"}, "--wait"},
        {{"--wait", "inf", "add", "B", "http://b/"}, "--wait"},
        {{"--wait", " 1", "add", "B", "http://b/"}, "--wait"},
        {{"-C", "no-such-folder", "list"}, "no-such-folder"},
        {{"-C", "folder", "list"}, "cannot read the catalogue"},
        {{"-C", "fifo", "list"}, "not a regular file"},
        {{"-C", "unreadable", "add", "B", "http://b/"}, "cannot read the catalogue"},
    };
    // All cases run in the same folder, and sq.dat is compared after each one, so any case that
    // wrote it fails at once.
    for (const Case& c : cases) {
        const ProcessResult r = Tests(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args) + "\nstdout:\n" + r.out + "stderr:\n" +
                     r.err);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.stderrHas));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadBytes("sq.dat"), before);
    }
    // Running `-C folder list` must not have created a catalogue there.
    EXPECT_TRUE(fs::is_empty("folder"));  // no sq.dat made by a refused command

    // A refused change in a folder without a catalogue leaves none behind.
    fs::create_directory("empty");
    // Even a refused change must not create an empty catalogue in a folder that had none.
    EXPECT_EQ(Tests({"-C", "empty", "remove", "A"}).status, 2);
    EXPECT_EQ(Tests({"-C", "empty", "import", "../ftp.txt"}).status, 2);
    EXPECT_TRUE(fs::is_empty("empty"));
}

TEST_F(TestsCommandTest, ImportsASitemapWithItsMarkupReadAsXml) {
    WriteBytes("sq.dat",
               catalogue::FormatCatalogue({{"/kept", "http://old/kept", "", "", "", "", ""}}));
    // A byte order mark, namespaces, entities, CDATA, white space around the address, an image
    // address in another namespace, a URL with a space and with non-ASCII characters, and a
    // title that comes twice.
    WriteBytes("sitemap.xml",
               "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"\n"
               "        xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">\n"
               "  <url><loc>\n    https://example.com/search?q=a&amp;page=2\n  </loc>"
               "<lastmod>2026-01-01</lastmod>\n"
               "    <image:image><image:loc>https://example.com/cat.png</image:loc></image:image>"
               "</url>\n"
               "  <url><loc><![CDATA[https://example.com/a b?x=<1>]]></loc></url>\n"
               "  <url><loc>https://example.com/caf&#xE9;/men&#252;</loc></url>\n"
               "  <url><loc>https://example.com/kept</loc></url>\n"
               "  <url><loc>https://example.org/search?q=a&amp;page=2</loc></url>\n"
               "  <url><loc>https://example.com/%E2%82%AC</loc></url>\n"
               "  <url><loc>https://example.com</loc></url>\n"
               "</urlset>\n");
    // --pos and --neg apply to every imported test. Titles are the address's path and query with
    // entities decoded. Spaces and non-ASCII characters are percent-encoded in the URL, while
    // escapes already in the URL stay as they are. A bare host gets title "/". The image address
    // and lastmod add nothing. "/kept" keeps its old URL, and the example.org address is skipped
    // because its title came first from example.com.
    const ProcessResult r = Tests({"import", "sitemap.xml", "--pos", "</html>", "--neg", "Error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "added  /search?q=a&page=2  https://example.com/search?q=a&page=2\n"
              "added  /a b?x=<1>  https://example.com/a%20b?x=<1>\n"
              "added  /café/menü  https://example.com/caf%C3%A9/men%C3%BC\n"
              "kept  /kept  (a test has this title; --replace replaces it)\n"
              "skipped  /search?q=a&page=2  https://example.org/search?q=a&page=2  (its title "
              "came earlier in the input)\n"
              "added  /€  https://example.com/%E2%82%AC\n"
              "added  /  https://example.com\n"
              "5 added, 0 replaced, 1 kept\n");
    // New tests come first, in sitemap order, and the test that was already there ends up last.
    const std::vector<TestEntry> expected{
        {"/search?q=a&page=2", "https://example.com/search?q=a&page=2", "</html>", "", "Error", "",
         ""},
        {"/a b?x=<1>", "https://example.com/a%20b?x=<1>", "</html>", "", "Error", "", ""},
        {"/café/menü", "https://example.com/caf%C3%A9/men%C3%BC", "</html>", "", "Error", "", ""},
        {"/€", "https://example.com/%E2%82%AC", "</html>", "", "Error", "", ""},
        {"/", "https://example.com", "</html>", "", "Error", "", ""},
        {"/kept", "http://old/kept", "", "", "", "", ""},
    };
    EXPECT_EQ(WindowRows(), expected);

    // Again with --replace: the kept test takes the sitemap's address, in its place.
    const ProcessResult again = Tests({"import", "sitemap.xml", "--replace"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("0 added, 6 replaced, 0 kept\n"));
    const std::vector<TestEntry> rows = WindowRows();
    ASSERT_EQ(rows.size(), 6u);
    // The replaced test keeps its place and takes the sitemap's URL. Its check texts are empty
    // because this import gave no --pos or --neg.
    EXPECT_EQ(rows[5], (TestEntry{"/kept", "https://example.com/kept", "", "", "", "", ""}));
}

// A text list through standard input. Lines starting with # and blank lines are skipped, CRLF
// endings and blanks at either end are dropped, and a space inside a URL stays in the title. An
// upper-case scheme is accepted. Unlike in XML, "&amp;" is kept literally. Non-ASCII is
// percent-encoded in the URL but kept in the title.
TEST_F(TestsCommandTest, ImportsAListOfUrlsFromAFileOrTheStandardInput) {
    WriteBytes("urls.txt",
               "# the shop\r\nhttps://example.com/shop\r\n\r\n  http://example.com/a b/c  \n"
               "HTTPS://example.com/Straße?x=1&amp;y=2\n");
    const ProcessResult r = Shell(std::string(kProgram) + " import - < urls.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Titles(WindowRows()),
              (std::vector<std::string>{"/shop", "/a b/c", "/Straße?x=1&amp;y=2"}));
    EXPECT_EQ(WindowRows()[2].url, "HTTPS://example.com/Stra%C3%9Fe?x=1&amp;y=2");
    // An empty list adds nothing and writes nothing.
    WriteBytes("none.txt", "\n# nothing\n");
    // An unchanged modification time shows that sq.dat was not rewritten.
    const auto before = fs::last_write_time("sq.dat");
    EXPECT_EQ(Tests({"import", "none.txt"}).out, "0 added, 0 replaced, 0 kept\n");
    EXPECT_EQ(fs::last_write_time("sq.dat"), before);
}

TEST_F(TestsCommandTest, FollowsASitemapIndexIntoLocalFilesAndFetchesRemoteOnes) {
    HttpServer server;
    int asked = 0;
    server.Server().Get("/remote.xml", [&](const httplib::Request&, httplib::Response& res) {
        ++asked;
        res.set_content(
            "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
            "<url><loc>https://example.com/from-the-server</loc></url></urlset>",
            "application/xml");
    });
    server.Server().Get("/gone.xml", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no", "text/plain");
    });
    server.Start();

    fs::create_directories("maps/part");
    WriteBytes("maps/part/one.xml",
               "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
               "<url><loc>https://example.com/one</loc></url></urlset>");
    WriteBytes("maps/two.xml",
               "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
               "<url><loc>https://example.com/two</loc></url></urlset>");
    const std::string index =
        "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
        "<sitemap><loc>part/one.xml</loc></sitemap>"
        "<sitemap><loc>file://" +
        fs::absolute("maps/two.xml").string() +
        "</loc></sitemap>"
        "<sitemap><loc>" +
        server.Url("/remote.xml") +
        "</loc></sitemap>"
        "<sitemap><loc>index.xml</loc></sitemap>"  // itself: read once
        "</sitemapindex>";
    WriteBytes("maps/index.xml", index);
    fs::create_directory("work");

    const ProcessResult r = Tests({"-C", "work", "import", "maps/index.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Titles(WindowRows("work")),
              (std::vector<std::string>{"/one", "/two", "/from-the-server"}));
    EXPECT_EQ(asked, 1);

    // The index named by its URL, fetched as well.
    server.Server().Get("/index.xml", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><sitemap><loc>" +
                server.Url("/remote.xml") + "</loc></sitemap></sitemapindex>",
            "application/xml");
    });
    fs::create_directory("fetched");
    // The index itself is given as a URL, and the sitemap it names is fetched from the same
    // server.
    const ProcessResult fetched = Tests({"-C", "fetched", "import", server.Url("/index.xml")});
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(Titles(WindowRows("fetched")), (std::vector<std::string>{"/from-the-server"}));

    // A sitemap that cannot be fetched refuses the whole import.
    WriteBytes("maps/bad.xml",
               "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
               "<sitemap><loc>part/one.xml</loc></sitemap><sitemap><loc>" +
                   server.Url("/gone.xml") + "</loc></sitemap></sitemapindex>");
    const std::string before = ReadBytes("work/sq.dat");
    // The readable part/one.xml is not imported either, even with --replace, because the 404
    // refuses the whole import.
    const ProcessResult gone = Tests({"-C", "work", "import", "--replace", "maps/bad.xml"});
    EXPECT_EQ(gone.status, 2);
    EXPECT_THAT(gone.err, HasSubstr("HTTP status 404"));
    EXPECT_EQ(ReadBytes("work/sq.dat"), before);
}

TEST_F(TestsCommandTest, RefusesWhileAnotherProcessHoldsTheFolder) {
    const std::string before = catalogue::FormatCatalogue({{"A", "http://a/", "", "", "", "", ""}});
    WriteBytes("sq.dat", before);
    WriteBytes("urls.txt", "https://example.com/x\n");
    {
        // flock(1) takes the same lock on the folder that a Sitequill window holds.
        Process holder({"/usr/bin/flock", "--no-fork", dir.Path().string(), "sleep", "30"});
        // flock -n fails once the holder owns the lock; the loop waits up to 500 × 10 ms for that.
        for (int i = 0; i < 500; ++i) {  // until the lock is taken
            if (RunProcess({"/usr/bin/flock", "-n", dir.Path().string(), "true"}).status != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An unknown holder is waited for (here briefly), then refused.
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"add", "B", "http://b/", "--wait", "0.2"},
                                                   {"remove", "A", "--wait", "0.2"},
                                                   {"--wait", "0.2", "import", "urls.txt"}}) {
            // --wait is accepted both before and after the verb, and 0.2 seconds keeps the wait
            // short.
            const ProcessResult r = Tests(args);
            EXPECT_EQ(r.status, 2) << args[0];
            EXPECT_THAT(r.err, HasSubstr("is open in a Sitequill window"));
            // The refusal is a single line on stderr.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(ReadBytes("sq.dat"), before);
        }
        // Reading needs no lock.
        EXPECT_EQ(Tests({"list"}).out, "A\thttp://a/\t\t\t\t\t\n");
        holder.Signal(SIGKILL);
        // Waiting reaps the holder, so its lock is gone before the next command runs.
        holder.Wait();
    }
    // The kernel dropped the lock with its process.
    EXPECT_EQ(Tests({"add", "B", "http://b/"}).status, 0);
}

// Runs the command in this process so that a write failure can be injected.
TEST_F(TestsCommandTest, ACatalogueThatCannotBeWrittenIsLeftAsItWas) {
    const std::string before = catalogue::FormatCatalogue({{"A", "http://a/", "", "", "", "", ""}});
    WriteBytes("sq.dat", before);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    platform::SetWriteFailureForTesting(0);  // as on a full disk
    const int status = check::RunTestsCommand({"add", "B", "http://b/"}, out, err);
    // The injection is cleared straight after the call, so the test's own later writes are
    // unaffected.
    platform::SetWriteFailureForTesting(std::nullopt);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ReadBytes("sq.dat"), before);
    // Nothing was written to the output stream, so no added line was printed.
    EXPECT_EQ(std::ftell(out), 0);  // nothing said to be added
    std::rewind(err);
    // Only the first line of stderr is read, which is where the refusal must be.
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, err));
    EXPECT_THAT(line, HasSubstr("cannot write the catalogue"));
    EXPECT_THAT(line, HasSubstr("left as it was"));
    std::fclose(out);
    std::fclose(err);

    // A read-only catalogue, for a user whom permissions bind.
    fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory("ro");
    WriteBytes("ro/sq.dat", before);
    WithoutPrivilege::GiveToUser("ro");
    WithoutPrivilege::GiveToUser("ro/sq.dat");
    // Only owner and group may read, and no one may write, so opening it for writing fails for a
    // user bound by permissions.
    fs::permissions("ro/sq.dat", fs::perms::owner_read | fs::perms::group_read);
    // Run as that user outright (real and effective ids both), as sanitizers need.
    std::vector<std::string> args{kProgram, "-C", "ro", "add", "B", "http://b/"};
    // setpriv is used only when running as root; any other user is already bound by the
    // permissions.
    if (::geteuid() == 0)
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                   "--clear-groups", "--"});
    const ProcessResult r = RunProcess(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_THAT(r.err, HasSubstr("cannot write the catalogue"));
    // A read-only catalogue must be left exactly as it was.
    EXPECT_EQ(ReadBytes("ro/sq.dat"), before);
}

}  // namespace
