// What sitequill-check holds a test to besides its texts: the certificate's end, the page's time
// and, when asked, its HTTP status; each in the terminal, the exit status, JUnit, the Nagios
// line and the Prometheus file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "JudgedRows.h"
#include "MonitoringFormats.h"
#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "check/Monitoring.h"
#include "run/Reasons.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ResultLines.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ThreadedServer.h"

using namespace sqtest;
using namespace check;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Path of the program under test, set by the build. Check puts it first in the command line.
constexpr const char* kProgram = SITEQUILL_CHECK_PROGRAM;
// Seconds per day, used to turn a certificate's seconds left into whole days.
constexpr std::int64_t kDay = 86400;

// Runs the program and returns its exit status, stdout and stderr. With a CA file, the command is
// wrapped in unshare and sh: "$0" is the CA file, which is bind-mounted over the system bundle,
// and "$@" is the program and its arguments, which sh then execs.
ProcessResult Check(std::vector<std::string> args, const std::string& trustedCa = {}) {
    args.insert(args.begin(), kProgram);
    // An empty CA file means no wrapper, for plain HTTP servers.
    if (!trustedCa.empty()) {
        // The child trusts the test's authority as its system's: the system's bundle is the
        // test's file, in a mount namespace of the child's own.
        args.insert(
            args.begin(),
            {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
             "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$@\"", trustedCa});
    }
    return RunProcess(args);
}

// Makes the folder and its parents, then writes the rows as sq.dat. "-C <folder>" points the
// program at that folder.
void WriteCatalogue(const fs::path& folder, const std::vector<TestEntry>& rows) {
    fs::create_directories(folder);
    WriteBytes(folder / "sq.dat", catalogue::FormatCatalogue(rows));
}

/// The value and thresholds of one datum of a plugin line's performance data, by its label.
struct Datum {
    std::string value;
    std::string warn;
    std::string crit;
    std::string min;
};
// Returns nullopt when the line has no " | " section or no datum with that label, which lets tests
// check that a datum is absent.
std::optional<Datum> PerfDatum(const std::string& line, const std::string& label) {
    const auto bar = line.find(" | ");
    if (bar == std::string::npos)
        return std::nullopt;
    // The data starts after "|", so it begins with a space. Requiring a space or the start before
    // the label means "time" cannot match inside "page_time". For example,
    // "page_time=2.003s;1;1.5;0" gives value "2.003s", warn "1", crit "1.5", min "0".
    const std::regex datum("(?:^| )" + label + "=([^; \n]*);([^; \n]*);([^; \n]*);?([^; \n]*)");
    std::smatch m;
    const std::string data = line.substr(bar + 2);
    if (!std::regex_search(data, m, datum))
        return std::nullopt;
    return Datum{m[1], m[2], m[3], m[4]};
}

// Each limit is crossed only strictly past its value. 14 days left and 1.0 s stay Ok, while 13
// days and 1.001 s warn. -1 s left counts as -1 days, so days round down and not toward zero.
TEST(LimitsTest, ALimitIsCrossedOnlyPastItsValue) {
    const std::time_t now = 1'800'000'000;
    Limits limits;
    limits.certWarnDays = 14;
    limits.certCritDays = 7;
    limits.timeWarnSeconds = 1;
    limits.timeCritSeconds = 2.5;
    struct Case {
        // Seconds from now to the certificate's end; 0 means no certificate.
        std::int64_t left;  ///< seconds from now to the certificate's end; 0: no certificate
        double seconds;
        Level cert;
        Level time;
        long days;
    } const cases[] = {
        {14 * kDay, 1.0, Level::Ok, Level::Ok, 14},
        {14 * kDay - 1, 1.001, Level::Warning, Level::Warning, 13},
        {7 * kDay, 2.5, Level::Warning, Level::Warning, 7},
        {7 * kDay - 1, 2.501, Level::Critical, Level::Critical, 6},
        {-1, 0.1, Level::Critical, Level::Ok, -1},  // ended a second ago
        {0, 99, Level::Ok, Level::Critical, 0},     // plain HTTP: no certificate to judge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " s left, " + std::to_string(c.seconds) + " s");
        ::run::JudgedRow row;
        row.verdict.outcome = Outcome::Ok;  // the page passed: only its limits count
        row.download.seconds = c.seconds;
        // When left is 0, neither end time is set, so the row has no certificate to judge.
        if (c.left != 0)
            row.download.certNotAfter = row.download.chainNotAfter = now + c.left;
        // A fixed `now` makes every day count exact, with no dependence on the clock.
        row.standing = ::run::Assess(row.download, limits, now);
        // Recomputes the status, because the standing was set after the row was made.
        Decide(row);
        EXPECT_EQ(row.standing.cert, c.cert);
        EXPECT_EQ(row.standing.time, c.time);
        EXPECT_EQ(row.standing.certDaysLeft, c.days);
        // The row's worst level is the higher of its two, which relies on Ok < Warning < Critical.
        EXPECT_EQ(WorstOf(row), std::max(c.cert, c.time));
    }
    // Without limits nothing is ever over one, and an error status is the page's own affair.
    ::run::JudgedRow row;
    row.verdict.outcome = Outcome::Ok;
    row.download.chainNotAfter = now - 1;
    row.download.seconds = 1e6;
    row.download.status = 500;
    // Default Limits: an ended chain, 1e6 seconds and HTTP 500 must all still give Ok, and no HTTP
    // error is flagged unless asked.
    row.standing = ::run::Assess(row.download, Limits{}, now);
    Decide(row);
    EXPECT_EQ(WorstOf(row), Level::Ok);
    EXPECT_FALSE(row.standing.httpError);
}

/// A page for 127.0.0.1 over HTTPS whose certificate ends in 5 days.
class CertificateLimitTest : public ::testing::Test {
protected:
    // The comma expression creates "certs" before its absolute path is taken. `dir` is declared
    // first, so it is built first and "certs" lands in the scratch folder. The server is given the
    // chain's certificate and key through a lambda that is called at once.
    CertificateLimitTest()
        : certs((fs::create_directory("certs"), fs::absolute("certs").string()), 30, 30, 5),
          server(ThreadedServer::Always("Welcome to the shop"), [this] {
              ServerOptions o;
              o.certFile = certs.certFile;
              o.keyFile = certs.keyFile;
              return o;
          }()) {
        // The page's body holds "Welcome", so the page passes on its texts and only the
        // certificate limit can fail it.
        WriteCatalogue("site", {{"Shop", server.Url("/shop"), "Welcome", "", "", "", ""}});
    }

    ScratchDir dir;
    ChainCertificates certs;
    ThreadedServer server;
};

TEST_F(CertificateLimitTest, ACertificateEndingInFiveDaysWarnsAtFourteenAndIsCriticalAtSeven) {
    const long long notAfter = NotAfterOf(certs.leafFile);
    struct Case {
        std::vector<std::string> limits;
        int status;
        const char* state;
        const char* warn;  ///< the thresholds of cert_days
        const char* crit;
    } const cases[] = {
        {{}, 0, "OK", "", ""},
        {{"--cert-warn", "3"}, 0, "OK", "3:", ""},
        {{"--cert-warn", "14"}, 1, "WARNING", "14:", ""},
        {{"--cert-crit", "7"}, 2, "CRITICAL", "", "7:"},
        {{"--cert-warn=14", "--cert-crit=7"}, 2, "CRITICAL", "14:", "7:"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-C", "site", "--nagios"};
        args.insert(args.end(), c.limits.begin(), c.limits.end());
        // `before` and `after` bracket the run, so the days left can be checked against either
        // side of a second boundary.
        const std::time_t before = std::time(nullptr);
        const ProcessResult r = Check(args, certs.caFile);
        const std::time_t after = std::time(nullptr);
        SCOPED_TRACE(::testing::PrintToString(args) + "\nstdout:\n" + r.out + "stderr:\n" + r.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(PluginFormatProblem(r.out, r.status), "");
        const std::optional<Datum> days = PerfDatum(r.out, "cert_days");
        // Passing runs report cert_days only when a limit was given. The warn field then reads
        // like "3:", the Nagios form meaning alert below 3.
        if (c.status == 0) {
            EXPECT_TRUE(r.out.starts_with("SITEQUILL OK - 1 of 1 tests OK | time="));
            EXPECT_EQ(days.has_value(), !c.limits.empty());
            if (days) {
                EXPECT_EQ(days->warn, c.warn);
            }
            continue;
        }
        // The days left as the check counted them, whole days rounded down.
        ASSERT_TRUE(days.has_value());
        // When crit is not set, its field is empty, and the `warn`/`crit` pair checked later
        // mirrors the options given.
        const long left = std::stol(days->value);
        EXPECT_TRUE(left == (notAfter - after) / kDay || left == (notAfter - before) / kDay)
            << left;
        // Made moments ago for five days: 4 days and some hours left, or 5 within its second.
        EXPECT_TRUE(left == 4 || left == 5) << left;
        EXPECT_TRUE(r.out.starts_with(std::string("SITEQUILL ") + c.state +
                                      " - 1 of 1 not OK: Shop (certificate ends in " +
                                      std::to_string(left) + " days) | "));
        EXPECT_EQ(days->warn, c.warn);
        EXPECT_EQ(days->crit, c.crit);
    }

    // Removes the log left by the --nagios runs, so the check below sees only this run's single
    // line.
    fs::remove("site/tester.log");
    // Without --nagios: the line says why, the summary counts it, the exit status is 1; the
    // log's line is the page's own.
    const ProcessResult plain =
        Check({"-C", "site", "--cert-warn", "14", "--junit", "j.xml"}, certs.caFile);
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_THAT(plain.out, HasSubstr("over a limit  Shop  " + server.Url("/shop") +
                                     "\n    WARNING: the server's certificate ends in "));
    EXPECT_THAT(plain.out, ::testing::ContainsRegex("ends in [45] days, " + run::UtcText(notAfter) +
                                                    " \\(--cert-warn 14\\)\n"));
    EXPECT_THAT(plain.out, ::testing::ContainsRegex(
                               "1 test: 0 OK, 0 failed, 0 not downloaded, 1 over a limit, "));
    // The log keeps the page's own verdict "OK", even though the run exits 1 for the limit.
    EXPECT_EQ(ResultTexts(ReadBytes("site/tester.log")), (std::vector<std::string>{"OK"}));
    const std::string junit = ReadBytes("j.xml");
    EXPECT_THAT(junit, HasSubstr("failures=\"1\" errors=\"0\""));
    EXPECT_THAT(junit, ::testing::ContainsRegex("<failure message=\"over a limit: certificate ends "
                                                "in [45] days\" type=\"certificate ends soon\">"));

    // Prometheus: when the certificate ends, always, with or without limits.
    const ProcessResult prometheus =
        Check({"-C", "site", "--quiet", "--prometheus", "m.prom"}, certs.caFile);
    EXPECT_EQ(prometheus.status, 0) << prometheus.err;
    EXPECT_THAT(ParsedByPrometheus("m.prom"),
                HasSubstr("sitequill_test_tls_cert_expiry_timestamp_seconds [('title', 'Shop'), "
                          "('url', '" +
                          server.Url("/shop") + "')] " + std::to_string(notAfter) + ".0\n"));

    // JSON: the certificate's end and the limit's state, for scripts.
    const ProcessResult json =
        Check({"-C", "site", "--cert-warn", "14", "--json", "-"}, certs.caFile);
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_THAT(json.out, HasSubstr(",\"tls_cert_not_after\":" + std::to_string(notAfter) + ","));
    EXPECT_THAT(json.out, ::testing::ContainsRegex("\"tls_cert_days_left\":[45],"));
    EXPECT_THAT(json.out, HasSubstr(",\"cert_state\":\"warning\",\"time_state\":\"ok\","
                                    "\"state\":\"warning\"}\n"));
    EXPECT_THAT(json.out, HasSubstr(",\"over_limit\":1,"));
}

class PageLimitTest : public ::testing::Test {
protected:
    // Handlers are registered before Start. /slow sleeps 2 s, enough to cross limits of 1 and 1.5.
    // /missing answers 404 with a body that still holds "Welcome" and "</html>".
    PageLimitTest() {
        server.Server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            res.set_content("Welcome, slowly", "text/html");
        });
        server.Server().Get("/fast", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("Welcome", "text/html");
        });
        server.Server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>Welcome, but not here</html>", "text/html");
        });
        server.Start();
    }

    // `dir` is declared before `server`, so it is constructed first.
    ScratchDir dir;
    HttpServer server;
};

TEST_F(PageLimitTest, APageThatTakesTwoSecondsIsOverATimeLimitOfOne) {
    WriteCatalogue("slow", {{"Slow", server.Url("/slow"), "Welcome", "", "", "", ""}});
    WriteCatalogue("fast", {{"Fast", server.Url("/fast"), "Welcome", "", "", "", ""}});
    struct Case {
        const char* folder;
        std::vector<std::string> limits;
        int status;
        const char* begins;
        const char* warn;
        const char* crit;
    } const cases[] = {
        {"slow",
         {"--time-warn", "1"},
         1,
         "SITEQUILL WARNING - 1 of 1 not OK: Slow (took 2.",
         "1",
         ""},
        {"slow",
         {"--time-warn=1", "--time-crit=1.5"},
         2,
         "SITEQUILL CRITICAL - 1 of 1 not OK: Slow (took 2.",
         "1",
         "1.5"},
        {"fast", {"--time-warn", "1"}, 0, "SITEQUILL OK - 1 of 1 tests OK | ", "1", ""},
    };
    for (const Case& c : cases) {
        // Each case overwrites j.xml, so the JUnit checks below read that case's report only.
        std::vector<std::string> args{"-C", c.folder, "--nagios", "--junit", "j.xml"};
        args.insert(args.end(), c.limits.begin(), c.limits.end());
        const ProcessResult r = Check(args);
        SCOPED_TRACE(::testing::PrintToString(args) + "\nstdout:\n" + r.out + "stderr:\n" + r.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(PluginFormatProblem(r.out, r.status), "");
        EXPECT_TRUE(r.out.starts_with(c.begins));
        // The slowest page against the limits; the run's own time stays without them.
        const std::optional<Datum> page = PerfDatum(r.out, "page_time");
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->warn, c.warn);
        EXPECT_EQ(page->crit, c.crit);
        EXPECT_EQ(page->min, "0");
        // The value carries an "s" unit, and std::stod reads the number before it.
        ASSERT_TRUE(page->value.ends_with("s"));
        const double seconds = std::stod(page->value);
        // For example, the 2 s sleep puts /slow at 2.0 s or more, and only those cases exit
        // non-zero.
        EXPECT_EQ(seconds >= 2, c.status != 0) << seconds;
        const std::optional<Datum> run = PerfDatum(r.out, "time");
        ASSERT_TRUE(run.has_value());
        // The run's own time datum never carries thresholds.
        EXPECT_EQ(run->warn + run->crit, "");
        const std::string junit = ReadBytes("j.xml");
        EXPECT_EQ(junit.find("<failure") == std::string::npos, c.status == 0);
        EXPECT_EQ(junit.find("type=\"page too slow\">") != std::string::npos, c.status != 0);
    }
    // Without a limit, no threshold and no page time.
    const ProcessResult none = Check({"-C", "fast", "--nagios"});
    EXPECT_EQ(none.status, 0);
    EXPECT_FALSE(PerfDatum(none.out, "page_time").has_value()) << none.out;
}

TEST_F(PageLimitTest, AnErrorStatusFailsEveryOutputOnlyWhenAskedAndTheLogLineStaysTheSame) {
    const std::string url = server.Url("/missing");
    // The 404 body contains "</html>" and not "Fatal error", so both pages pass on their texts.
    WriteCatalogue("site", {{"Missing", url, "</html>", "", "Fatal error", "", ""},
                            {"Fast", server.Url("/fast"), "Welcome", "", "", "", ""}});
    // The folder's history would add why the test fails since the first run; not asked here.
    const std::vector<std::string> outputs{"-C",           "site",   "--junit",     "j.xml",
                                           "--prometheus", "m.prom", "--no-history"};
    // Reads this run's log lines as "url result", then deletes the log so the next run's lines are
    // compared alone.
    const auto logLines = [] {
        std::vector<std::string> lines;
        for (const ResultLine& line : ResultLines(ReadBytes("site/tester.log")))
            lines.push_back(line.url + " " + line.result);
        fs::remove("site/tester.log");
        return lines;
    };

    // Not asked: the program's rule, the page judged by its texts.
    ProcessResult r = Check(outputs);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("OK  Missing  " + url + "\n"));
    const std::vector<std::string> unasked = logLines();
    EXPECT_THAT(ReadBytes("j.xml"), HasSubstr("failures=\"0\""));
    EXPECT_THAT(
        ParsedByPrometheus("m.prom"),
        HasSubstr("sitequill_test_success [('title', 'Missing'), ('url', '" + url + "')] 1.0\n"));

    // Asked: a failure of its own kind everywhere, the same log line.
    std::vector<std::string> asked = outputs;
    asked.push_back("--fail-on-http-error");
    r = Check(asked);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("over a limit  Missing  " + url +
                                 "\n    CRITICAL: the page answered HTTP 404 "
                                 "(--fail-on-http-error)\nOK  Fast  "));
    EXPECT_THAT(r.out, HasSubstr("2 tests: 1 OK, 0 failed, 0 not downloaded, 1 over a limit, "));
    // Asking for HTTP errors changes the exit status and the outputs, but the log lines stay
    // identical.
    EXPECT_EQ(logLines(), unasked);
    EXPECT_EQ(unasked, (std::vector<std::string>{url + " OK", server.Url("/fast") + " OK"}));
    const std::string junit = ReadBytes("j.xml");
    EXPECT_THAT(junit, HasSubstr("failures=\"1\" errors=\"0\""));
    EXPECT_THAT(junit, HasSubstr("<failure message=\"over a limit: answered HTTP 404\" "
                                 "type=\"HTTP error status\">"));
    const std::string parsed = ParsedByPrometheus("m.prom");
    EXPECT_THAT(parsed, HasSubstr("sitequill_test_success [('title', 'Missing'), ('url', '" + url +
                                  "')] 0.0\n"));
    EXPECT_THAT(parsed, HasSubstr("sitequill_run_tests [('result', 'over_limit')] 1.0\n"));

    // With --nagios, the HTTP error counts as critical, so the exit status is 2.
    asked.push_back("--nagios");
    r = Check(asked);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(PluginFormatProblem(r.out, r.status), "");
    EXPECT_TRUE(
        r.out.starts_with("SITEQUILL CRITICAL - 1 of 2 not OK: Missing (answered HTTP 404) | "))
        << r.out;
}

}  // namespace
