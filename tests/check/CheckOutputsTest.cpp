// sitequill-check's files for other programs and its standard output: paths that are not
// regular files refused before the run, reports replaced whole (a full disk or a kill leaves the
// old one), failed writes to stdout ending the command with an error, and the JSON Lines results
// read by Python's json module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The path of the program under test, set by the build as the macro SITEQUILL_CHECK_PROGRAM.
constexpr const char* kProgram = SITEQUILL_CHECK_PROGRAM;

/// The lines of a file or an output, without their ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // A final line without an LF is still returned, and a trailing LF adds no empty line: "a\nb\n"
    // gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and "" gives {}.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // When no LF is left, find returns npos, so substr takes the rest of the text and start
        // jumps to the end, ending the loop.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

/// Each line of a JSON Lines file as Python's json module reads it, dumped again with sorted
/// keys and ASCII escapes; "seconds" and "finished" (which vary) are checked to be numbers and
/// left out, and libcurl's error text is cut to its last part (the first names a time). The
/// parser's error when a line is not JSON.
std::string ParsedByPython(const fs::path& file) {
    const ProcessResult r =
        RunProcess({"/usr/bin/python3", "-c",
                    "import json, sys\n"
                    "with open(sys.argv[1], 'rb') as f:\n"
                    "    data = f.read()\n"
                    "assert data.endswith(b'\\n'), 'not ended by a line feed'\n"
                    "for line in data.decode('utf-8', errors='strict').split('\\n')[:-1]:\n"
                    "    o = json.loads(line)\n"
                    "    for k in ('seconds', 'finished'):\n"
                    "        if k in o:\n"
                    "            assert isinstance(o.pop(k), (int, float)), k\n"
                    "    if o.get('curl_error_text'):\n"
                    "        o['curl_error_text'] = o['curl_error_text'].split(': ')[-1]\n"
                    "    print(json.dumps(o, sort_keys=True))\n",
                    file.string()});
    // A failed assertion or a JSON error makes python3 exit nonzero, with its traceback in r.err.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Each test gets a scratch folder, a loopback HTTP server with the routes below, and a folder "d"
// whose catalogue holds one passing row. The tests use relative paths, and the error texts they
// expect name files under dir.Path().
class CheckOutputsTest : public ::testing::Test {
protected:
    CheckOutputsTest() {
        auto& s = server.Server();
        // /page/<name> answers "<title>T</title>Welcome to <name>". For /page/a that is 16 + 12 =
        // 28 bytes, and for /page/target 16 + 17 = 33, the "bytes" values in the JSON test.
        s.Get(R"(/page/([\w-]+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<title>T</title>Welcome to " + std::string(req.matches[1]),
                            "text/html");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            // /moved answers with a redirect, so a row's final_url differs from its url.
            res.set_redirect("/page/target");
        });
        // Each /slow/<n> answer takes at least 40 ms, so twelve rows run one at a time give the
        // kill test a span of time to strike in.
        s.Get(R"(/slow/(\d+))", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            res.set_content("Welcome, slowly", "text/html");
        });
        // /held marks that it was reached, then polls released every 10 ms for up to 3000 rounds
        // (about 30 s). The run thus waits while a test changes the folder. Both flags are atomics
        // because the server's thread writes or reads them while the test thread does the
        // opposite.
        s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            held = true;
            for (int i = 0; i < 3000 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("Welcome, at last", "text/html");
        });
        server.Start();
        fs::create_directory("d");
        // The default catalogue: row "t" on /page/t, expecting "Welcome", which the page contains.
        WriteCatalogue({Row("t", "/page/t", "Welcome")});
    }

    // Field three is the first positive text, field four a second positive (left empty), and field
    // five the first negative, as the "pos" and "neg" rows of the JSON test confirm.
    TestEntry Row(std::string title, const std::string& path, std::string pos1,
                  std::string neg1 = {}) const {
        return {std::move(title), server.Url(path), std::move(pos1), "", std::move(neg1), "", ""};
    }
    static void WriteCatalogue(const std::vector<TestEntry>& rows) {
        WriteBytes("d/sq.dat", catalogue::FormatCatalogue(rows));
    }
    /// sitequill-check run by bash, after `setup` (redirections, limits), with `args`.
    static ProcessResult CheckIn(const std::string& setup, const std::vector<std::string>& args) {
        // In bash -c, $0 is the program and "$@" the arguments. The setup runs first in the shell,
        // then exec replaces the shell. Redirections and ulimit therefore apply to
        // sitequill-check, and the exit status is its own.
        std::vector<std::string> argv{"/bin/bash", "-c", setup + "; exec \"$0\" \"$@\"", kProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv);
    }

    ScratchDir dir;
    std::atomic<bool> held{false};      ///< /held was asked for
    std::atomic<bool> released{false};  ///< /held may answer
    HttpServer server;
};

TEST_F(CheckOutputsTest, APathThatIsNotARegularFileIsRefusedBeforeTheRunAndLeftAsItWas) {
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    fs::create_directory("folder");
    // One node of every non-regular kind is built: a FIFO, a directory, a bound Unix socket, links
    // to a device, a FIFO and a directory, a two-link loop, and a link through a regular file that
    // cannot resolve.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir.Path() / "socket").string();
    // sun_path has a fixed size, and the value-initialized address supplies the terminating zero,
    // so the path must be strictly shorter.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket file named "socket".
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/dev/null", "device-link");
    fs::create_symlink("fifo", "fifo-link");
    fs::create_symlink("folder", "folder-link");
    fs::create_symlink("loop2", "loop1");
    fs::create_symlink("loop1", "loop2");
    WriteBytes("plain", "");
    fs::create_symlink("plain/below", "below-a-file");
    struct stat devNull {};
    // /dev/null's device number is saved to show afterwards that no run replaced or removed it.
    ASSERT_EQ(::stat("/dev/null", &devNull), 0);

    const struct {
        const char* node;
        const char* kind;
    } nodes[] = {
        {"/dev/null", "a device"},
        {"device-link", "a device"},
        {"fifo", "a FIFO"},
        {"fifo-link", "a FIFO"},
        {"folder", "a directory"},
        {"folder-link", "a directory"},
        {"socket", "a socket"},
        {"loop1", "a loop of symbolic links"},
        {"below-a-file", "a symbolic link that leads to no file"},
    };
    const auto before = FolderSnapshot(".");
    // Three options, nine nodes and two modes make 54 runs. A refusal exits 2, or 3 under
    // --nagios, where the same line is also printed to standard output as an UNKNOWN check.
    for (const char* option : {"--junit", "--prometheus", "--json"})
        for (const auto& node : nodes)
            for (const bool nagios : {false, true}) {
                const std::vector<std::string> args{
                    kProgram, "-C", "d", option, node.node, nagios ? "--nagios" : "-q"};
                SCOPED_TRACE(::testing::PrintToString(args));
                const ProcessResult r = RunProcess(args);
                const std::string line = std::string(option) + " " + node.node + " is " +
                                         node.kind + ", not a regular file";
                EXPECT_EQ(r.status, nagios ? 3 : 2);
                EXPECT_EQ(r.err, "sitequill-check: " + line + "\n");
                EXPECT_EQ(r.out, nagios ? "SITEQUILL UNKNOWN - " + line + "\n" : "");
                // An unchanged snapshot shows the refusal came first: no tester.log or other file
                // appeared in d or beside it.
                EXPECT_EQ(FolderSnapshot("."), before) << "no test ran, nothing was written";
            }
    // One file named by two options, directly or through a link, would hold one report only.
    fs::create_symlink("r.xml", "r-link.json");
    // r.xml does not exist yet, so r-link.json dangles to it, and both spellings must still be
    // seen as the --junit file.
    for (const char* second : {"r.xml", "r-link.json"}) {
        const ProcessResult r =
            RunProcess({kProgram, "-C", "d", "--junit", "r.xml", "--json", second});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "sitequill-check: --junit and --json " + std::string(second) +
                             " name the same file\n");
        EXPECT_FALSE(fs::exists("r.xml"));
        EXPECT_FALSE(fs::exists("d/tester.log"));
    }

    // /dev/null must still be the same character device after all the runs.
    struct stat after {};
    ASSERT_EQ(::stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, devNull.st_rdev);
    ::close(sock);
}

// link.xml points at an existing 0640 file, and dangling.json at a file not yet created. After the
// run, both links remain. real.xml holds the JUnit report with its old mode, and later.json has
// been created through the dangling link.
TEST_F(CheckOutputsTest, ALinkToARegularFileStaysALinkAndTheFileItNamesIsReplaced) {
    WriteBytes("real.xml", "old");
    ::chmod("real.xml", 0640);
    fs::create_symlink("real.xml", "link.xml");
    fs::create_symlink("later.json", "dangling.json");
    const ProcessResult r =
        RunProcess({kProgram, "-C", "d", "-q", "--junit", "link.xml", "--json", "dangling.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink("link.xml"));
    EXPECT_TRUE(fs::is_symlink("dangling.json"));
    EXPECT_TRUE(ReadBytes("real.xml").starts_with("<?xml"));
    EXPECT_EQ(fs::status("real.xml").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the old file's mode is kept";
    EXPECT_THAT(ReadBytes("later.json"), HasSubstr("\"type\":\"summary\""));
}

// Standard output fails in two ways: /dev/full gives ENOSPC on write, and "exec >&-" closes
// descriptor 1. Each mode, even --help, must exit 2 (3 under --nagios), with the reason as the
// last line on standard error.
TEST_F(CheckOutputsTest, AFailedWriteToStandardOutputEndsWithAnError) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-C", "d"}, 2},
        {{"-C", "d", "--quiet"}, 2},
        {{"-C", "d", "--nagios"}, 3},
        {{"-C", "d", "--json", "-"}, 2},
        {{"--help"}, 2},
    };
    for (const auto& c : cases)
        for (const char* setup : {"exec >/dev/full", "exec >&-"}) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + " " + setup);
            const ProcessResult r = CheckIn(setup, c.args);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(Lines(r.err).back(),
                      std::string("sitequill-check: cannot write to standard output: ") +
                          (setup == std::string("exec >&-") ? "it is closed"
                                                            : "No space left on device"));
        }
    // The same runs with an output that takes the lines.
    EXPECT_EQ(RunProcess({kProgram, "-C", "d", "--nagios"}).status, 0);
    EXPECT_EQ(RunProcess({kProgram, "-C", "d", "--json", "-"}).status, 0);
}

// "ulimit -f 4" limits files to 4 blocks (4096 bytes in bash's 1024-byte units), and ignoring
// SIGXFSZ makes an oversized write fail with EFBIG instead of killing the process. Each report
// must fail, keep its old bytes and be named on standard error, and the run exits 2.
TEST_F(CheckOutputsTest, AReportThatCannotBeWrittenWholeLeavesTheOldOne) {
    // A title longer than the file size limit lets the run's own small files be written, but
    // not the reports, which all carry it.
    WriteCatalogue({Row(std::string(6000, 'x'), "/page/t", "Welcome")});
    for (const char* name : {"j.xml", "r.json", "p.prom"})
        WriteBytes(name, std::string("old ") + name);
    const auto before = FolderSnapshot(".");
    const ProcessResult r = CheckIn(
        "ulimit -f 4; trap '' XFSZ",
        {"-C", "d", "-q", "--junit", "j.xml", "--json", "r.json", "--prometheus", "p.prom"});
    EXPECT_EQ(r.status, 2) << r.err;
    for (const char* name : {"j.xml", "r.json", "p.prom"}) {
        EXPECT_EQ(ReadBytes(name), std::string("old ") + name);
        EXPECT_THAT(r.err, HasSubstr((dir.Path() / name).string() + ": File too large\n"));
    }
    // The files the run writes in d are removed from the snapshot. What remains must match the
    // first snapshot, so no partial or temporary report stays behind.
    auto after = FolderSnapshot(".");
    for (const char* ran : {"./d/tester.log", "./d/report.htm", "./d/Header.htm", "./d/Footer.htm",
                            "./d/sitequill-history.sqlite", "./d/sitequill-history.sqlite-wal",
                            "./d/sitequill-history.sqlite-shm"})
        after.erase(ran);
    EXPECT_EQ(after, before) << "no temporary file is left behind";
}

// The run is held inside its one download while j.xml becomes a FIFO. After the release, it must
// notice the change, exit 2 and leave the FIFO. Opening a FIFO for writing blocks until a reader
// appears, so writing through it would keep the run from finishing.
TEST_F(CheckOutputsTest, ATargetThatBecomesAFifoDuringTheRunIsNotReplaced) {
    WriteCatalogue({Row("held", "/held", "Welcome")});
    WriteBytes("j.xml", "old");
    Process child({kProgram, "-C", "d", "-q", "--junit", "j.xml"});
    // Up to 3000 waits of 10 ms for the run's request to reach /held; the ASSERT stops the test if
    // it never does.
    for (int i = 0; i < 3000 && !held; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(held);
    fs::remove("j.xml");
    ASSERT_EQ(::mkfifo("j.xml", 0644), 0);
    released = true;
    const ProcessResult r = child.Wait();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sitequill-check: cannot write " + (dir.Path() / "j.xml").string() +
                         ": it is now a FIFO, not a regular file\n");
    EXPECT_TRUE(fs::is_fifo("j.xml"));
    // Only d and the FIFO remain in the folder, so no temporary report was left.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2)
        << "d and the FIFO, no temporary file";
}

// A full run is timed first. Then eight runs are killed at a random moment in [0, 1.3 × whole).
// The extra 30% lets some kills land after the run has ended, so finished reports get checked as
// well. After each kill, every report must hold its old bytes exactly or be a complete new report.
TEST_F(CheckOutputsTest, AKillAtAnyMomentLeavesTheOldReportsOrWholeNewOnes) {
    std::vector<TestEntry> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back(Row("slow " + std::to_string(i), "/slow/" + std::to_string(i), "Welcome"));
    WriteCatalogue(rows);
    const std::vector<std::string> args{
        kProgram,  "-C",    "d",      "-q",     "-j",           "1",
        "--junit", "j.xml", "--json", "r.json", "--prometheus", "p.prom"};
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProcess(args).status, 0);
    const double whole =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The seed differs each time; the SCOPED_TRACE records the kill time so a failure can be
    // retraced.
    std::mt19937 random(std::random_device{}());
    int oldSeen = 0;
    int newSeen = 0;
    for (int round = 0; round < 8; ++round) {
        const std::map<std::string, std::string> old{
            {"j.xml", "<old/>\n"}, {"r.json", "{\"old\":1}\n"}, {"p.prom", "old 1\n"}};
        for (const auto& [name, bytes] : old)
            WriteBytes(name, bytes);
        const double at = std::uniform_real_distribution<double>(0, whole * 1.3)(random);
        SCOPED_TRACE("killed after " + std::to_string(at) + " s of " + std::to_string(whole));
        Process child(args);
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up; only what is already
        // on disk counts.
        child.Signal(SIGKILL);
        child.Wait();

        for (const auto& [name, bytes] : old) {
            SCOPED_TRACE(name);
            const std::string now = ReadBytes(name);
            if (now == bytes) {
                ++oldSeen;
                continue;
            }
            ++newSeen;
            if (name == "j.xml") {
                EXPECT_EQ(RunProcess({"/usr/bin/xmllint", "--noout", name}).status, 0) << now;
                EXPECT_TRUE(now.ends_with("</testsuite>\n")) << now;
            } else if (name == "r.json") {
                const std::vector<std::string> lines = Lines(ParsedByPython(name));
                // Twelve test lines plus the summary make 13. ASSERT ends the test at the first
                // truncated file.
                ASSERT_EQ(lines.size(), 13u) << now;
                EXPECT_THAT(lines.back(), HasSubstr("\"type\": \"summary\""));
            } else {
                const ProcessResult parsed = RunProcess(
                    {"/usr/bin/python3", "-c",
                     "import sys\n"
                     "from prometheus_client.parser import text_string_to_metric_families\n"
                     "print(len(list(text_string_to_metric_families(open(sys.argv[1]).read()))))",
                     name});
                EXPECT_EQ(parsed.status, 0) << parsed.err << now;
                // The not_run count is the report's last line, so this ending shows the file was
                // written to the end.
                EXPECT_TRUE(now.ends_with("sitequill_run_tests{result=\"not_run\"} 0\n")) << now;
            }
        }
    }
    // How many reports stayed old and how many were new depends on the timing, so the counts are
    // recorded, not asserted.
    RecordProperty("old", oldSeen);
    RecordProperty("new", newSeen);
}

// The six rows cover each outcome: a pass, a negative text found, both positives missing, a
// refused connection, a redirect, and a title with a quote, a backslash, a control byte, a tab and
// the byte 0xE9. In the JSON, that byte comes out as U+00E9.
TEST_F(CheckOutputsTest, JsonLinesAreReadByPythonWithEveryFactOfEachTest) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    WriteCatalogue({
        Row("ok", "/page/a", "Welcome to a"),
        Row("neg", "/page/b", "Welcome", "to b"),
        {"pos", server.Url("/page/c"), "Goodbye", "Farewell", "", "", ""},
        {"gone", closed, "x", "", "", "", ""},
        Row("moved", "/moved", "Welcome to target"),
        Row("t\"\\\x01\t caf\xE9", "/page/d", "Welcome"),
    });
    const std::string a = server.Url("/page/a");
    const std::string b = server.Url("/page/b");
    const std::string c = server.Url("/page/c");
    const std::string d = server.Url("/page/d");
    const auto test = [](const std::string& fields) { return "{" + fields + "}"; };
    // Each expected line is in the form ParsedByPython prints: keys sorted, times removed, and the
    // curl text cut after its last ": ". The summary counts 6 tests: 3 OK, 2 failed and 1 not
    // downloaded, which sum to the 6 judged.
    const std::vector<std::string> expected{
        test("\"announced_bytes\": null, \"bytes\": 28, \"cert_state\": \"ok\", \"curl_error\": "
             "null, "
             "\"curl_error_text\": null, \"final_url\": \"" +
             a +
             "\", \"found\": null, \"found_at\": null, \"http_error\": false, \"http_status\": "
             "200, \"missing\": [], "
             "\"outcome\": \"ok\", \"page_change\": null, \"previous_outcome\": null, \"result\": "
             "\"OK\", \"retried\": "
             "false, \"since\": null, \"state\": \"ok\", "
             "\"time_state\": \"ok\", \"title\": \"ok\", \"tls_cert_days_left\": null, "
             "\"tls_cert_not_after\": null, \"tls_chain_not_after\": null, \"type\": \"test\", "
             "\"url\": \"" +
             a + "\""),
        test("\"announced_bytes\": null, \"bytes\": 28, \"cert_state\": \"ok\", \"curl_error\": "
             "null, "
             "\"curl_error_text\": null, \"final_url\": \"" +
             b +
             "\", \"found\": \"NEG1\", \"found_at\": 24, \"http_error\": false, \"http_status\": "
             "200, \"missing\": [], "
             "\"outcome\": \"negative_found\", \"page_change\": null, \"previous_outcome\": null, "
             "\"result\": \"Error "
             "String Found:to b\", "
             "\"retried\": false, \"since\": null, \"state\": \"critical\", \"time_state\": "
             "\"ok\", \"title\": "
             "\"neg\", \"tls_cert_days_left\": null, \"tls_cert_not_after\": null, "
             "\"tls_chain_not_after\": null, \"type\": \"test\", \"url\": \"" +
             b + "\""),
        test(
            "\"announced_bytes\": null, \"bytes\": 28, \"cert_state\": \"ok\", \"curl_error\": "
            "null, "
            "\"curl_error_text\": null, \"final_url\": \"" +
            c +
            "\", \"found\": null, \"found_at\": null, \"http_error\": false, \"http_status\": 200, "
            "\"missing\": [\"POS1\", \"POS2\"], \"outcome\": \"positive_missing\", "
            "\"page_change\": null, \"previous_outcome\": null, "
            "\"result\": \"Bad - Test String text Not Found\", \"retried\": false, \"since\": "
            "null, \"state\": "
            "\"critical\", \"time_state\": \"ok\", \"title\": \"pos\", \"tls_cert_days_left\": "
            "null, \"tls_cert_not_after\": null, \"tls_chain_not_after\": null, \"type\": "
            "\"test\", \"url\": \"" +
            c + "\""),
        test("\"announced_bytes\": null, \"bytes\": 0, \"cert_state\": \"ok\", \"curl_error\": 7, "
             "\"curl_error_text\": \"Couldn't connect to server\", \"final_url\": null, "
             "\"found\": null, \"found_at\": null, \"http_error\": false, \"http_status\": "
             "null, \"missing\": [], "
             "\"outcome\": \"not_downloaded\", \"page_change\": null, \"previous_outcome\": null, "
             "\"result\": \"404\", "
             "\"retried\": false, \"since\": null, \"state\": "
             "\"critical\", \"time_state\": \"ok\", \"title\": \"gone\", "
             "\"tls_cert_days_left\": null, \"tls_cert_not_after\": null, \"tls_chain_not_after\": "
             "null, \"type\": \"test\", \"url\": \"" +
             closed + "\""),
        test("\"announced_bytes\": null, \"bytes\": 33, \"cert_state\": \"ok\", \"curl_error\": "
             "null, "
             "\"curl_error_text\": null, \"final_url\": \"" +
             server.Url("/page/target") +
             "\", \"found\": null, \"found_at\": null, \"http_error\": false, \"http_status\": "
             "200, \"missing\": [], "
             "\"outcome\": \"ok\", \"page_change\": null, \"previous_outcome\": null, \"result\": "
             "\"OK\", \"retried\": "
             "false, \"since\": null, \"state\": \"ok\", "
             "\"time_state\": \"ok\", \"title\": \"moved\", \"tls_cert_days_left\": null, "
             "\"tls_cert_not_after\": null, \"tls_chain_not_after\": null, \"type\": \"test\", "
             "\"url\": \"" +
             server.Url("/moved") + "\""),
        test("\"announced_bytes\": null, \"bytes\": 28, \"cert_state\": \"ok\", \"curl_error\": "
             "null, "
             "\"curl_error_text\": null, \"final_url\": \"" +
             d +
             "\", \"found\": null, \"found_at\": null, \"http_error\": false, \"http_status\": "
             "200, \"missing\": [], "
             "\"outcome\": \"ok\", \"page_change\": null, \"previous_outcome\": null, \"result\": "
             "\"OK\", "
             "\"retried\": false, \"since\": null, \"state\": \"ok\", \"time_state\": \"ok\", "
             "\"title\": "
             "\"t\\\"\\\\\\u0001\\t caf\\u00e9\", \"tls_cert_days_left\": null, "
             "\"tls_cert_not_after\": null, \"tls_chain_not_after\": null, \"type\": \"test\", "
             "\"url\": \"" +
             d + "\""),
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, split to fit the width
        "{\"failed\": 2, \"judged\": 6, \"not_downloaded\": 1, \"not_run\": 0, \"ok\": 3, "
        "\"over_limit\": 0, "
        "\"shard\": null, \"stopped\": false, \"tests\": 6, \"type\": \"summary\"}",
    };

    // To standard output, alone there; and to a file, beside the usual lines.
    // Without the history, whose facts (since, previous_outcome) are null then.
    const ProcessResult out = RunProcess({kProgram, "-C", "d", "--no-history", "--json", "-"});
    // Exit status 1 because some tests did not pass. The output is saved to a file so the same
    // parser reads it.
    EXPECT_EQ(out.status, 1) << out.err;
    WriteBytes("out.json", out.out);
    EXPECT_EQ(Lines(ParsedByPython("out.json")), expected);

    const ProcessResult file =
        RunProcess({kProgram, "-C", "d", "--no-history", "--json", "r.json"});
    EXPECT_EQ(file.status, 1) << file.err;
    // With --json given a file, standard output still carries the usual summary line.
    EXPECT_THAT(file.out, HasSubstr("6 tests: 3 OK, 2 failed, 1 not downloaded"));
    EXPECT_EQ(Lines(ParsedByPython("r.json")), expected);

    // A shard's summary names it; with --nagios the lines can only go to a file.
    EXPECT_EQ(RunProcess({kProgram, "-C", "d", "-q", "--shard", "2/3", "--json", "s.json"}).status,
              1);
    // --shard 2/3 keeps positions 2 and 5 of the six rows (the next, 8, is past the end), hence
    // "tests": 2.
    EXPECT_THAT(ParsedByPython("s.json"),
                HasSubstr("\"shard\": \"2/3\", \"stopped\": false, \"tests\": 2"));
    // Refused before any test runs: exit 3 under --nagios, with the clash message on standard
    // error.
    const ProcessResult both = RunProcess({kProgram, "-C", "d", "--nagios", "--json", "-"});
    EXPECT_EQ(both.status, 3);
    EXPECT_THAT(both.err, HasSubstr("--json - and --nagios both write to standard output"));
}

}  // namespace
