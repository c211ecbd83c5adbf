// sitequill-check writing the folder's history: each run and its tests recorded, streaks over
// runs, --no-history, two commands at once, and a history that cannot be written, which is said
// once and never changes the run's outcome.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>

#include "MonitoringFormats.h"
#include "Subprocess.h"
#include "catalogue/CatalogueFormat.h"
#include "history/HistoryStore.h"
#include "tests/support/Fixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Runs the sitequill-check program against the folder "d" and checks the history it keeps. Each
// test gets a scratch folder, a loopback HTTP server and a catalogue of two tests: "Shop", which
// passes only while priceShown is true, and "Gone", which points at a closed port. Tests flip
// priceShown between runs to build streaks. They then read the result back through history::Store
// or through raw SQLite, and compare it with stdout, stderr and the report files. Because "Gone"
// is in the catalogue, every run that uses it exits with status 1.
constexpr const char* kProgram = SITEQUILL_CHECK_PROGRAM;

/// How many lines of `text` name `word`.
std::size_t LinesSaying(const std::string& text, const std::string& word) {
    // Counts each line at most once: after a match, the next search starts at the newline that
    // follows it. For "a history, history\nhistory" this gives 2. With no newline left, find
    // returns npos, find(word, npos) is npos too, and the loop ends.
    std::size_t lines = 0;
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, text.find('\n', at)))
        ++lines;
    return lines;
}

class CheckHistoryTest : public ::testing::Test {
protected:
    CheckHistoryTest() {
        // The handler runs on the server's thread, so it reads the atomic priceShown at the moment
        // each request arrives.
        server.Server().Get("/shop", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(priceShown ? "<p>Price: 10 EUR</p>" : "<p>Sold out</p>", "text/html");
        });
        server.Start();
        TestEntry shop;
        shop.title = "Shop";
        shop.url = server.Url("/shop");
        shop.pos1 = "Price";
        TestEntry gone;
        gone.title = "Gone";
        // This URL is never downloaded; the first test expects NotDownloaded for every one of its
        // runs.
        gone.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
        gone.pos1 = "x";
        fs::create_directories("d");
        // The catalogue is written before any Check, so every run in a test sees the same two
        // entries unless the test rewrites d/sq.dat.
        WriteBytes("d/sq.dat", catalogue::FormatCatalogue({shop, gone}));
        shopUrl = shop.url;
    }

    // Prepends the program and "-C d", so the caller's args always come after them.
    static ProcessResult Check(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {kProgram, "-C", "d"});
        return RunProcess(args);
    }

    // EXPECT_TRUE only records a failure and still returns the null store, so callers ASSERT on
    // the result before using it.
    static std::unique_ptr<history::Store> History() {
        history::Problem problem;
        auto store = history::Store::OpenForReading("d/sitequill-history.sqlite", problem);
        EXPECT_TRUE(store) << problem.text;
        return store;
    }

    ScratchDir dir;
    // Atomic because the test thread writes it while the server thread reads it.
    std::atomic<bool> priceShown{true};
    HttpServer server;
    std::string shopUrl;
};

TEST_F(CheckHistoryTest, RecordsEachRunAndItsTestsAndFollowsTheirStreaks) {
    EXPECT_EQ(Check().status, 1);
    priceShown = false;
    // The shard given here is stored in the run's shard column and appears as "1/1" in the second
    // row below.
    EXPECT_EQ(Check({"--shard", "1/1"}).status, 1);
    EXPECT_EQ(Check().status, 1);

    auto store = History();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->RunCount(), 3);
    // Three runs of two tests each make six results.
    EXPECT_EQ(store->ResultCount(), 6);
    const auto recent = store->Recent("Shop", shopUrl, 10);
    ASSERT_EQ(recent.size(), 3u);
    // Recent lists newest first: recent[0] is the third run, where the price is gone, and
    // recent[2] is the first run, when it was shown.
    EXPECT_EQ(recent[0].status, history::Status::NotOk);
    EXPECT_EQ(recent[0].outcome, "positive_missing");
    EXPECT_EQ(recent[0].httpStatus, 200);
    EXPECT_EQ(recent[2].status, history::Status::Ok);
    EXPECT_EQ(recent[2].resultText, "OK");

    const auto shop = store->StreakOf("Shop", shopUrl);
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->status, history::Status::NotOk);
    // Runs two and three failed, so the streak is 2 long and began at the second run's judged
    // time, recent[1].
    EXPECT_EQ(shop->runs, 2);
    EXPECT_EQ(shop->since, recent[1].judged);
    EXPECT_EQ(shop->previous, history::Status::Ok);

    const auto gone = store->AllStreaks();
    ASSERT_EQ(gone.size(), 2u);
    for (const auto& test : gone)
        if (test.title == "Gone") {
            EXPECT_EQ(test.streak.status, history::Status::NotDownloaded);
            EXPECT_EQ(test.streak.runs, 3);
        }

    // Each run with where it came from and its counts.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("d/sitequill-history.sqlite", &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT source, shard, tests, ok, not_ok, not_downloaded, ended >= started"
                       " FROM run ORDER BY id",
                       -1, &q, nullptr);
    std::vector<std::string> runs;
    while (sqlite3_step(q) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < 7; ++i)
            row += std::string(i ? " " : "") +
                   reinterpret_cast<const char*>(sqlite3_column_text(q, i));
        runs.push_back(row);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    // Columns are source, shard, tests, ok, not_ok, not_downloaded, and 1 when ended >= started.
    // An empty shard leaves two spaces after "command". The first run has 1 ok and the later two
    // have 1 not_ok, each with Gone not downloaded.
    EXPECT_EQ(runs, (std::vector<std::string>{"command  2 1 0 1 1", "command 1/1 2 0 1 1 1",
                                              "command  2 0 1 1 1"}));
}

TEST_F(CheckHistoryTest, ATestThatWasOkSaysSinceWhenItFailsInEveryOutput) {
    ASSERT_EQ(Check().status, 1);
    priceShown = false;
    const ProcessResult r = Check({"--json", "r.json", "--prometheus", "m.prom"});
    ASSERT_EQ(r.status, 1) << r.err;
    // Matches the Shop result line, any indented lines under it, then the since line with its
    // date, a count of one failing run, and "OK before".
    const std::regex since(
        "Bad - Test String text Not Found  Shop  [^\n]*\n(    [^\n]*\n)*"
        "    failing since \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d \\(1 run\\); OK "
        "before\n");
    EXPECT_TRUE(std::regex_search(r.out, since)) << r.out;
    // The test that was never OK says nothing of since when.
    EXPECT_EQ(r.out.find("failing since"), r.out.rfind("failing since")) << r.out;

    // Shop, then Gone: each with since when; only Shop had another outcome before.
    const std::regex jsonSince(
        "\"title\":\"Shop\".*\"since\":1\\d+\\.\\d+,\"previous_outcome\":\"ok\".*\n"
        ".*\"title\":\"Gone\".*\"since\":1\\d+\\.\\d+,\"previous_outcome\":null.*\n");
    EXPECT_TRUE(std::regex_search(ReadBytes("r.json"), jsonSince)) << ReadBytes("r.json");
    const std::string prometheus = ParsedByPrometheus("m.prom");
    // Shop passed in the first run, so it gets a last-success timestamp; Gone never passed and has
    // no such series.
    EXPECT_THAT(prometheus, HasSubstr("sitequill_test_last_success_timestamp_seconds [('title', "
                                      "'Shop'), ('url', '" +
                                      shopUrl + "')] 1"));
    EXPECT_THAT(prometheus, Not(HasSubstr("sitequill_test_last_success_timestamp_seconds "
                                          "[('title', 'Gone')")));
}

TEST_F(CheckHistoryTest, ATestWhoseResultKeepsChangingIsCalledFlaky) {
    for (int run = 0; run < 5; ++run) {
        // Runs 0 to 4 alternate OK, not OK, OK, not OK, OK, which gives four changes. "flaky" must
        // be absent in runs 0 to 3; in run 4 the expectation compares find with itself, so it
        // checks nothing.
        priceShown = run % 2 == 0;
        const ProcessResult r = Check();
        EXPECT_EQ(r.out.find("flaky"), run < 4 ? std::string::npos : r.out.find("flaky")) << r.out;
    }
    // A sixth run that fails adds a fifth change within the last ten runs, which is the count the
    // message must show.
    priceShown = false;
    const ProcessResult r = Check();
    EXPECT_THAT(r.out, HasSubstr("    flaky: its result changed 5 times in its last 10 runs\n"));
}

TEST_F(CheckHistoryTest, APageThatChangedShowsWhatChangedSinceItLastPassed) {
    // Guards page, which the server thread reads while the test thread replaces it between runs.
    std::mutex mutex;
    std::string page;
    server.Server().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
        const std::lock_guard lock(mutex);
        res.set_content(page, "text/html");
    });
    TestEntry test;
    test.title = "Page";
    test.url = server.Url("/page");
    test.pos1 = "Price: 10 EUR";
    test.neg1 = "Out of stock";
    WriteBytes("d/sq.dat", catalogue::FormatCatalogue({test}));
    const std::string passing =
        "<h1>Shop</h1>\n<p>Welcome</p>\n<p>Price: 10 EUR</p>\n<p>Contact</p>\n";
    const struct {
        const char* what;
        std::string now;
        std::vector<std::string> change;
    } cases[] = {
        {"a needed text removed",
         "<h1>Shop</h1>\n<p>Welcome</p>\n<p>Call us for a price</p>\n<p>Contact</p>\n",
         {"@@ -1,4 +1,4 @@", " <h1>Shop</h1>", " <p>Welcome</p>", "-<p>Price: 10 EUR</p>",
          "+<p>Call us for a price</p>", " <p>Contact</p>"}},
        {"a forbidden text added",
         "<h1>Shop</h1>\n<p>Welcome</p>\n<p>Out of stock</p>\n<p>Price: 10 EUR</p>\n"
         "<p>Contact</p>\n",
         {"@@ -1,4 +1,5 @@", " <h1>Shop</h1>", " <p>Welcome</p>", "+<p>Out of stock</p>",
          " <p>Price: 10 EUR</p>", " <p>Contact</p>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the database and its WAL and SHM files gives each case an empty history, so the
        // passing run below is the only earlier pass.
        fs::remove("d/sitequill-history.sqlite");
        fs::remove("d/sitequill-history.sqlite-wal");
        fs::remove("d/sitequill-history.sqlite-shm");
        {
            const std::lock_guard lock(mutex);
            page = passing;
        }
        // Status 0 because the catalogue now holds only Page, and the passing page satisfies it.
        ASSERT_EQ(Check().status, 0);
        {
            const std::lock_guard lock(mutex);
            page = c.now;
        }
        const ProcessResult r = Check({"--json", "r.json", "--junit", "r.xml"});
        ASSERT_EQ(r.status, 1) << r.err;

        std::string terminal = "    changed on the page since it last passed:\n";
        std::string json = "\"page_change\":[";
        std::string junit = "changed on the page since it last passed:\n";
        // Builds the same diff in three forms: terminal lines indented six spaces, a JSON array of
        // strings, and JUnit lines indented two spaces with < and > escaped.
        for (const std::string& line : c.change) {
            terminal += "      " + line + "\n";
            json += (json.back() == '[' ? "\"" : ",\"") + line + "\"";
            std::string escaped;
            for (const char ch : line)
                escaped += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : std::string(1, ch);
            junit += "  " + escaped + "\n";
        }
        json += "]";
        // Under the line that says since when it fails.
        EXPECT_THAT(r.out, ::testing::ContainsRegex("OK before\n" + std::string("    changed")))
            << r.out;
        EXPECT_THAT(r.out, HasSubstr(terminal)) << r.out;
        EXPECT_THAT(ReadBytes("r.json"), HasSubstr(json)) << ReadBytes("r.json");
        EXPECT_THAT(ReadBytes("r.xml"), HasSubstr(junit)) << ReadBytes("r.xml");

        // A third run that passes again says nothing of a change.
        {
            const std::lock_guard lock(mutex);
            page = passing;
        }
        const ProcessResult again = Check({"--json", "r.json"});
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_THAT(again.out, Not(HasSubstr("changed on the page")));
        // Once the page passes again, the JSON still carries page_change, set to null.
        EXPECT_THAT(ReadBytes("r.json"), HasSubstr("\"page_change\":null"));
    }
}

TEST_F(CheckHistoryTest, NoHistoryWritesNone) {
    EXPECT_EQ(Check({"--no-history"}).status, 1);
    EXPECT_FALSE(fs::exists("d/sitequill-history.sqlite"));
    // The run still writes its log; only the history file is skipped.
    EXPECT_TRUE(fs::exists("d/tester.log"));
}

TEST_F(CheckHistoryTest, TwoCommandsAtOnceAreBothRecorded) {
    // Both processes are started before either is waited on, so they run against the same folder
    // at the same time.
    Process a({kProgram, "-C", "d", "-q"});
    Process b({kProgram, "-C", "d", "-q"});
    const ProcessResult ra = a.Wait();
    const ProcessResult rb = b.Wait();
    EXPECT_EQ(ra.status, 1) << ra.err;
    EXPECT_EQ(rb.status, 1) << rb.err;
    // Neither run may report a history problem on stderr, even though they write to the same
    // history together.
    EXPECT_THAT(ra.err + rb.err, Not(HasSubstr("history")));
    auto store = History();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->RunCount(), 2);
    EXPECT_EQ(store->ResultCount(), 4);
}

TEST_F(CheckHistoryTest, AHistoryThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn) {
    // Makes a valid history with Store::Open, then sets user_version to 7 through raw SQLite. A
    // failed ASSERT here returns only from the lambda.
    const auto newer = [] {
        history::Problem problem;
        ASSERT_TRUE(history::Store::Open("d/sitequill-history.sqlite", problem)) << problem.text;
        sqlite3* db = nullptr;
        sqlite3_open("d/sitequill-history.sqlite", &db);
        sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"a folder", [] { fs::create_directory("d/sitequill-history.sqlite"); },
         "is not a regular file"},
        {"a FIFO", [] { ASSERT_EQ(mkfifo("d/sitequill-history.sqlite", 0600), 0); },
         "is not a regular file"},
        {"not a database",
         [] { WriteBytes("d/sitequill-history.sqlite", std::string(4096, '\x7f')); },
         "is not a database Sitequill can read"},
        {"a newer schema", newer, "was written by a newer Sitequill (schema 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all because the folder case leaves a directory at this path.
        fs::remove_all("d/sitequill-history.sqlite");
        fs::remove("d/tester.log");
        // Each make leaves something at the history path that the run cannot use as its history.
        c.make();
        const ProcessResult r = Check();
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_THAT(r.err, HasSubstr("The run goes on without a history."));
        // Exactly one line of stderr may mention the history, however the failure arises.
        EXPECT_EQ(LinesSaying(r.err, "history"), 1u) << "said once: " << r.err;
        // The log still shows Shop checked, so the run went on after the history failed.
        EXPECT_THAT(ReadBytes("d/tester.log"), HasSubstr(shopUrl + " OK"));
    }
}

/// sitequill-check run in "d", its stderr kept. Run as root, the child takes the ids of "nobody"
/// (groups, then group, then user, all for good) before it starts, so that file permissions bind
/// it as they bind an ordinary user.
ProcessResult CheckAsUser() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Stderr goes to check.err for the parent to read after the child ends; stdout is
        // discarded.
        const int err = ::open("check.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = ::open("/dev/null", O_WRONLY);
        if (err < 0 || out < 0 || ::dup2(err, 2) < 0 || ::dup2(out, 1) < 0)
            ::_exit(126);
        constexpr uid_t kNobody = 65534;
        // Drops supplementary groups, then the group and the user. The last test passes only if
        // regaining root fails, so the child exits 126 if the drop did not hold.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0 || ::setuid(0) == 0))
            ::_exit(126);
        ::execl(kProgram, kProgram, "-C", "d", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ProcessResult r;
    int status = 0;
    // The status is set only when the child exited normally.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.err = ReadBytes("check.err");
    return r;
}

TEST_F(CheckHistoryTest, AReadOnlyHistoryIsSaidOnceAndKeptAsItWasWhileTheRunGoesOn) {
    {
        history::Problem problem;
        auto store = history::Store::Open("d/sitequill-history.sqlite", problem);
        ASSERT_TRUE(store) << problem.text;
        // Records one finished run, so RunCount must still be 1 after the read-only run.
        const std::int64_t run = store->BeginRun({"command", "host", "", 1.0e9}, problem);
        ASSERT_TRUE(store->EndRun(run, 1.0e9 + 1, {}, problem)) << problem.text;
    }
    // The working folder the user's own; the history in it read-only to its owner.
    fs::permissions(".", fs::perms(0755));
    WithoutPrivilege::GiveToUser("d");
    WithoutPrivilege::GiveToUser("d/sq.dat");
    WithoutPrivilege::GiveToUser("d/sitequill-history.sqlite");
    // Read-only even to its owner, so the child, now that user, cannot write it.
    fs::permissions("d/sitequill-history.sqlite", fs::perms(0444));
    // Kept to prove below that the run changed no byte of the file.
    const std::string before = ReadBytes("d/sitequill-history.sqlite");

    const ProcessResult r = CheckAsUser();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("sitequill-history.sqlite"));
    EXPECT_THAT(r.err, HasSubstr("cannot be written. The run goes on without a history."));
    EXPECT_EQ(LinesSaying(r.err, "history"), 1u) << "said once: " << r.err;
    EXPECT_THAT(ReadBytes("d/tester.log"), HasSubstr(shopUrl + " OK"));
    // The report is still written and names the Shop URL.
    EXPECT_THAT(ReadBytes("d/report.htm"), HasSubstr(shopUrl));
    EXPECT_EQ(ReadBytes("d/sitequill-history.sqlite"), before);
    auto store = History();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->RunCount(), 1);
}

}  // namespace
