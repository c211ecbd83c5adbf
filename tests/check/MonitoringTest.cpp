// sitequill-check for monitoring systems: the Nagios plugin line checked against the plugin
// format's rules, the Prometheus textfile read by the Prometheus client library's own parser,
// and --quiet's two streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "JudgedRows.h"
#include "MonitoringFormats.h"
#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "check/Monitoring.h"
#include "check/Nagios.h"
#include "check/Prometheus.h"
#include "check/SelectedTests.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using namespace check;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Path of the sitequill-check program, given by the build as the SITEQUILL_CHECK_PROGRAM macro;
// the fixture's Check puts it in front of every argument list.
constexpr const char* kProgram = SITEQUILL_CHECK_PROGRAM;

::run::JudgedRow Judged(std::string title, Outcome outcome) {
    // Every row gets the same URL, so two rows with one title carry the same title and url labels;
    // the Prometheus test below relies on that to make a repeated row.
    return JudgedRow(std::move(title), "http://example.com/", outcome);
}

// The total may be larger than the rows given, as for a stopped run: total 3 with one judged row
// becomes "stopped after 1 of 3 tests". seconds is reported as time=1.500s in the performance
// data, and finished comes back as sitequill_run_timestamp_seconds 1700000000.0.
RunReport Report(const std::vector<::run::JudgedRow>& judged, int total) {
    RunReport run;
    run.tally.total = total;
    // The tally is built here from the rows, apart from the NagiosSummary the test feeds, so the
    // Nagios counts are checked against an independent sum.
    for (const ::run::JudgedRow& t : judged)
        run.tally.Add(t);
    run.seconds = 1.5;
    run.finished = 1'700'000'000;
    return run;
}

// Drives NagiosSummary::Line directly with hand-made reports, so each kind of run is reached
// without a server, and checks every line against PluginFormatProblem as well as against its
// expected text.
TEST(NagiosLineTest, EveryKindOfRunGivesOneLineInThePluginFormat) {
    using O = Outcome;
    std::vector<::run::JudgedRow> many;
    // Pages 4 and 8 are OK and the other six miss their text, so six are not OK; the line names
    // five (pages 1, 2, 3, 5 and 6) and counts page 7 as "and 1 more".
    for (int i = 1; i <= 8; ++i)
        many.push_back(
            Judged("page " + std::to_string(i), i % 4 == 0 ? O::Ok : O::PositiveMissing));
    // Titles that would break the one-line format: '|' comes out as '/', the newline, carriage
    // return and tab each as a space, the Latin-1 byte is read as "café", and the 200-character
    // title is cut short with "...".
    const std::vector<::run::JudgedRow> hostile{
        Judged("a | b", O::NegativeFound),
        Judged("two\nlines\r\tand a 'quote'", O::NotDownloaded),
        Judged("Latin-1 caf\xE9 ||", O::PositiveMissing),
        Judged(std::string(200, 'x'), O::NegativeFound),
        Judged("fine", O::Ok),
    };
    // A stopped run is UNKNOWN (status 3) even though its one judged test passed.
    RunReport stopped = Report({Judged("a", O::Ok)}, 3);
    stopped.stopped = true;
    // A problem writing files makes the run UNKNOWN though the test passed, and the line still
    // carries " | " and performance data.
    RunReport problems = Report({Judged("a", O::Ok)}, 1);
    problems.problem = "tester.log could not be written";
    // A shard puts "shard 2/3:" before the counts in the status text.
    RunReport shard = Report({Judged("a", O::Ok), Judged("b", O::Ok)}, 2);
    shard.shard = "2/3";
    // Over a limit: a warning alone is WARNING, beside a failure CRITICAL.
    ::run::JudgedRow slow = Judged("slow", O::Ok);
    slow.download.seconds = 3;
    slow.standing.time = Level::Warning;
    // Decide is called after the limit level is set, so the row's verdict takes the slow download
    // into account; the line then names it as "slow (took 3.00 s)".
    Decide(slow);
    ::run::JudgedRow shop = Judged("shop", O::Ok);
    shop.standing.certDaysLeft = 4;
    shop.standing.cert = Level::Warning;
    // Four days left on the certificate at warning level; beside an OK test this gives status 1
    // and "certificate ends in 4 days".
    Decide(shop);
    const std::vector<::run::JudgedRow> warned{Judged("fine", O::Ok), shop};
    const std::vector<::run::JudgedRow> warnedAndFailed{slow, Judged("bad", O::PositiveMissing)};

    // Cases whose text names no test leave judged empty, so the summary gets no rows; their counts
    // are still checked against run.tally.
    struct Case {
        const char* what;
        RunReport run;
        std::vector<::run::JudgedRow> judged;
        int status;
        const char* text;  ///< the status text, before " | "
    } const cases[] = {
        {"all OK",
         Report({Judged("a", O::Ok), Judged("b", O::Ok)}, 2),
         {},
         0,
         "SITEQUILL OK - 2 of 2 tests OK"},
        {"empty catalogue", Report({}, 0), {}, 0, "SITEQUILL OK - 0 of 0 tests OK"},
        {"some failed", Report(many, 8), many, 2,
         "SITEQUILL CRITICAL - 6 of 8 not OK: page 1, page 2, page 3, page 5, page 6 and 1 more"},
        {"hostile titles", Report(hostile, 5), hostile, 2,
         "SITEQUILL CRITICAL - 4 of 5 not OK: a / b, two lines  and a 'quote', Latin-1 café //, "
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
        {"stopped", stopped, {}, 3, "SITEQUILL UNKNOWN - stopped after 1 of 3 tests"},
        {"files not written",
         problems,
         {},
         3,
         "SITEQUILL UNKNOWN - the tests ran, but tester.log could not be written | "},
        {"a shard", shard, {}, 0, "SITEQUILL OK - shard 2/3: 2 of 2 tests OK"},
        {"a warning", Report(warned, 2), warned, 1,
         "SITEQUILL WARNING - 1 of 2 not OK: shop (certificate ends in 4 days) | "},
        {"a warning and a failure", Report(warnedAndFailed, 2), warnedAndFailed, 2,
         "SITEQUILL CRITICAL - 2 of 2 not OK: slow (took 3.00 s), bad | "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts outside 0 to 3, so if Line never set the status, PluginFormatProblem would report
        // it as out of range.
        int status = -1;
        // What the --nagios output prints at the end of the run, each test given as judged.
        NagiosSummary summary;
        for (const ::run::JudgedRow& row : c.judged)
            summary.Add(row);
        const std::string line = summary.Line(c.run, status);
        EXPECT_EQ(status, c.status);
        // The line is printed on failure so the reason from PluginFormatProblem can be matched
        // against it.
        EXPECT_EQ(PluginFormatProblem(line, status), "") << line;
        EXPECT_TRUE(line.starts_with(c.text)) << line;
        // Every case, UNKNOWN ones included, must carry the run time as the first datum, with
        // three decimals and a minimum of 0.
        EXPECT_THAT(line, HasSubstr(" | time=1.500s;;;0 tests="));
        // The counts add up to the tests judged: each test is counted once.
        std::smatch m;
        // ASSERT stops the case before m is read when the counts are missing or out of order.
        ASSERT_TRUE(
            std::regex_search(line, m,
                              std::regex(" tests=(\\d+);;;0 ok=(\\d+);;;0 failed=(\\d+);;;0 "
                                         "not_downloaded=(\\d+);;;0 over_limit=(\\d+);;;0")))
            << line;
        // tests= is the run's total, not the judged rows: 3 for the stopped run, where the four
        // counts add up to 1.
        EXPECT_EQ(std::stoi(m[1]), c.run.tally.total);
        EXPECT_EQ(std::stoi(m[2]) + std::stoi(m[3]) + std::stoi(m[4]) + std::stoi(m[5]),
                  c.run.tally.judged)
            << line;
    }
    // Lines for runs that never got going go through the same cleaning: '|' becomes '/', the
    // newline a space, and PluginFormatProblem accepts them without performance data only because
    // their status is 3.
    const std::string unknown = NagiosUnknownLine("cannot read a|b\nc");
    EXPECT_EQ(unknown, "SITEQUILL UNKNOWN - cannot read a/b c\n");
    EXPECT_EQ(PluginFormatProblem(unknown, 3), "");
}

// Writes a Prometheus file with PrometheusWriter in process and reads it back through the client
// library's parser, so label escaping is judged by a real reader rather than by string comparison.
TEST(PrometheusTextTest, TheClientLibrarysParserReadsEveryLabelBack) {
    ScratchDir dir;
    // The first and third rows share a title and URL; the writer must tell them apart, since the
    // parser script fails on two samples with one name and the same labels.
    std::vector<::run::JudgedRow> judged{
        Judged("Home \"quoted\" \\ back\nslash", Outcome::Ok),
        Judged("caf\xE9 (Latin-1)", Outcome::NotDownloaded),
        Judged("Home \"quoted\" \\ back\nslash", Outcome::PositiveMissing),  // a repeated row
        Judged("Ünïcode ✓", Outcome::NegativeFound),
    };
    // Only the first row has download figures, so duration, HTTP status and bytes are expected for
    // it alone: 0.25, 200.0 and 1234.0.
    judged[0].download.status = 200;
    judged[0].download.received = 1234;
    judged[0].download.seconds = 0.25;
    // Five tests selected but four judged: the fifth, "later", is counted as not_run.
    RunReport run = Report(judged, 5);
    run.shard = "1/2";
    // Written by --prometheus's writer, as a run of five tests stopped after four writes it.
    std::vector<TestEntry> selected;
    for (const ::run::JudgedRow& t : judged)
        selected.push_back(t.test);
    selected.push_back({"later", "http://example.com/later"});
    const TestVector list(selected);
    PrometheusWriter writer;
    std::string error;
    // The shard given to Open reappears as a shard label on every sample, run metrics included.
    ASSERT_TRUE(writer.Open("sq.prom", list, run.shard, error)) << error;
    for (const ::run::JudgedRow& t : judged)
        writer.Judged(t, {});
    // Finish has to succeed before the file is read; the file name is relative, so it lands in the
    // scratch directory.
    ASSERT_TRUE(writer.Finish({run, {"site", "2026-12-12T10:00:00", 1.5}, list}, error)) << error;
    const std::string parsed = ParsedByPrometheus("sq.prom");
    // The parser's labels printed as Python sorts and quotes them: the backslash appears doubled
    // and the newline as \n, inside C++ escapes of their own.
    const std::string home =
        "('title', 'Home \"quoted\" \\\\ back\\nslash'), ('url', 'http://example.com/')]";
    for (const std::string& expected : {
             "sitequill_test_success [('shard', '1/2'), " + home + " 1.0\n",
             "sitequill_test_success [('repeat', '2'), ('shard', '1/2'), " + home + " 0.0\n",
             "sitequill_test_duration_seconds [('shard', '1/2'), " + home + " 0.25\n",
             "sitequill_test_http_status [('shard', '1/2'), " + home + " 200.0\n",
             "sitequill_test_bytes [('shard', '1/2'), " + home + " 1234.0\n",
             std::string("sitequill_test_success [('shard', '1/2'), ('title', 'café (Latin-1)'), "
                         "('url', 'http://example.com/')] 0.0\n"),
             std::string("sitequill_test_success [('shard', '1/2'), ('title', 'Ünïcode ✓'), "
                         "('url', 'http://example.com/')] 0.0\n"),
             std::string("sitequill_run_timestamp_seconds [('shard', '1/2')] 1700000000.0\n"),
             std::string("sitequill_run_duration_seconds [('shard', '1/2')] 1.5\n"),
             std::string("sitequill_run_complete [('shard', '1/2')] 1.0\n"),
             std::string("sitequill_run_tests [('result', 'ok'), ('shard', '1/2')] 1.0\n"),
             std::string("sitequill_run_tests [('result', 'failed'), ('shard', '1/2')] 2.0\n"),
             std::string(
                 "sitequill_run_tests [('result', 'not_downloaded'), ('shard', '1/2')] 1.0\n"),
             std::string("sitequill_run_tests [('result', 'not_run'), ('shard', '1/2')] 1.0\n"),
         })
        EXPECT_THAT(parsed, HasSubstr(expected));
}

// Runs the real program against a loopback server: /page/<name> answers "Welcome to <name>", and
// /missing answers 404 with "Not here".
class MonitoringCommandTest : public ::testing::Test {
protected:
    MonitoringCommandTest() {
        server.Server().Get(
            R"(/page/([\w-]+))", [](const httplib::Request& req, httplib::Response& res) {
                res.set_content("Welcome to " + std::string(req.matches[1]), "text/html");
            });
        server.Server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("Not here", "text/html");
        });
        server.Start();
    }

    static void WriteCatalogue(const fs::path& folder, const std::vector<TestEntry>& rows) {
        fs::create_directories(folder);
        // sq.dat in the folder is the catalogue that -C points the program at.
        WriteBytes(folder / "sq.dat", catalogue::FormatCatalogue(rows));
    }
    // Only title, URL and positive text are set; the other four fields stay empty.
    TestEntry Row(std::string title, const std::string& path, std::string pos) const {
        return {std::move(title), server.Url(path), std::move(pos), "", "", "", ""};
    }
    static ProcessResult Check(std::vector<std::string> args) {
        args.insert(args.begin(), kProgram);
        return RunProcess(args);
    }

    // Declared before the server, so the server is destroyed first.
    ScratchDir dir;
    HttpServer server;
};

TEST_F(MonitoringCommandTest, NagiosModePrintsOnlyThePluginLineAndItsStatus) {
    // Both rows pass: "Welcome" is found in "Welcome to b" as well.
    WriteCatalogue("ok", {Row("a", "/page/a", "Welcome to a"), Row("b", "/page/b", "Welcome")});
    // One row misses its text and one cannot connect to a closed port, so two of three are not OK,
    // and the pipe in the title must come out as '/'.
    WriteCatalogue("bad", {Row("a | pipe", "/page/a", "Goodbye"),
                           {"gone", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "",
                            "", "", "", ""},
                           Row("b", "/page/b", "Welcome")});
    // A folder with no sq.dat, so the catalogue cannot be read.
    fs::create_directory("none");
    WriteCatalogue("badreport", {Row("a", "/page/a", "Welcome to a")});
    // A directory takes the name report.htm in the catalogue folder, so the files cannot all be
    // written after the tests have run.
    fs::create_directory("badreport/report.htm");
    // Setup errors (a missing catalogue, an unwritable JUnit path, a bad --jobs value, an unknown
    // title) must still give one plugin line and status 3, where without --nagios an unwritable
    // path gives status 2.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* begins;
    } const cases[] = {
        {{"-C", "ok", "--nagios"}, 0, "SITEQUILL OK - 2 of 2 tests OK | time="},
        {{"--nagios", "-C", "bad"}, 2, "SITEQUILL CRITICAL - 2 of 3 not OK: a / pipe, gone | "},
        {{"-C", "none", "--nagios"}, 3, "SITEQUILL UNKNOWN - cannot read the catalogue"},
        {{"-C", "badreport", "--nagios"}, 3, "SITEQUILL UNKNOWN - the tests ran, but tester.log"},
        {{"-C", "ok", "--nagios", "--junit", "no-such/j.xml"},
         3,
         "SITEQUILL UNKNOWN - cannot write"},
        {{"-C", "ok", "--nagios", "--jobs", "x"}, 3, "SITEQUILL UNKNOWN - bad command line"},
        {{"-C", "ok", "--nagios", "nope"}, 3, "SITEQUILL UNKNOWN - no test titled \"nope\""},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Check(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args) + "\nstdout:\n" + r.out + "stderr:\n" +
                     r.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(PluginFormatProblem(r.out, r.status), "");
        EXPECT_TRUE(r.out.starts_with(c.begins));
        // In Nagios mode the connection diagnostic stays out of stderr, though the "bad" catalogue
        // has a test that cannot connect.
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("OpenUrl failed")));
    }
}

TEST_F(MonitoringCommandTest, PrometheusFileIsReplacedInOneStepAndReadByTheParser) {
    const std::string goneUrl = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    WriteCatalogue("site", {Row("Home", "/page/home", "Welcome"),
                            Row("Missing", "/missing", "Welcome"),
                            {"Gone", goneUrl, "", "", "", "", ""}});
    fs::create_directory("textfile");
    WriteBytes("textfile/sitequill.prom", "old\n");
    // A hard link shares the old file's contents; writing into the file in place would change
    // old-copy too, and renaming a new file over the name leaves it alone.
    fs::create_hard_link("textfile/sitequill.prom", "old-copy");  // sees the old file only

    const ProcessResult r =
        Check({"-C", "site", "--prometheus", "textfile/sitequill.prom", "--quiet"});
    // Status 1: one page failed and one was not downloaded.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadBytes("old-copy"), "old\n");  // renamed over, never written into
    // A single entry in the folder: no temporary file is left behind beside the result.
    EXPECT_EQ(std::distance(fs::directory_iterator("textfile"), fs::directory_iterator()), 1);
    struct stat st {};
    ASSERT_EQ(::stat("textfile/sitequill.prom", &st), 0);
    // Read bits for owner, group and others.
    EXPECT_EQ(st.st_mode & 0444, 0444u) << "the collector must be able to read it";

    const std::string parsed = ParsedByPrometheus("textfile/sitequill.prom");
    // Without --shard there is no shard label, so only title and url appear, and the run metrics
    // show empty labels.
    const auto labels = [&](const std::string& title, const std::string& url) {
        return "[('title', '" + title + "'), ('url', '" + url + "')] ";
    };
    const std::string home = labels("Home", server.Url("/page/home"));
    const std::string missing = labels("Missing", server.Url("/missing"));
    const std::string gone = labels("Gone", goneUrl);
    // 15 bytes is the length of "Welcome to home": 7, a space, 2, a space, 4.
    for (const std::string& expected : {
             "sitequill_test_success " + home + "1.0\n",
             "sitequill_test_http_status " + home + "200.0\n",
             "sitequill_test_bytes " + home + "15.0\n",
             "sitequill_test_success " + missing + "0.0\n",
             "sitequill_test_http_status " + missing + "404.0\n",
             "sitequill_test_http_status " + gone + "0.0\n",
             std::string("sitequill_run_tests [('result', 'failed')] 1.0\n"),  // the 404 page
             std::string("sitequill_run_tests [('result', 'not_downloaded')] 1.0\n"),
             std::string("sitequill_run_complete [] 1.0\n"),
         })
        EXPECT_THAT(parsed, HasSubstr(expected));
    // Ten digits starting with 1: the real clock time in seconds, not a fixed value.
    EXPECT_THAT(parsed,
                ::testing::ContainsRegex("sitequill_run_timestamp_seconds \\[\\] 1[0-9]{9}"));

    // Without --nagios an unwritable file is a usage error: status 2, with the path in the
    // message.
    const ProcessResult nowhere = Check({"-C", "site", "--prometheus", "no-such/x.prom"});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_THAT(nowhere.err, HasSubstr("no-such/x.prom"));
}

TEST_F(MonitoringCommandTest, QuietPrintsTheSummaryAloneOnBothStreams) {
    WriteCatalogue("site", {Row("Home", "/page/home", "Welcome"),
                            {"Gone", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "",
                             "", "", "", ""}});
    // Status 1 because one test cannot connect; stdout is the summary line alone.
    const ProcessResult quiet = Check({"-C", "site", "--quiet"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_THAT(quiet.out,
                ::testing::MatchesRegex("2 tests: 1 OK, 0 failed, 1 not downloaded, [0-9.]+ s\n"));
    // The connection diagnostic that a normal run prints to stderr is left out under --quiet.
    EXPECT_EQ(quiet.err, "");
    // Without --quiet the window's own diagnostic line is still there.
    EXPECT_THAT(Check({"-C", "site"}).err, HasSubstr("OpenUrl failed: 7\n"));
}

}  // namespace
