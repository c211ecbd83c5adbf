// The run's tests kept as the catalogue's bytes (read as the catalogue format reads them, then
// narrowed by shard and title), and the Prometheus file written as the run goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "JudgedRows.h"
#include "catalogue/CatalogueFormat.h"
#include "check/Prometheus.h"
#include "check/SelectedTests.h"
#include "run/JudgedRow.h"
#include "tests/support/ScratchDir.h"

using namespace check;

namespace {

// The reference here is catalogue::ParseCatalogue, and no expected rows are written out. Whatever
// that parser returns for the same bytes is what SelectedTests must give back through At, Title
// and Url. A change to the parser's rules therefore changes what this test demands.
TEST(SelectedTestsTest, EveryTestReadsAsTheCatalogueFormatReadsIt) {
    // The two entries leave different fields empty, so the formatted catalogue has both filled and
    // blank values in every field position.
    const std::vector<TestEntry> saved{
        {"home", "http://127.0.0.1/", "Welcome", "", "Error", "", "the home page"},
        {"shop", "http://127.0.0.1/shop", "", "Basket", "", "Fatal", ""},
    };
    // Each case is raw input: the window's own formatted bytes, empty input, and hand-written
    // inputs for the reader's edge cases.
    const std::string cases[] = {
        catalogue::FormatCatalogue(saved),
        "",
        "CREATOR=SITEQUILL 1.0\r\n",
        // Fields an entry leaves out keep the entry before's, through one without a title too.
        "TITLE=a\nURL=u1\nPOS1=p\nTITLE=\nURL=u2\nNEG1=n\nTITLE=c\nDESC=d\n",
        // A repeated key: its last line counts; a line without "=" is all key.
        "TITLE=a\r\nURL=1\r\nURL=2\r\nPOS1\r\nPOS2=x=y\r\nNEG1=\r\nNEG2=\r\nDESC=",
        // 0x1A ends the input; CR CR LF keeps one CR; no LF at the very end.
        "TITLE=a\r\r\nURL=u\r\nPOS1=p\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\x1ATITLE=gone\r\n",
        "TITLE=only a title",
    };
    for (const std::string& bytes : cases) {
        // The trace prints the bytes with their escapes, so a failure shows exactly which input,
        // control bytes included, was being read.
        SCOPED_TRACE(::testing::PrintToString(bytes));
        const std::vector<TestEntry> rows = catalogue::ParseCatalogue(bytes);
        const SelectedTests tests(bytes);
        // This is an ASSERT rather than an EXPECT, so the loop below never indexes past the
        // shorter of the two lists.
        ASSERT_EQ(tests.Size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(tests.At(i), rows[i]) << i;
            EXPECT_EQ(tests.Title(i), rows[i].title) << i;
            EXPECT_EQ(tests.Url(i), rows[i].url) << i;
        }
    }
}

// Builds a five-row catalogue in which title "a" occurs twice. Each case applies KeepShard and
// then KeepTitles to a fresh list, and the kept rows are named by their indices into that
// catalogue. The shard cases fit a rule where k/n keeps the rows whose zero-based index i has i %
// n == k - 1. Tracing it, 1/2 keeps 0, 2, 4; 2/2 keeps 1, 3; 3/3 keeps 2; 1/1 keeps everything,
// and so does 0/0.
TEST(SelectedTestsTest, AShardAndTitlesNarrowTheListInItsOrder) {
    std::vector<TestEntry> rows;
    for (const char* title : {"a", "b", "a", "c", "d"})
        rows.push_back({title, std::string("http://127.0.0.1/") + title});
    const std::string bytes = catalogue::FormatCatalogue(rows);
    struct Case {
        // These are passed to KeepShard as they stand; the 0/0 case keeps all five rows, the same
        // as having no shard.
        int k, n;
        std::vector<std::string> titles;
        std::vector<std::size_t> rows;  ///< of the catalogue, kept
        // The titles KeepTitles reports as absent from the catalogue, in the order they were
        // given.
        std::vector<std::string> unknown;
    } const cases[] = {
        {0, 0, {}, {0, 1, 2, 3, 4}, {}},
        {1, 2, {}, {0, 2, 4}, {}},
        {2, 2, {}, {1, 3}, {}},
        {3, 3, {}, {2}, {}},
        {1, 1, {}, {0, 1, 2, 3, 4}, {}},
        {0, 0, {"a"}, {0, 2}, {}},
        {0, 0, {"d", "a", "d"}, {0, 2, 4}, {}},
        {2, 2, {"d"}, {}, {}},  // in the catalogue, not in the shard
        {1, 2, {"a", "c"}, {0, 2}, {}},
        {0, 0, {"x", "a", "y"}, {0, 1, 2, 3, 4}, {"x", "y"}},  // nothing narrowed then
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.k << "/" << c.n << " " << ::testing::PrintToString(c.titles));
        // Each case gets a fresh list because KeepShard and KeepTitles narrow it in place.
        SelectedTests tests(bytes);
        tests.KeepShard(c.k, c.n);
        // KeepTitles runs after KeepShard. A title that is in the catalogue but outside the shard
        // is therefore not reported as unknown, yet it keeps no row. The order of the titles and
        // any duplicates among them do not affect which rows stay or their order. When any title
        // is unknown, the list is left as the shard made it.
        EXPECT_EQ(tests.KeepTitles(c.titles), c.unknown);
        ASSERT_EQ(tests.Size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(tests.At(i), rows[c.rows[i]]) << i;
    }
}

// RepeatedTests pairs the list index of each later occurrence of a title-and-URL pair with its
// occurrence number; first occurrences are not listed. Traced: ("a","u") sits at 0, 2 and 4, so 2
// is numbered 2 and 4 is numbered 3. ("b","u") sits at 1 and 5, so 5 is numbered 2. ("a","v")
// differs by URL and is not a repeat. ("au","") shows that title and URL are not compared as one
// joined string.
TEST(SelectedTestsTest, RepeatsAreNumberedInListOrderByTitleAndUrl) {
    const std::vector<TestEntry> rows{
        {"a", "u"}, {"b", "u"}, {"a", "u"}, {"a", "v"}, {"a", "u"}, {"b", "u"}, {"au", ""},
    };
    const std::vector<std::pair<std::size_t, int>> expected{{2, 2}, {4, 3}, {5, 2}};
    EXPECT_EQ(RepeatedTests(TestVector(rows)), expected);
    // A list with no tests has no repeats.
    EXPECT_TRUE(RepeatedTests(TestVector({})).empty());
}

::run::JudgedRow Judged(std::string title, Outcome outcome, long status,
                        std::int64_t chainNotAfter) {
    ::run::JudgedRow t =
        sqtest::JudgedRow(std::move(title), "http://127.0.0.1/", outcome, "", 0.125);
    t.download.status = status;
    // The byte count is ten times the status, so 200 gives the 2000 and 404 gives the 4040 that
    // the bytes family expects; a status of 0 gives 0.
    t.download.received = static_cast<std::uint64_t>(status) * 10;
    // Zero means no certificate time, and WholeRunText expects no expiry series for those tests.
    t.download.chainNotAfter = chainNotAfter;
    return t;
}

/// The whole file of the run below judged up to `reached` of its four tests, on `shard` ("" for
/// none).
std::string WholeRunText(const std::string& shard, std::size_t reached) {
    // Appended inside each test's braces; with no shard, the labels carry only title and url.
    const std::string s = shard.empty() ? "" : ",shard=\"" + shard + "\"";
    const std::string home = "{title=\"home\",url=\"http://127.0.0.1/\"" + s;
    // One label set per judged position. The third and fourth tests repeat "home" at the same URL,
    // so they carry repeat="2" and repeat="3", the numbers RepeatedTests gives. The second shows a
    // quote inside a title written as backslash-quote.
    const std::string labels[] = {
        home + "}",
        "{title=\"shop \\\"x\\\"\",url=\"http://127.0.0.1/\"" + s + "}",
        home + ",repeat=\"2\"}",
        home + ",repeat=\"3\"}",
    };
    // Per family its heading, then per judged test its value ("" for no series).
    struct Family {
        const char* name;
        const char* help;
        // One value per judged test, in run order. An empty string means that test writes no line
        // in this family.
        const char* values[4];
    } const families[] = {
        {"sitequill_test_success",
         "1 when the page passed its check and every limit asked for, 0 when it did not.",
         {"1", "0", "0", "1"}},
        {"sitequill_test_duration_seconds",
         "Time the page took to download.",
         {"0.125000", "0.125000", "0.125000", "0.125000"}},
        {"sitequill_test_http_status",
         "HTTP status of the page's final response (0: no response).",
         {"200", "0", "200", "404"}},
        {"sitequill_test_bytes",
         "Bytes of the page received (decoded).",
         {"2000", "0", "2000", "4040"}},
        {"sitequill_test_tls_cert_expiry_timestamp_seconds",
         "When the earliest of the certificates the page's server sent ends, in seconds "
         "since 1970.",
         {"1800000000", "", "1700000000", ""}},
        {"sitequill_test_last_success_timestamp_seconds",
         "When the page last passed its check, in seconds since 1970 (from the folder's "
         "history).",
         {"", "", "", ""}},
    };
    std::string text;
    const auto heading = [&](const std::string& name, const std::string& help) {
        text += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
    };
    // Each family's HELP and TYPE heading is written even when no test is reached or every value
    // is empty.
    for (const Family& f : families) {
        heading(f.name, f.help);
        // Only the first `reached` tests have lines, because a stopped run judged no others.
        for (std::size_t i = 0; i < reached; ++i)
            if (*f.values[i])
                text += f.name + labels[i] + " " + f.values[i] + "\n";
    }
    // The run-level gauges take the shard as their only label. In sitequill_run_tests the shard
    // comes before the result label, hence the trailing comma in `inner`.
    const std::string run = shard.empty() ? "" : "{shard=\"" + shard + "\"}";
    const std::string inner = shard.empty() ? "" : "shard=\"" + shard + "\",";
    heading("sitequill_run_timestamp_seconds", "When the last run ended, in seconds since 1970.");
    // This value equals report.finished, and the duration below equals report.seconds printed with
    // three decimals.
    text += "sitequill_run_timestamp_seconds" + run + " 1750000000\n";
    heading("sitequill_run_duration_seconds", "How long the last run took.");
    text += "sitequill_run_duration_seconds" + run + " 2.500\n";
    heading("sitequill_run_complete", "1 when the last run judged every test and wrote its files.");
    // The value is 0 whenever fewer than all four tests were judged, matching report.stopped.
    text += "sitequill_run_complete" + run + (reached < 4 ? " 0\n" : " 1\n");
    heading("sitequill_run_tests", "Tests of the last run by result.");
    // Counts traced from the judged list, whose tests are Ok, NotDownloaded, PositiveMissing and
    // Ok, out of five selected. Reaching 3 gives ok 1, failed 1 (the PositiveMissing),
    // not_downloaded 1 and not_run 2. Reaching 4 gives ok 2 and not_run 1. The fourth test counts
    // as ok despite its 404, since its outcome is Ok.
    const int failed = reached > 2 ? 1 : 0;
    const std::pair<const char*, int> counts[] = {
        {"ok", reached > 3 ? 2 : 1},
        {"failed", failed},
        {"not_downloaded", 1},
        {"over_limit", 0},
        {"not_run", 5 - static_cast<int>(reached)},
    };
    for (const auto& [result, n] : counts)
        text += "sitequill_run_tests{" + inner + "result=\"" + result + "\"} " + std::to_string(n) +
                "\n";
    return text;
}

// The writer is driven as a run drives it: Open with the selected list and shard, Judged once per
// test, then Finish with the report. The run stops after three tests or after all four, with and
// without a shard. Until Finish, sq.prom must keep its earlier bytes; afterwards it must equal
// WholeRunText for that case.
TEST(PrometheusWriterTest, TheFileWrittenAsTheRunGoesHoldsTheBytesOfTheWholeRun) {
    sqtest::ScratchDir dir;
    const std::vector<::run::JudgedRow> judged{
        Judged("home", Outcome::Ok, 200, 1'800'000'000),
        Judged("shop \"x\"", Outcome::NotDownloaded, 0, 0),
        Judged("home", Outcome::PositiveMissing, 200, 1'700'000'000),  // a repeat
        Judged("home", Outcome::Ok, 404, 0),                           // and another
    };
    std::vector<TestEntry> selected;
    for (const ::run::JudgedRow& t : judged)
        selected.push_back({t.test.title, t.test.url});
    // "later" is selected but never judged, so it counts as not_run and raises the total to five.
    selected.push_back({"later", "http://127.0.0.1/later"});
    const TestVector list(selected);
    const SuiteInfo suite{"site", "2026-12-12T10:00:00", 2};
    // Stopped after three tests, and after all four; on a shard and on the whole catalogue.
    for (const std::string shard : {"", "2/3"})
        for (const std::size_t reached : {std::size_t{3}, judged.size()}) {
            SCOPED_TRACE(shard + " " + std::to_string(reached));
            // The judged tests of this run are the first `reached` of the four, in order.
            const std::vector<::run::JudgedRow> run(judged.begin(),
                                                    judged.begin() + static_cast<long>(reached));
            RunReport report;
            // The total counts every selected test, including ones never judged, which is how
            // not_run comes out as total minus judged.
            report.tally.total = static_cast<int>(selected.size());
            for (const ::run::JudgedRow& t : run)
                report.tally.Add(t);
            report.shard = shard;
            // Setting stopped is what makes sitequill_run_complete 0 for the three-test runs.
            report.stopped = reached < judged.size();
            report.seconds = 2.5;
            report.finished = 1'750'000'000;

            // The bytes sq.prom holds before this writer opens it; iterations after the first see
            // the file the previous run finished.
            const std::string before = sqtest::ReadBytes("sq.prom");
            PrometheusWriter writer;
            std::string error;
            ASSERT_TRUE(writer.Open("sq.prom", list, shard, error)) << error;
            for (const ::run::JudgedRow& t : run)
                writer.Judged(t, {});
            // The check happens after every Judged call has returned, so no partly written file
            // may be visible at that point.
            EXPECT_EQ(sqtest::ReadBytes("sq.prom"), before) << "the file changes whole at the end";
            ASSERT_TRUE(writer.Finish({report, suite, list}, error)) << error;
            EXPECT_EQ(sqtest::ReadBytes("sq.prom"), WholeRunText(shard, reached));
        }
    // After four Open and Finish cycles, the scratch folder must hold sq.prom alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1)
        << "the spools leave nothing behind";
}

}  // namespace
