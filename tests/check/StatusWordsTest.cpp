// One run with a test of each status (OK, not OK, not downloaded, over a limit): every output of
// sitequill-check names and counts each status alike, and a test over any of the limits says so
// in the same word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "MonitoringFormats.h"
#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Path of the sitequill-check program, given by the build.
constexpr const char* kProgram = SITEQUILL_CHECK_PROGRAM;

// Three routes, one per way a page can go wrong beside the plain one: /page answers "Welcome",
// /missing answers 404 but still with "Welcome" in its body, and /slow waits before answering.
class StatusWordsTest : public ::testing::Test {
protected:
    StatusWordsTest() {
        auto& s = server.Server();
        s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>Welcome</html>", "text/html");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            // The body holds the positive text, so the page passes the text check; only
            // --fail-on-http-error turns the 404 into a limit it is over.
            res.status = 404;
            res.set_content("<html>Welcome, but not here</html>", "text/html");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // 1.2 s is well past the 0.5 s --time-warn the slow test gives.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            res.set_content("<html>Welcome, slowly</html>", "text/html");
        });
        server.Start();
    }

    void WriteCatalogue(const std::string& folder, const std::vector<TestEntry>& rows) {
        fs::create_directories(folder);
        WriteBytes(fs::path(folder) / "sq.dat", catalogue::FormatCatalogue(rows));
    }

    // Declared before the server, so the server is destroyed first.
    ScratchDir dir;
    HttpServer server;
};

TEST_F(StatusWordsTest, EveryOutputNamesAndCountsEachStatusAlike) {
    const std::string page = server.Url("/page");
    const std::string missing = server.Url("/missing");
    // A closed port, so this test is not downloaded.
    const std::string gone = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    // One row per status: Fine OK, Wrong missing its text, Gone not downloaded, Missing over a
    // limit.
    WriteCatalogue("site", {{"Fine", page, "Welcome", "", "", "", ""},
                            {"Wrong", page, "Goodbye", "", "", "", ""},
                            {"Gone", gone, "Welcome", "", "", "", ""},
                            {"Missing", missing, "Welcome", "", "", "", ""}});
    // One run writes every output; --no-history keeps the runs independent, and the same arguments
    // plus --nagios are run again below.
    const std::vector<std::string> args{
        kProgram,  "-C",    "site",   "--no-history", "--fail-on-http-error",
        "--junit", "j.xml", "--json", "r.json",       "--prometheus",
        "m.prom"};

    const ProcessResult r = RunProcess(args);
    // Exit status 1 here, where the same run with --nagios gives 2.
    EXPECT_EQ(r.status, 1) << r.err;
    // The terminal: a test over a limit has that for its result, and its reason says which.
    EXPECT_THAT(r.out, HasSubstr("OK  Fine  " + page + "\n"));
    EXPECT_THAT(r.out, HasSubstr("Bad - Test String text Not Found  Wrong  " + page + "\n"));
    EXPECT_THAT(r.out, HasSubstr("404  Gone  " + gone + "\n"));
    // Missing is listed by its limit, not as OK, though its text was found.
    EXPECT_THAT(r.out, HasSubstr("over a limit  Missing  " + missing + "\n"));
    EXPECT_THAT(r.out, HasSubstr("\n    CRITICAL: the page answered HTTP 404 "
                                 "(--fail-on-http-error)\n"));
    EXPECT_THAT(r.out, HasSubstr("4 tests: 1 OK, 1 failed, 1 not downloaded, 1 over a limit, "));

    // JSON: one of each in the summary; the over-limit test critical by its error status.
    const std::string json = ReadBytes("r.json");
    // not_run is 0 because all four tests ran.
    EXPECT_THAT(json, HasSubstr("\"judged\":4,\"ok\":1,\"failed\":1,\"not_downloaded\":1,"
                                "\"over_limit\":1,\"not_run\":0,"));
    // The text check still reads "ok" and "OK"; the error status alone makes the state critical.
    EXPECT_THAT(json, HasSubstr("\"title\":\"Missing\",\"url\":\"" + missing +
                                "\",\"outcome\":\"ok\",\"result\":\"OK\",\"http_status\":404,"));
    EXPECT_THAT(json, HasSubstr("\"http_error\":true,\"cert_state\":\"ok\",\"time_state\":\"ok\","
                                "\"state\":\"critical\"}\n"));

    // JUnit: not OK and over a limit are failures, not downloaded an error.
    const std::string junit = ReadBytes("j.xml");
    // Wrong and Missing are failures, Gone the one error.
    EXPECT_THAT(junit, HasSubstr("tests=\"4\" failures=\"2\" errors=\"1\" skipped=\"0\""));
    EXPECT_THAT(junit, HasSubstr("<failure message=\"over a limit: answered HTTP 404\" "
                                 "type=\"HTTP error status\">"));
    EXPECT_THAT(junit, HasSubstr("<failure message=\"Bad - Test String text Not Found\" "
                                 "type=\"positive text missing\">"));
    EXPECT_THAT(junit, HasSubstr("<error message=\"404\" type=\"page not downloaded\">"));

    // Prometheus: one of each by result; only the OK test succeeded.
    const std::string prometheus = ParsedByPrometheus("m.prom");
    for (const char* result : {"ok", "failed", "not_downloaded", "over_limit"})
        EXPECT_THAT(prometheus, HasSubstr(std::string("sitequill_run_tests [('result', '") +
                                          result + "')] 1.0\n"));
    // Missing counts as not succeeded, so success is 1.0 for Fine alone.
    for (const auto& [title, url, success] :
         {std::tuple{"Fine", page, "1.0"}, std::tuple{"Wrong", page, "0.0"},
          std::tuple{"Gone", gone, "0.0"}, std::tuple{"Missing", missing, "0.0"}})
        EXPECT_THAT(prometheus, HasSubstr(std::string("sitequill_test_success [('title', '") +
                                          title + "'), ('url', '" + url + "')] " + success + "\n"));

    // Nagios: the three that are not OK named, one of each in the performance data.
    std::vector<std::string> nagios = args;
    // The same outputs are written again; only stdout and the status are checked.
    nagios.push_back("--nagios");
    const ProcessResult n = RunProcess(nagios);
    EXPECT_EQ(n.status, 2) << n.err;
    EXPECT_EQ(PluginFormatProblem(n.out, n.status), "");
    // Names follow catalogue order, and only the over-limit test carries its reason in
    // parentheses.
    EXPECT_TRUE(n.out.starts_with(
        "SITEQUILL CRITICAL - 3 of 4 not OK: Wrong, Gone, Missing (answered HTTP 404) | "))
        << n.out;
    EXPECT_THAT(n.out, HasSubstr(" tests=4;;;0 ok=1;;;0 failed=1;;;0 not_downloaded=1;;;0 "
                                 "over_limit=1;;;0"));
}

// A limit reached by time rather than by HTTP status must be reported in the same words as the 404
// above.
TEST_F(StatusWordsTest, APageOverATimeLimitSaysSoInTheSameWords) {
    const std::string slow = server.Url("/slow");
    WriteCatalogue("slow", {{"Slow", slow, "Welcome", "", "", "", ""}});
    // Only a warning level is given for time, yet the test still counts as over a limit.
    const ProcessResult r = RunProcess({kProgram, "-C", "slow", "--no-history", "--time-warn",
                                        "0.5", "--junit", "j.xml", "--prometheus", "m.prom"});
    // Exit status 1 for a warning alone, as for a failure.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr("over a limit  Slow  " + slow + "\n"));
    EXPECT_THAT(r.out, ::testing::ContainsRegex("\n    WARNING: the page took [0-9.]+ s "
                                                "\\(--time-warn 0\\.5\\)\n"));
    // A single test is counted as "1 test", not "1 tests".
    EXPECT_THAT(r.out, HasSubstr("1 test: 0 OK, 0 failed, 0 not downloaded, 1 over a limit, "));
    EXPECT_THAT(ReadBytes("j.xml"),
                ::testing::ContainsRegex("<failure message=\"over a limit: took [0-9.]+ s\" "
                                         "type=\"page too slow\">"));
    // Prometheus holds it to the limit asked for as every other output does.
    EXPECT_THAT(
        ParsedByPrometheus("m.prom"),
        HasSubstr("sitequill_test_success [('title', 'Slow'), ('url', '" + slow + "')] 0.0\n"));
    // Counted under over_limit, not failed.
    EXPECT_THAT(ParsedByPrometheus("m.prom"),
                HasSubstr("sitequill_run_tests [('result', 'over_limit')] 1.0\n"));
}

}  // namespace
