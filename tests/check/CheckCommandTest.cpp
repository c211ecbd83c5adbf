// sitequill-check run as a child process against servers on 127.0.0.1: exit statuses, the bytes
// it appends beside the window's Test All, the reasons it prints, its JUnit report, Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "platform/memory/MemoryBackend.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ResultLines.h"
#include "tests/support/ScratchDir.h"
#include "ui/SitequillDlg.h"

using namespace sqtest;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Path of the sitequill-check binary, set by the build. Check and the Process calls put it first
// in the argument list.
constexpr const char* kProgram = SITEQUILL_CHECK_PROGRAM;

// 2u << 20 is 2097152 bytes, and kBigNegativeAt, 1u << 20 = 1048576, is its exact middle. These
// two numbers reappear in the expected reason "found at byte 1048576 of 2097152".
constexpr std::size_t kBigPage = 2u << 20;
// The array holds an embedded NUL, so /hostile sends it with an explicit length (sizeof - 1)
// rather than as a C string, which would end there. The reason lines and the JUnit report must
// carry these bytes escaped, e.g. the NUL appears as \x00 in "page title".
constexpr char kHostilePage[] =
    "<title>]]> & <\"NUL\0 here\"></title>\xFF\xFE\x01\x0C]]><![CDATA[\xC3\x28 end";
constexpr std::size_t kBigNegativeAt = 1u << 20;

// Sets only POS1 and NEG1; POS2 and NEG2 stay empty.
TestEntry Row(std::string title, std::string url, std::string pos1 = {}, std::string neg1 = {}) {
    TestEntry e;
    e.title = std::move(title);
    e.url = std::move(url);
    e.pos1 = std::move(pos1);
    e.neg1 = std::move(neg1);
    e.description = "d";
    return e;
}

/// `prefix` followed by `n`; appended, since GCC 12 at -O3 warns wrongly (-Wrestrict) on
/// "literal" + std::to_string(n).
std::string Numbered(std::string prefix, int n) {
    prefix += std::to_string(n);
    return prefix;
}

/// Every time stamp of result lines replaced by the same mark.
std::string Masked(const std::string& text) {
    // The pattern is two digits, a capitalised three-letter month, a four-digit year and a time,
    // as the seeded oldLog line has. It is static, so it is compiled once for all calls.
    static const std::regex stamp(R"(\d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d)");
    return std::regex_replace(text, stamp, "<time>");
}

/// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
    // Example: "\r\nA OK\r\nB OK" gives {"\r", "A OK\r", "B OK"}, three lines for two results.
    // This is why the log checks expect one more line than results. A trailing '\n' adds no empty
    // last line, and an empty text gives no lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // When no '\n' is left, substr(start, npos - start) has already taken the rest of the
        // text.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

/// The value of an XPath expression over an XML file, by xmllint.
std::string XPath(const fs::path& file, const std::string& expression) {
    // A failing xmllint is reported as a failed expectation, but its output is still returned.
    const ProcessResult r = RunProcess({"/usr/bin/xmllint", "--xpath", expression, file.string()});
    EXPECT_EQ(r.status, 0) << expression << "\n" << r.err;
    std::string value = r.out;
    // xmllint ends its answer with a newline, which is dropped so that count() results compare as
    // plain "7".
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

class CheckCommandTest : public ::testing::Test {
protected:
    // Every route is registered before server.Start() below, so no request can reach a path that
    // has no handler yet.
    CheckCommandTest() {
        auto& s = server.Server();
        // The captured name is made of word characters and hyphens, and the page says "Welcome to
        // <name>". Each Row's POS1 is written to match.
        s.Get(R"(/page/([\w-]+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            res.set_content("<html><head><title>Page " + name + "</title></head><body>Welcome to " +
                                name + "</body></html>",
                            "text/html");
        });
        // A 403 whose body lacks "Welcome". The report test expects "Bad - Test String text Not
        // Found" for it, not "404": a response that arrives is judged by its bytes whatever its
        // status.
        s.Get("/bot", [](const httplib::Request&, httplib::Response& res) {
            res.status = 403;
            res.set_content(
                "<!DOCTYPE html><html><head><title>Just a moment...</title></head>"
                "<body>Checking your browser before accessing the site.</body></html>",
                "text/html");
        });
        // "Welcome" exists only after the script runs ('Wel' + 'come'), so the downloaded bytes
        // never contain it. The reason must then point at the one script element.
        s.Get("/js", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><head><title>Shop</title></head><body><div id=\"root\"></div>"
                "<script>document.getElementById('root').textContent = 'Wel' + 'come';</script>"
                "</body></html>",
                "text/html");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            std::string page(kBigPage, '.');
            // Eleven dots at the middle become "FATAL ERROR". The reason expects 30 dots before it
            // and 39 after as context.
            page.replace(kBigNegativeAt, 11, "FATAL ERROR");
            res.set_content(page, "text/html");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            // The redirect is followed: the Moved row passes on "Welcome to target", and its
            // reason names /page/target as the final URL.
            res.set_redirect("/page/target");
        });
        // Sets slowAsked, then holds the answer for up to 2000 × 10 ms = 20 s unless released is
        // set. The stop tests require the run to end far sooner than that.
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            slowAsked = true;
            for (int i = 0; i < 2000 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("Welcome, slowly", "text/html");
        });
        s.Get(R"(/counted/\d+)", [this](const httplib::Request&, httplib::Response& res) {
            // Increments the count of requests being answered now. The loop then raises mostActive
            // to this count if it is larger; compare_exchange_weak reloads seen when it fails, so
            // the loop ends once the store succeeds or another thread has stored a value at least
            // as large.
            const int now = ++active;
            for (int seen = mostActive;
                 now > seen && !mostActive.compare_exchange_weak(seen, now);) {
            }
            // Holding each answer for 200 ms makes downloads that run at once overlap, so
            // mostActive can show the --jobs limit.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            --active;
            res.set_content("Welcome", "text/html");
        });
        s.Get("/hostile", [](const httplib::Request&, httplib::Response& res) {
            // sizeof - 1 drops only the terminator; the inner NUL is sent.
            res.set_content(std::string(kHostilePage, sizeof kHostilePage - 1), "text/html");
        });
        server.Start();
    }

    // The destructor body runs before the members, the server among them, are destroyed. A /slow
    // handler still waiting therefore sees released and answers instead of sleeping out its 20 s.
    ~CheckCommandTest() override { released = true; }

    std::string Url(const std::string& path) const { return server.Url(path); }
    std::string ShortUrl() const { return shortServer.Url("/short"); }
    // Connecting to this port fails. The tests expect "404", "Couldn't connect to server (libcurl
    // error 7)" and "0 bytes received" for it.
    static std::string ClosedUrl() {
        return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    }

    /// Writes sq.dat into `folder` (made if missing) so that the list shows `rows` from the top.
    static void WriteCatalogue(const fs::path& folder, const std::vector<TestEntry>& rows) {
        fs::create_directories(folder);
        WriteBytes(folder / "sq.dat", catalogue::FormatCatalogue(rows));
    }

    // RunProcess gets the program followed by the given arguments.
    static ProcessResult Check(std::vector<std::string> args, const ProcessOptions& options = {}) {
        args.insert(args.begin(), kProgram);
        return RunProcess(args, options);
    }

    // The relative paths the tests use ("ok", "command", "sq.dat") resolve inside this folder, as
    // the return to dir.Path() after the window run shows.
    ScratchDir dir;
    // The atomics are declared before server, so they are destroyed after it and outlive any
    // handler that still touches them.
    std::atomic<bool> slowAsked{false};
    std::atomic<bool> released{false};
    std::atomic<int> active{0};      ///< requests for /counted/ being answered now
    std::atomic<int> mostActive{0};  ///< the most of them at one time
    HttpServer server;
    // Announces 1000 bytes, sends 500 and hangs up.
    RawServer shortServer{[](int socket) {
        // It reads the request before answering, then sends a Content-Length of 1000 with only 500
        // bytes. The expected reason reads "500 bytes received of 1000 announced", with libcurl
        // error 18 and the result "404".
        ReadRequest(socket);
        SendAll(socket,
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n" +
                    std::string(500, 'x'));
    }};
};

// Status 0 means every test passed, 1 means some failed, and 2 means the command could not do all
// it should.
TEST_F(CheckCommandTest, ExitStatusTellsAllOkSomeNotOkOrCouldNotRun) {
    WriteCatalogue(
        "ok", {Row("a", Url("/page/a"), "Welcome to a"), Row("b", Url("/page/b"), "Welcome to b")});
    WriteCatalogue("notok",
                   {Row("a", Url("/page/a"), "Welcome to a"), Row("b", Url("/page/b"), "Goodbye")});
    // A folder with no sq.dat in it.
    fs::create_directories("none");
    WriteCatalogue("unreadable", {});
    fs::remove("unreadable/sq.dat");
    // sq.dat is replaced by a folder, so the catalogue exists but cannot be read as a file.
    fs::create_directory("unreadable/sq.dat");
    WriteCatalogue("badreport", {Row("a", Url("/page/a"), "Welcome to a")});
    // report.htm as a folder makes that write fail. The run still ends with status 2, and
    // tester.log still gets its line (checked below).
    fs::create_directory("badreport/report.htm");
    WriteCatalogue("badheader", {Row("a", Url("/page/a"), "Welcome to a")});
    // Header.htm as a folder cannot be loaded ("Error loading file"), yet report.htm is still
    // written, as checked below.
    fs::create_directory("badheader/Header.htm");

    // An empty stderrHas passes for any stderr, since every string contains the empty substring.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* stderrHas;
    } const cases[] = {
        {{"-C", "ok"}, 0, ""},
        {{"-C", "notok"}, 1, ""},
        {{"--directory=notok", "a"}, 0, ""},  // the one OK test alone
        {{"-C", "none"}, 2, "sq.dat"},
        {{"-C", "unreadable"}, 2, "sq.dat"},
        {{"-C", "missing-folder"}, 2, "missing-folder"},
        {{"-C", "ok", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{"-C", "ok", "--jobs", "0"}, 2, "--jobs"},
        {{"-C", "ok", "-j"}, 2, "needs a number"},
        {{"-C", "ok", "--junit", "no-such-folder/j.xml"}, 2, "no-such-folder/j.xml"},
        {{"-C", "badreport"}, 2, "Could not write to log file"},
        {{"-C", "badheader"}, 2, "Error loading file"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Check(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args) + "\nstdout:\n" + r.out + "stderr:\n" +
                     r.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err, HasSubstr(c.stderrHas));
    }

    // A missing catalogue: one line on stderr, and nothing created, the catalogue included.
    const ProcessResult none = Check({"-C", "none"});
    // Exactly one line, and nothing on stdout.
    EXPECT_EQ(Lines(none.err).size(), 1u) << none.err;
    EXPECT_EQ(none.out, "");
    // An empty folder proves that neither report, log, footer nor catalogue was created.
    EXPECT_TRUE(fs::is_empty("none"));
    // A file that could not be written does not stop the rest of the run.
    EXPECT_EQ(ResultTexts(ReadBytes("badreport/tester.log")), std::vector<std::string>{"OK"});
    EXPECT_EQ(ResultTexts(ReadBytes("badheader/report.htm")), std::vector<std::string>{"OK"});
}

TEST_F(CheckCommandTest, AppendsTheBytesOfTheWindowsTestAllAndLeavesTheCatalogueAlone) {
    // Seven rows cover each outcome: pass, a negative found, a 403 body without the text, a
    // refused connection, a redirect, a short body and a large page with a negative in it.
    const std::vector<TestEntry> rows{
        Row("Home", Url("/page/home"), "Welcome to home"),
        Row("Shop & <more>", Url("/page/shop"), "Welcome to shop", "shop"),
        Row("Bot wall", Url("/bot"), "Welcome"),
        Row("Gone", ClosedUrl(), "Welcome"),
        Row("Moved", Url("/moved"), "Welcome to target"),
        Row("Short", ShortUrl(), "x"),
        Row("Big", Url("/big"), "...", "FATAL ERROR"),
    };
    // Existing report and log contents let the test check that the run appends after them rather
    // than overwriting.
    const std::string oldReport = "<p>an earlier run</p>\r\n";
    const std::string oldLog = "\r\n01 Jan 2020 00:00:00 http://example.invalid/ OK";
    // Both folders get identical inputs, so the command's output can be compared byte for byte
    // with the window's.
    for (const char* folder : {"command", "window"}) {
        WriteCatalogue(folder, rows);
        // The header mixes "\r\n" and a bare "\n". The expected report (h below) shows the bare
        // "\n" written as "\r\n", while "\r\n" stays as it is.
        WriteBytes(fs::path(folder) / "Header.htm", "<html>\r\n<body>\n\t<h1>Run</h1>");
        WriteBytes(fs::path(folder) / "report.htm", oldReport);
        WriteBytes(fs::path(folder) / "tester.log", oldLog);
    }
    // The catalogue's bytes and write time are taken before the run to show it is neither
    // rewritten nor touched.
    const std::string catalogueBytes = ReadBytes("command/sq.dat");
    const auto catalogueTime = fs::last_write_time("command/sq.dat");

    // Status 1, because some of the seven fail.
    const ProcessResult r = Check({"-C", "command", "--junit", "command.xml"});
    EXPECT_EQ(r.status, 1) << r.err;

    {  // The window's Test All on the memory backend, in its own folder.
        // The dialog reads and writes its files by relative path, so the working folder is
        // switched into "window" and restored afterwards.
        fs::current_path("window");
        platform::MemoryBackend backend{res::IDC_TEST_LIST};
        CSitequillDlg dlg;
        dlg.SetBackend(&backend);
        dlg.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
        // IDNO is queued as the memory backend's answer to a question asked during Test All.
        backend.answers = {platform::IDNO};
        ::testing::internal::CaptureStderr();
        dlg.Dispatch(platform::Message::Command(res::IDC_TEST_ALL));
        ::testing::internal::GetCapturedStderr();
        fs::current_path(dir.Path());
        // All seven rows must be in the list before the files are compared.
        ASSERT_EQ(backend.list.GetItemCount(), 7);
    }

    const std::string report = ReadBytes("command/report.htm");
    const std::string log = ReadBytes("command/tester.log");
    // The earlier contents must survive unchanged at the front of both files.
    ASSERT_EQ(report.substr(0, oldReport.size()), oldReport);
    ASSERT_EQ(log.substr(0, oldLog.size()), oldLog);
    // With time stamps masked, the command's appended bytes equal the window's.
    EXPECT_EQ(Masked(report), Masked(ReadBytes("window/report.htm")));
    EXPECT_EQ(Masked(log), Masked(ReadBytes("window/tester.log")));
    // And what that is: the header, seven lines in list order, the (empty) footer.
    const std::string h = "<html>\r\n<body>\r\n\t<h1>Run</h1>";
    // Bot wall fails on its body although it is a 403, while Short counts as not downloaded
    // despite its 200. rows[3].url is used because the closed port is not one of the server's
    // URLs.
    EXPECT_EQ(Masked(report.substr(oldReport.size())),
              h + "\r\n<time> " + Url("/page/home") + " OK<br>" +  //
                  "\r\n<time> " + Url("/page/shop") + " Error String Found:shop<br>" +
                  "\r\n<time> " + Url("/bot") + " Bad - Test String text Not Found<br>" +
                  "\r\n<time> " + rows[3].url + " 404<br>" +   //
                  "\r\n<time> " + Url("/moved") + " OK<br>" +  //
                  "\r\n<time> " + ShortUrl() + " 404<br>" + "\r\n<time> " + Url("/big") +
                  " Error String Found:FATAL ERROR<br>");
    EXPECT_TRUE(fs::exists("command/Footer.htm"));
    // Footer.htm was missing before the run and is left behind empty.
    EXPECT_EQ(ReadBytes("command/Footer.htm"), "") << "a missing fragment is created empty";

    // Same bytes and same write time: the run never rewrote sq.dat.
    EXPECT_EQ(ReadBytes("command/sq.dat"), catalogueBytes);
    EXPECT_EQ(fs::last_write_time("command/sq.dat"), catalogueTime);

    // One line per test on stdout, in list order, then the summary.
    std::vector<std::string> heads;
    // Reason lines start with four spaces. What remains is one line per test plus the summary: 7 +
    // 1 = 8.
    for (const std::string& line : Lines(r.out))
        if (line.rfind("    ", 0) != 0)
            heads.push_back(line);
    ASSERT_EQ(heads.size(), 8u) << r.out;
    EXPECT_EQ(heads[0], "OK  Home  " + Url("/page/home"));
    EXPECT_EQ(heads[1], "Error String Found:shop  Shop & <more>  " + Url("/page/shop"));
    EXPECT_EQ(heads[3], "404  Gone  " + rows[3].url);
    // 2 OK (Home, Moved), 3 failed (Shop, Bot wall, Big), 2 not downloaded (Gone, Short).
    EXPECT_THAT(heads[7], ::testing::MatchesRegex(
                              "7 tests: 2 OK, 3 failed, 2 not downloaded, [0-9]+\\.[0-9]+ s"));

    // The JUnit report counts the same.
    EXPECT_EQ(XPath("command.xml", "string(/testsuite/@name)"), "command");
    // Failed tests become <failure> and not-downloaded ones become <error>, matching the 3 and 2
    // of the summary.
    EXPECT_EQ(XPath("command.xml", "count(/testsuite/testcase)"), "7");
    EXPECT_EQ(XPath("command.xml", "count(//testcase/failure)"), "3");
    EXPECT_EQ(XPath("command.xml", "count(//testcase/error)"), "2");
    EXPECT_EQ(XPath("command.xml", "string(/testsuite/@failures)"), "3");
    EXPECT_EQ(XPath("command.xml", "string(/testsuite/@errors)"), "2");
    EXPECT_EQ(XPath("command.xml", "string(/testsuite/@skipped)"), "0");
    EXPECT_EQ(XPath("command.xml", "string(//testcase[2]/@name)"), "Shop & <more>");
    // The classname is the URL's host with its dots written as underscores.
    EXPECT_EQ(XPath("command.xml", "string(//testcase[2]/@classname)"), "127_0_0_1");
    EXPECT_EQ(XPath("command.xml", "string(//testcase[2]/failure/@message)"),
              "Error String Found:shop");
    EXPECT_EQ(XPath("command.xml", "string(//testcase[4]/error/@message)"), "404");
    // testcase[3] is Bot wall. Its failure text carries the HTTP status that came back.
    EXPECT_THAT(XPath("command.xml", "string(//testcase[3]/failure)"),
                HasSubstr("HTTP 403 Forbidden"));
}

TEST_F(CheckCommandTest, RunsOnlyTheTitlesGivenInListOrder) {
    WriteCatalogue(
        ".", {Row("a", Url("/page/a"), "Welcome to a"), Row("-b", Url("/page/b"), "Welcome to b"),
              Row("c", Url("/page/c"), "Welcome to c")});
    const std::string catalogueBytes = ReadBytes("sq.dat");

    // "--" ends the options, so "-b" is read as a title. The log shows b before c although c was
    // given first: tests run in list order, not argument order.
    ProcessResult r = Check({"--", "c", "-b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Masked(ReadBytes("tester.log")),
              "\r\n<time> " + Url("/page/b") + " OK\r\n<time> " + Url("/page/c") + " OK");
    EXPECT_THAT(r.out, HasSubstr("2 tests: 2 OK"));

    // A title that no row has: nothing runs, whatever the other titles.
    r = Check({"c", "nope"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sitequill-check: no test titled \"nope\" in sq.dat\n");
    EXPECT_EQ(r.out, "");
    // Three lines are the two results from the first run, split as Lines does after the leading
    // "\r\n".
    EXPECT_EQ(Lines(ReadBytes("tester.log")).size(), 3u) << "nothing more was appended";
    EXPECT_EQ(ReadBytes("sq.dat"), catalogueBytes);
}

TEST_F(CheckCommandTest, SaysWhyATestFailed) {
    struct Case {
        const char* name;
        TestEntry test;
        std::vector<std::string> reasonHas;
    } const cases[] = {
        {"bot wall",
         Row("t", Url("/bot"), "Welcome"),
         {"    HTTP 403 Forbidden, final URL " + Url("/bot") + "\n", "bytes received in ",
          "    POS1 \"Welcome\" is not on the page\n", "    page title: \"Just a moment...\"\n",
          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text, split to fit the line
          "    page starts: \"<!DOCTYPE html><html><head><title>Just a moment...</title></head>"
          "<body>Checking \"...\n"}},
        {"page built by a script",
         Row("t", Url("/js"), "Welcome"),
         {"HTTP 200 OK", "POS1 \"Welcome\" is not on the page\n",
          "      the page has 1 <script> element: its text may be built by JavaScript",
          "page title: \"Shop\""}},
        {"other letter case",
         Row("t", Url("/page/x"), "WELCOME TO X"),
         {"      it is there with other letter case at byte 46: ...\"Welcome to x</body>"}},
        {"body shorter than announced",
         Row("t", ShortUrl(), "x"),
         {"404  t  ", "remaining to read (libcurl error 18)\n",
          "    HTTP 200 OK, final URL " + ShortUrl() + "\n",
          "    500 bytes received of 1000 announced (Content-Length) in "}},
        {"negative text in the middle of a large page",
         Row("t", Url("/big"), "", "FATAL ERROR"),
         {"Error String Found:FATAL ERROR  t  ",
          "    NEG1 \"FATAL ERROR\" found at byte 1048576 of 2097152: ...\"" +
              std::string(30, '.') + "FATAL ERROR" + std::string(39, '.') + "\"...\n"}},
        {"redirected",
         Row("t", Url("/moved"), "Goodbye"),
         {"HTTP 200 OK, final URL " + Url("/page/target") + "\n", "page title: \"Page target\""}},
        {"refused",
         Row("t", ClosedUrl(), "x"),
         {"    not downloaded: ", "Couldn't connect to server (libcurl error 7)\n",
          "    no HTTP response\n", "    0 bytes received in "}},
        {"nothing to look for", Row("t", Url("/page/x")), {"POS1 and POS2 are both empty"}},
        {"control bytes in the page",
         Row("t", Url("/hostile"), "absent"),
         {"page title: \"]]> & <\"NUL\\x00 here\">\"",
          "page starts: \"<title>]]> & <\"NUL\\x00 here\"></title>\\xFF\\xFE\\x01\\x0C]]>"}},
    };
    // Each case gets its own folder named after the case, so every run starts from a fresh
    // catalogue and log.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCatalogue(c.name, {c.test});
        const ProcessResult r = Check({"-C", c.name});
        EXPECT_EQ(r.status, 1);
        for (const std::string& part : c.reasonHas)
            EXPECT_THAT(r.out, HasSubstr(part));
    }

    // A test that passes has no reason: its line is followed by the next test's.
    WriteCatalogue("passing", {Row("a", Url("/page/a"), "Welcome to a"),
                               Row("b", Url("/page/b"), "Welcome to b")});
    // Two passing tests print two head lines and the summary, with no reason lines in between.
    const ProcessResult r = Check({"-C", "passing"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "OK  a  " + Url("/page/a"));
    EXPECT_EQ(lines[1], "OK  b  " + Url("/page/b"));
}

TEST_F(CheckCommandTest, JUnitReportIsWellFormedWhateverTheBytes) {
    using namespace std::string_literals;
    const std::vector<TestEntry> rows{
        Row("<b>\"quoted\" & 'single'</b>", Url("/page/a?x=1&y=<2>"), "Welcome to a"),
        Row("]]> cdata end", Url("/page/b"), "]]>"),
        Row("nul\0and\x01\x1B[31mescape"s, Url("/page/c"), "x", "Welcome"),
        Row("bad utf-8 \xC3\x28 \xFF \xED\xA0\x80", Url("/hostile"), "missing"),
        Row("fine \xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "http://\xFF]]>&<host\x01/", "x"),
    };
    WriteCatalogue(".", rows);
    // The path goes through out, so it cannot be opened while out does not exist, and the command
    // exits 2.
    const ProcessResult r = Check({"--junit", "out/../junit.xml"});
    ASSERT_EQ(r.status, 2) << "the folder out does not exist";
    fs::create_directory("out");
    // With out made, the same path names junit.xml in the current folder, and the run exits 1 for
    // its failures.
    const ProcessResult run = Check({"--junit", "out/../junit.xml"});
    EXPECT_EQ(run.status, 1) << run.err;

    // xmllint must accept the file with no message at all.
    const ProcessResult lint = RunProcess({"/usr/bin/xmllint", "--noout", "junit.xml"});
    EXPECT_EQ(lint.status, 0) << lint.err << ReadBytes("junit.xml");
    EXPECT_EQ(lint.err, "");
    EXPECT_EQ(XPath("junit.xml", "count(/testsuite/testcase)"), "5");
    EXPECT_EQ(XPath("junit.xml", "string(/testsuite/@tests)"), "5");
    // Rows 2 to 4 fail ("]]>" is not on page b, NEG1 "Welcome" is on page c, "missing" is not on
    // /hostile), and row 5's URL cannot be fetched, which gives the one error.
    EXPECT_EQ(XPath("junit.xml", "count(//testcase[not(*)])"), "1") << "only the first passed";
    EXPECT_EQ(XPath("junit.xml", "count(//failure)"), "3");
    EXPECT_EQ(XPath("junit.xml", "count(//error)"), "1");
    // Texts come through whole where XML can carry them, and with U+FFFD where it cannot.
    EXPECT_EQ(XPath("junit.xml", "string(//testcase[1]/@name)"), rows[0].title);
    EXPECT_EQ(XPath("junit.xml", "string(//testcase[2]/@name)"), rows[1].title);
    // The three control bytes in the title (NUL, \x01 and \x1B) each become one U+FFFD, while the
    // "[31m" that follows is kept as text.
    EXPECT_EQ(XPath("junit.xml", "string(//testcase[3]/@name)"),
              "nul\xEF\xBF\xBD"
              "and\xEF\xBF\xBD\xEF\xBF\xBD[31mescape");
    EXPECT_EQ(XPath("junit.xml", "string(//testcase[4]/@name)"),
              "bad utf-8 \xEF\xBF\xBD( \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(XPath("junit.xml", "string(//testcase[5]/@name)"), rows[4].title);
    EXPECT_EQ(XPath("junit.xml", "string(//testcase[3]/failure/@message)"),
              "Error String Found:Welcome");
    EXPECT_THAT(XPath("junit.xml", "string(//testcase[4]/failure)"),
                HasSubstr("page starts: \"<title>]]> & <\"NUL\\x00 here"));
}

TEST_F(CheckCommandTest, CtrlCStopsTheRunAsStopDoesAndExits130) {
    WriteCatalogue(
        ".", {Row("first", Url("/page/a"), "Welcome to a"), Row("slow", Url("/slow"), "Welcome"),
              Row("last", Url("/page/c"), "Welcome to c")});
    WriteBytes("Footer.htm", "<p>footer</p>");
    // Started without waiting, so the signal can be sent while the run is in progress.
    Process check({kProgram, "--junit", "junit.xml"});
    // Polls for up to 1000 × 10 ms for the slow page, so SIGINT arrives while that download is
    // held open.
    for (int i = 0; i < 1000 && !slowAsked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(slowAsked) << "the slow page was never asked for";
    const auto signalled = std::chrono::steady_clock::now();
    check.Signal(SIGINT);
    const ProcessResult r = check.Wait(30);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();

    // 130 is 128 plus SIGINT's number 2, the shell's status for a run ended by Ctrl-C.
    EXPECT_EQ(r.status, 130) << "signal " << r.signal << "\n" << r.out << r.err;
    // Well under the 20 s that /slow holds its answer, so the run does not wait for that download.
    EXPECT_LT(seconds, 5.0) << "stopping does not wait for the slow page";
    // Only the first test's line is written, yet the footer still ends the report, as after a full
    // run.
    EXPECT_EQ(Masked(ReadBytes("tester.log")), "\r\n<time> " + Url("/page/a") + " OK");
    EXPECT_EQ(Masked(ReadBytes("report.htm")),
              "\r\n<time> " + Url("/page/a") + " OK<br><p>footer</p>");
    EXPECT_THAT(r.out, HasSubstr("Stopped after 1 of 3 tests: 1 OK, 0 failed, 0 not downloaded"));
    // The two tests that never finished are reported as skipped.
    EXPECT_EQ(XPath("junit.xml", "string(/testsuite/@skipped)"), "2");
    EXPECT_EQ(XPath("junit.xml", "count(//testcase/skipped)"), "2");
}

TEST_F(CheckCommandTest, MaxRunTimeStopsTheRunAsCtrlCDoesAndSaysHowManyTestsWereNotRun) {
    WriteCatalogue(
        ".", {Row("first", Url("/page/a"), "Welcome to a"), Row("slow", Url("/slow"), "Welcome"),
              Row("last", Url("/page/c"), "Welcome to c")});
    WriteBytes("Footer.htm", "<p>footer</p>");
    const auto started = std::chrono::steady_clock::now();
    Process check({kProgram, "--max-run-time", "0.5", "--junit", "junit.xml"});
    const ProcessResult r = check.Wait(30);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // 124 is the status the coreutils timeout command uses for a time limit.
    EXPECT_EQ(r.status, 124) << "signal " << r.signal << "\n" << r.out << r.err;
    EXPECT_TRUE(slowAsked);
    // The limit must not fire before 0.5 s.
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 5.0) << "stopping does not wait for the slow page";
    // The slow test was under way and the last never started, so 2 of 3 tests are counted as not
    // run.
    EXPECT_THAT(r.err, HasSubstr("sitequill-check: stopped by --max-run-time after 0.5 s: 2 of 3 "
                                 "tests not run\n"));
    EXPECT_EQ(Masked(ReadBytes("tester.log")), "\r\n<time> " + Url("/page/a") + " OK");
    EXPECT_EQ(Masked(ReadBytes("report.htm")),
              "\r\n<time> " + Url("/page/a") + " OK<br><p>footer</p>");
    EXPECT_THAT(r.out, HasSubstr("Stopped after 1 of 3 tests: 1 OK, 0 failed, 0 not downloaded"));
    EXPECT_EQ(XPath("junit.xml", "count(//testcase/skipped)"), "2");

    // A run that ends in time is not touched by the limit.
    WriteCatalogue(".", {Row("first", Url("/page/a"), "Welcome to a")});
    // The limit of 60 s is far beyond one quick page, so the status stays 0 and nothing about the
    // limit is printed.
    const ProcessResult quick = Process({kProgram, "--max-run-time", "60"}).Wait(30);
    EXPECT_EQ(quick.status, 0) << quick.out << quick.err;
    EXPECT_THAT(quick.err, Not(HasSubstr("max-run-time")));
}

TEST_F(CheckCommandTest, JobsSetsHowManyPagesDownloadAtOnce) {
    std::vector<TestEntry> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(Row(Numbered("t", i), Url(Numbered("/counted/", i)), "Welcome"));
    WriteCatalogue(".", rows);
    for (const int jobs : {1, 3}) {
        // mostActive is reset for each round. Six answers held for 200 ms each make three of them
        // overlap when three jobs are allowed, and never more than one when one job is.
        mostActive = 0;
        const ProcessResult r = Check({"--jobs", std::to_string(jobs)});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(mostActive, jobs);
    }
}

TEST_F(CheckCommandTest, AReaderThatGoesAwayDoesNotCutTheRunShort) {
    std::vector<TestEntry> rows;
    for (int i = 0; i < 20; ++i)
        rows.push_back(Row(Numbered("t", i), Url(Numbered("/page/", i)), "Nowhere"));
    WriteCatalogue(".", rows);
    WriteBytes("Footer.htm", "<p>footer</p>");
    // head ends at once; the command's writes to the pipe then fail, which it says once, and
    // it exits as a command that could not do all it should (2), after the whole run.
    const ProcessResult r = RunProcess(
        {"/bin/bash", "-c", "'" + std::string(kProgram) + "' | head -c 0; echo ${PIPESTATUS[0]}"});
    EXPECT_EQ(r.out, "2\n") << r.err;
    EXPECT_EQ(r.err, "sitequill-check: cannot write to standard output: Broken pipe\n");
    // Twenty results give 21 lines once split after the leading "\r\n", so every test ran.
    EXPECT_EQ(Lines(ReadBytes("tester.log")).size(), 21u);
    // The footer was still written after the pipe broke.
    EXPECT_TRUE(ReadBytes("report.htm").ends_with("<br><p>footer</p>"));
}

TEST_F(CheckCommandTest, QuietPrintsTheSummaryOnlyAndProgressNeedsATerminal) {
    WriteCatalogue(".",
                   {Row("a", Url("/page/a"), "Welcome to a"), Row("b", Url("/page/b"), "Nowhere")});
    ProcessResult r = Check({"--quiet"});
    EXPECT_EQ(r.status, 1);
    // --quiet prints only the summary line and nothing on stderr.
    EXPECT_THAT(r.out,
                ::testing::MatchesRegex("2 tests: 1 OK, 1 failed, 0 not downloaded, [0-9.]+ s\n"));
    EXPECT_EQ(r.err, "");

    r = Check({});
    EXPECT_EQ(r.err, "") << "no progress counter when stderr is not a terminal";
    EXPECT_THAT(r.out, HasSubstr("POS1 \"Nowhere\" is not on the page"));

    ProcessOptions onTerminal;
    onTerminal.stderrOnTerminal = true;
    // With one job the counter steps in order, [1/2] then [2/2].
    r = Check({"--jobs", "1"}, onTerminal);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("[1/2]"));
    EXPECT_THAT(r.err, HasSubstr("[2/2]"));
    // A carriage return followed by the ANSI erase-to-end-of-line sequence clears the counter from
    // the terminal line.
    EXPECT_THAT(r.err, HasSubstr("\r\033[K")) << "the counter is taken off the line again";
    EXPECT_THAT(r.out, Not(HasSubstr("[1/2]")));
}

TEST_F(CheckCommandTest, NeedsNoDisplayAndLinksNoWindowLibrary) {
    ProcessOptions noDisplay;  // DISPLAY and WAYLAND_DISPLAY are taken out of the environment
    ASSERT_THAT(noDisplay.unset, ::testing::Contains("DISPLAY"));
    WriteCatalogue(".", {Row("a", Url("/page/a"), "Welcome to a")});
    EXPECT_EQ(Check({}, noDisplay).status, 0);

    ProcessResult r = Check({"--version"}, noDisplay);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "sitequill-check 1.0.0.1\n");
    r = Check({"--help"}, noDisplay);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("Usage: sitequill-check [OPTIONS] [TITLE...]"));
    EXPECT_THAT(r.out, HasSubstr("--junit FILE"));

    // objdump -p lists the NEEDED shared libraries recorded in the binary.
    const ProcessResult objdump = RunProcess({"/usr/bin/objdump", "-p", kProgram});
    ASSERT_EQ(objdump.status, 0) << objdump.err;
    EXPECT_THAT(objdump.out, HasSubstr("NEEDED               libcurl"));
    for (const char* library : {"libwx", "libgtk", "libgdk", "libX11", "libwayland"})
        EXPECT_THAT(objdump.out, Not(HasSubstr(library)));
}

#ifdef SITEQUILL_WINDOW_PROGRAM
TEST_F(CheckCommandTest, WindowProgramAnswersHelpAndVersionWithoutADisplay) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* outHas;
        const char* errHas;
    } const cases[] = {
        {{"--help"}, 0, "Usage: sitequill [-h | --help | -V | --version]", ""},
        {{"-h"}, 0, "Usage: sitequill", ""},
        {{"-V"}, 0, "sitequill 1.0.0.1\n", ""},
        {{"--version"}, 0, "sitequill 1.0.0.1\n", ""},
        {{"--display=:0"}, 2, "", "the window takes no argument"},
        {{"--help", "--version"}, 2, "", "Usage: sitequill"},
        {{"report.htm"}, 2, "", "Usage: sitequill"},
    };
    // Each case runs the window program with no display set up by this test; only the options that
    // print and exit may succeed.
    for (const Case& c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), SITEQUILL_WINDOW_PROGRAM);
        const ProcessResult r = RunProcess(argv);
        SCOPED_TRACE(::testing::PrintToString(c.args) + "\n" + r.out + r.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.out, HasSubstr(c.outHas));
        EXPECT_THAT(r.err, HasSubstr(c.errHas));
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
    // Still empty: neither --help, --version nor a rejected argument wrote anything.
    EXPECT_TRUE(fs::is_empty(dir.Path())) << "nothing was started in the working folder";
}

// cron and systemd call --print-folder with little or no environment, before and after a
// desktop login made the documents folder.
TEST_F(CheckCommandTest, WindowProgramPrintsTheWorkingFolderThatHoldsTheTests) {
    const std::string home = (dir.Path() / "home").string();
    fs::create_directories(home);
    const auto printFolder = [&](std::vector<std::string> environment) {
        // env -i starts from an empty environment, so only PATH and the given variables reach the
        // program.
        std::vector<std::string> argv{"/usr/bin/env", "-i", "PATH=/usr/bin:/bin"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.insert(argv.end(), {SITEQUILL_WINDOW_PROGRAM, "--print-folder"});
        const ProcessResult r = RunProcess(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    };
    EXPECT_EQ(printFolder({"HOME=" + home}), home + "/Sitequill\n");
    fs::create_directories(home + "/Sitequill");
    WriteBytes(home + "/Sitequill/sq.dat", "TITLE=Home\r\n");
    fs::create_directories(home + "/.config");
    fs::create_directories(home + "/Documents");
    WriteBytes(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    // A folder that already holds sq.dat keeps being printed after the documents folder appears.
    EXPECT_EQ(printFolder({"HOME=" + home}), home + "/Sitequill\n");
    EXPECT_EQ(printFolder({"HOME=" + home, "SITEQUILL_HOME=/srv/pages"}), "/srv/pages\n");
    // Printing the folder creates nothing.
    EXPECT_FALSE(fs::exists(home + "/Documents/Sitequill"));

    // Without HOME, the user database's home folder.
    const struct passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(printFolder({"XDG_CONFIG_HOME=" + home + "/none"}),
              std::string(user->pw_dir) + "/Sitequill\n");
}
#endif

}  // namespace
