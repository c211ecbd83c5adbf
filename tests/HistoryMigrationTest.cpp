// A history written by the first schema (title and URL in every row) brought up to date in
// place: every run, result, page and streak still there and read through the store, recording
// going on from it, merging from one without changing it, and a kill during the change leaving
// the old file or the new one, never half of each.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "history/HistoryStore.h"
#include "tests/support/ScratchDir.h"

namespace {

using history::Problem;
using history::Status;
using history::Store;

// kDay is one day in seconds; kNow is a fixed moment rather than the clock, so every time the
// tests compare, such as kNow - 3 * kDay, is exact.
constexpr double kDay = 86400;
constexpr double kNow = 1.8e9;

// The first schema, as its files hold it.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE run (
  id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, started REAL NOT NULL, ended REAL,
  source TEXT NOT NULL, host TEXT NOT NULL, shard TEXT NOT NULL DEFAULT '',
  tests INTEGER, ok INTEGER, not_ok INTEGER, not_downloaded INTEGER, over_limit INTEGER);
CREATE TABLE result (
  id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES run(id) ON DELETE CASCADE,
  judged REAL NOT NULL, title TEXT NOT NULL, url TEXT NOT NULL, outcome TEXT NOT NULL,
  result_text TEXT NOT NULL, status TEXT NOT NULL, http_status INTEGER, seconds REAL,
  bytes INTEGER, certificate_end REAL, final_url TEXT, reasons TEXT NOT NULL DEFAULT '');
CREATE INDEX result_by_test ON result(title, url, judged);
CREATE INDEX result_by_run ON result(run_id);
CREATE TABLE page (
  title TEXT NOT NULL, url TEXT NOT NULL, passed INTEGER NOT NULL, judged REAL NOT NULL,
  size INTEGER NOT NULL, hash INTEGER NOT NULL, text BLOB NOT NULL,
  PRIMARY KEY (title, url, passed));
CREATE TABLE test_state (
  title TEXT NOT NULL, url TEXT NOT NULL, status TEXT NOT NULL, outcome TEXT NOT NULL,
  since REAL NOT NULL, runs INTEGER NOT NULL, previous TEXT, previous_outcome TEXT,
  last_judged REAL NOT NULL, last_ok REAL, PRIMARY KEY (title, url));
PRAGMA user_version = 1;
)sql";

// A raw SQLite connection that writes the first schema's file and reads the file behind the
// store's back. It is not copyable because the destructor closes the handle, and a copy would
// close it a second time.
class Db {
public:
    // The default flags create the file, so WriteVersion1 can make a new history. The checks
    // afterwards pass SQLITE_OPEN_READONLY, so they can only look.
    explicit Db(const char* path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        sqlite3_open_v2(path, &m_db, flags, nullptr);
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    void Exec(const std::string& sql) {
        char* error = nullptr;
        // A failing statement is reported with SQLite's message followed by the SQL that failed.
        ASSERT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "") << "\n"
            << sql;
    }
    /// The first column of the first row, as text ("" for none).
    std::string One(const std::string& sql) {
        sqlite3_stmt* q = nullptr;
        // This text is returned when the statement yields no row. foreign_key_check gives no row
        // when every reference holds, so the first test expects exactly this text.
        std::string answer = "(no answer)";
        // A statement that cannot be prepared returns SQLite's error message, so the comparison
        // that follows fails and shows why.
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
            return sqlite3_errmsg(m_db);
        if (sqlite3_step(q) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(q, 0);
            // A NULL in the first column comes back as "".
            answer = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(q);
        return answer;
    }
    void Page(const std::string& title, bool passed, double judged, const std::string& text) {
        // compressBound is the most bytes compress2 can need for this input; compress2 then writes
        // the packed length it actually used back into size.
        uLongf size = compressBound(static_cast<uLong>(text.size()));
        std::string packed(size, '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                            reinterpret_cast<const Bytef*>(text.data()),
                            static_cast<uLong>(text.size()), Z_BEST_SPEED),
                  Z_OK);
        // The buffer is cut to that packed length, so the blob holds no zero padding after the
        // compressed data.
        packed.resize(size);
        sqlite3_stmt* q = nullptr;
        // The columns, in order, are title, url, passed, judged, size, hash and text. (title, url,
        // passed) is the primary key, so each test holds at most one passing page and one failing
        // page.
        sqlite3_prepare_v2(m_db, "INSERT INTO page VALUES(?, ?, ?, ?, ?, ?, ?)", -1, &q, nullptr);
        // Built the same way as Url(title), so the store's lookups by Url(...) find this page.
        const std::string url = "http://127.0.0.1/" + title;
        // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, before the local strings go
        // out of scope.
        sqlite3_bind_text(q, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(q, 2, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(q, 3, passed ? 1 : 0);
        sqlite3_bind_double(q, 4, judged);
        sqlite3_bind_int64(q, 5, static_cast<sqlite3_int64>(text.size()));
        // The hash comes from Store::PageHash, so the stored value agrees with what the store
        // computes for the same text.
        sqlite3_bind_int64(q, 6, Store::PageHash(text));
        sqlite3_bind_blob(q, 7, packed.data(), static_cast<int>(packed.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(q), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(q);
    }

private:
    sqlite3* m_db = nullptr;
};

// Each test's URL is derived from its title alone, matching what Db::Page stores.
std::string Url(const std::string& title) {
    return "http://127.0.0.1/" + title;
}

/// A first-schema history of `runs` runs a day apart over `tests` tests (t0, t1...): t0 fails
/// from the third run on, the others pass. Each test's state is what the first schema's writer
/// kept; t0 and t1 have pages.
void WriteVersion1(const char* path, int runs, int tests) {
    Db db(path);
    db.Exec("PRAGMA journal_mode=WAL");  // as the first schema's writer left its files
    // Creates the four tables and sets user_version to 1, which marks the file as the first
    // schema.
    db.Exec(kVersion1);
    // A single transaction covers every insert, so the 40 × 500 results of the kill test are
    // committed once.
    db.Exec("BEGIN");
    for (int n = 0; n < runs; ++n) {
        // Run n starts (runs - n) days before kNow. With 5 runs, the first starts at kNow - 5d and
        // the last at kNow - 1d.
        const double started = kNow - (runs - n) * kDay;
        // Run ids are given explicitly as 1..runs so that each result's run_id can name its run.
        // The four count columns are all left at 0.
        db.Exec("INSERT INTO run VALUES(" + std::to_string(n + 1) + ", 'uuid" + std::to_string(n) +
                "', " + std::to_string(started) + ", " + std::to_string(started + 60) +
                ", 'command', 'host', '', " + std::to_string(tests) + ", 0, 0, 0, 0)");
        // Test i is judged i seconds after its run starts, so t0's judged time equals the run's
        // start.
        for (int i = 0; i < tests; ++i) {
            const std::string title = "t" + std::to_string(i);
            // t0 fails from its third run on. With 5 runs, runs 3, 4 and 5 fail, which is the
            // three-run streak the first test reads back.
            const bool bad = i == 0 && n >= 2;
            db.Exec(
                "INSERT INTO result(run_id, judged, title, url, outcome, result_text, status,"
                " http_status, seconds, bytes, final_url, reasons) VALUES(" +
                std::to_string(n + 1) + ", " + std::to_string(started + i) + ", '" + title +
                "', '" + Url(title) + "', '" + (bad ? "positive_missing" : "ok") + "', '" +
                (bad ? "Bad" : "OK") + "', '" + (bad ? "not_ok" : "ok") + "', 200, 0.5, " +
                std::to_string(100 + n) + ", '" + Url(title) + "', '" + (bad ? "gone" : "") + "')");
        }
    }
    // The state as the first schema's writer kept it.
    const double last = kNow - kDay;
    // Every test first gets a state over all its results: since is its first judging, runs is its
    // result count, last_judged is its latest judging, and last_ok is its latest passing judging.
    // For t0 with 5 runs, last_ok is run 2's kNow - 4d.
    db.Exec(
        "INSERT INTO test_state SELECT title, url, status, outcome, min(judged), count(*),"
        " NULL, NULL, max(judged), max(CASE WHEN status = 'ok' THEN judged END)"
        " FROM result GROUP BY title, url");
    // t0's state is then rewritten as failing since its third run's start, (runs - 2) days before
    // kNow, after (runs - 2) runs. With two runs or fewer, t0 never failed, so the row is left as
    // it is.
    if (runs > 2)
        db.Exec(
            "UPDATE test_state SET status = 'not_ok', outcome = 'positive_missing',"
            " previous = 'ok', previous_outcome = 'ok', since = " +
            std::to_string(kNow - (runs - 2) * kDay) + ", runs = " + std::to_string(runs - 2) +
            " WHERE title = 't0'");
    // Three pages in all, which the kill test counts. t0 has a passing page at its first run and a
    // failing one at its last, and t1 has a 50000-byte page that must come back whole.
    db.Page("t0", true, kNow - runs * kDay, "<p>Add to basket</p>");
    db.Page("t0", false, last, "<p>Sold out</p>");
    db.Page("t1", true, last, std::string(50000, 'p'));
    db.Exec("COMMIT");
}

TEST(HistoryMigrationTest, AFirstSchemaHistoryIsBroughtUpToDateWithEverythingInIt) {
    sqtest::ScratchDir dir;
    // Five runs over three tests gives 15 results.
    WriteVersion1(history::kFileName, 5, 3);
    Problem problem;
    auto store = Store::Open(history::kFileName, problem);
    ASSERT_TRUE(store) << problem.text;
    EXPECT_EQ(store->RunCount(), 5);
    EXPECT_EQ(store->ResultCount(), 15);

    const auto t0 = store->StreakOf("t0", Url("t0"));
    ASSERT_TRUE(t0);
    EXPECT_EQ(t0->status, Status::NotOk);
    // Run 3 started at kNow - 3d, and t0 is judged at its run's start.
    EXPECT_EQ(t0->since, kNow - 3 * kDay);
    EXPECT_EQ(t0->runs, 3);
    EXPECT_EQ(t0->previous, Status::Ok);
    EXPECT_EQ(t0->lastOk, kNow - 4 * kDay);
    const auto recent = store->Recent("t0", Url("t0"), 10);
    ASSERT_EQ(recent.size(), 5u);
    // Recent lists newest first, so index 0 is run 5 and index 4 is run 1, which passed.
    EXPECT_EQ(recent[0].judged, kNow - kDay);
    EXPECT_EQ(recent[0].run, 5);
    EXPECT_EQ(recent[0].resultText, "Bad");
    EXPECT_EQ(recent[4].status, Status::Ok);
    EXPECT_EQ(store->OkShare("t1", Url("t1"), 0), 1.0);
    // t0 changed status once, from ok to not ok at run 3.
    EXPECT_EQ(store->Changes("t0", Url("t0"), 10), 1);
    EXPECT_EQ(store->Page("t0", Url("t0"), true), "<p>Add to basket</p>");
    EXPECT_EQ(store->Page("t0", Url("t0"), false), "<p>Sold out</p>");
    EXPECT_EQ(store->Page("t1", Url("t1"), true), std::string(50000, 'p'));
    EXPECT_EQ(store->AllStreaks().size(), 3u);

    // Each test's last result, as the window reads them when it opens.
    const auto lasts = store->LastResults();
    ASSERT_EQ(lasts.size(), 3u);
    for (const auto& last : lasts) {
        SCOPED_TRACE(last.title);
        EXPECT_EQ(last.url, Url(last.title));
        EXPECT_EQ(last.last.run, 5);
        EXPECT_EQ(last.reasons, last.title == "t0" ? "gone" : "");
    }
    // The window's own read of them gives the same, test by test.
    const auto shown = store->ShownResults();
    ASSERT_EQ(shown.size(), lasts.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(lasts[i].title);
        EXPECT_EQ(shown[i].title, lasts[i].title);
        EXPECT_EQ(shown[i].url, lasts[i].url);
        EXPECT_EQ(shown[i].judged, lasts[i].last.judged);
        EXPECT_EQ(shown[i].status, lasts[i].last.status);
        EXPECT_EQ(shown[i].resultText, lasts[i].last.resultText);
        EXPECT_EQ(shown[i].httpStatus, lasts[i].last.httpStatus);
        EXPECT_EQ(shown[i].seconds, lasts[i].last.seconds);
        EXPECT_EQ(shown[i].reasons, lasts[i].reasons);
        EXPECT_EQ(shown[i].since, lasts[i].streak.since);
    }

    // Recording goes on from the state brought over.
    history::Result r;
    r.title = "t0";
    r.url = Url("t0");
    r.outcome = "positive_missing";
    r.resultText = "Bad";
    r.status = Status::NotOk;
    r.judged = kNow;
    const auto run = store->BeginRun({"command", "host", "", kNow}, problem);
    ASSERT_TRUE(store->Record(run, r, problem)) << problem.text;
    ASSERT_TRUE(store->EndRun(run, kNow + 1, {}, problem)) << problem.text;
    // The new failing result extends the brought-over streak of 3 runs to 4.
    EXPECT_EQ(store->StreakOf("t0", Url("t0"))->runs, 4);
    // The store is closed before the raw connection below opens the same file.
    store.reset();

    Db db(history::kFileName, SQLITE_OPEN_READONLY);
    EXPECT_EQ(db.One("PRAGMA user_version"), "2");
    EXPECT_EQ(db.One("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.One("PRAGMA foreign_key_check"), "(no answer)");
    // No table or index whose name ends in v1 remains after the change.
    EXPECT_EQ(db.One("SELECT count(*) FROM sqlite_schema WHERE name LIKE '%v1'"), "0");
}

TEST(HistoryMigrationTest, ReadersAndMergesTakeAFirstSchemaHistory) {
    sqtest::ScratchDir dir;
    // A window opening reads it: brought up to date first.
    WriteVersion1(history::kFileName, 3, 2);
    Problem problem;
    {
        auto reader = Store::OpenForReading(history::kFileName, problem);
        ASSERT_TRUE(reader) << problem.text;
        EXPECT_EQ(reader->LastResults().size(), 2u);
    }
    // Opening for reading alone was enough to change the file to the second schema.
    EXPECT_EQ(Db(history::kFileName).One("PRAGMA user_version"), "2");

    // A shard's history of the first schema is merged as it is, and left as it was.
    WriteVersion1("shard.sqlite", 4, 3);
    // Both files name their runs uuid0, uuid1 and so on. The prefix makes the shard's four runs
    // new here, and the second Merge returning 0 shows that runs already present are not taken
    // again.
    Db("shard.sqlite").Exec("UPDATE run SET uuid = 'shard-' || uuid");
    // The shard's bytes are kept so the check below can show Merge left the file unchanged.
    const std::string before = sqtest::ReadBytes("shard.sqlite");
    auto store = Store::Open(history::kFileName, problem);
    ASSERT_TRUE(store) << problem.text;
    EXPECT_EQ(store->Merge("shard.sqlite", problem), 4) << problem.text;
    EXPECT_EQ(store->Merge("shard.sqlite", problem), 0) << problem.text;
    EXPECT_EQ(sqtest::ReadBytes("shard.sqlite"), before);
    EXPECT_EQ(store->RunCount(), 7);
    // Three runs of two tests here, plus four runs of three tests from the shard.
    EXPECT_EQ(store->ResultCount(), 3 * 2 + 4 * 3);
    // t2 came with the shard alone; t0's streak is rebuilt over both histories' results.
    EXPECT_EQ(store->Recent("t2", Url("t2"), 10).size(), 4u);
    const auto t0 = store->StreakOf("t0", Url("t0"));
    ASSERT_TRUE(t0);
    EXPECT_EQ(t0->status, Status::NotOk);
    EXPECT_EQ(t0->runs, 3);  // the shard's runs 3 and 4, and this history's run 3
    EXPECT_EQ(store->Page("t1", Url("t1"), true), std::string(50000, 'p'));
    EXPECT_EQ(store->LastResults().size(), 3u);
}

TEST(HistoryMigrationTest, AKillDuringTheChangeLeavesTheOldFileOrTheNewOne) {
    sqtest::ScratchDir dir;
    // 20000 results make the change long enough to be killed part-way through.
    constexpr int kRuns = 40;
    constexpr int kTests = 500;
    WriteVersion1("v1.sqlite", kRuns, kTests);
    const std::string v1 = sqtest::ReadBytes("v1.sqlite");
    // How long the change takes here, to kill it at moments within it.
    sqtest::WriteBytes(history::kFileName, v1);
    const auto start = std::chrono::steady_clock::now();
    {
        Problem problem;
        ASSERT_TRUE(Store::Open(history::kFileName, problem)) << problem.text;
    }
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    // A fixed seed makes each round's kill moment the same from one test run to the next.
    std::mt19937 random(20261214);
    int killedOld = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Removing the previous round's WAL and shared-memory files keeps them from being read
        // together with the fresh copy of the old file.
        std::filesystem::remove(std::string(history::kFileName) + "-wal");
        std::filesystem::remove(std::string(history::kFileName) + "-shm");
        sqtest::WriteBytes(history::kFileName, v1);
        // The child opens the store, which starts the change, and sleeps; the parent kills it at a
        // random moment.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Problem problem;
            Store::Open(history::kFileName, problem);
            std::this_thread::sleep_for(std::chrono::seconds(10));  // killed before
            // _exit ends the child without running gtest's or static destructors a second time.
            _exit(0);
        }
        // The + 1 keeps the modulus above zero even when the timed change took under a
        // microsecond.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (took + 1)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        {
            Db db(history::kFileName, SQLITE_OPEN_READONLY);
            // Whether the kill left version 1 or version 2, the file must pass the integrity check
            // and hold every row.
            ASSERT_EQ(db.One("PRAGMA integrity_check"), "ok");
            const std::string version = db.One("PRAGMA user_version");
            ASSERT_TRUE(version == "1" || version == "2") << version;
            killedOld += version == "1" ? 1 : 0;
            // Whichever it is, it is whole.
            EXPECT_EQ(db.One("SELECT count(*) FROM result"), std::to_string(kRuns * kTests));
            EXPECT_EQ(db.One("SELECT count(*) FROM page"), "3");
            EXPECT_EQ(db.One("SELECT count(*) FROM test_state"), std::to_string(kTests));
            // The second schema keeps titles in a test table that result joins through test_id, so
            // the same count of t7's results is asked in each schema's own form.
            EXPECT_EQ(db.One(version == "1" ? "SELECT count(*) FROM result WHERE title = 't7'"
                                            : "SELECT count(*) FROM result JOIN test t"
                                              " ON t.id = result.test_id WHERE t.title = 't7'"),
                      std::to_string(kRuns));
        }
        Problem problem;
        // Opening again must succeed from either state, finishing the change where the old file
        // was left.
        auto store = Store::Open(history::kFileName, problem);
        ASSERT_TRUE(store) << problem.text;
        EXPECT_EQ(store->ResultCount(), kRuns * kTests);
        EXPECT_EQ(store->Recent("t7", Url("t7"), 100).size(), static_cast<std::size_t>(kRuns));
    }
    // Some kills came before the change was committed (the old file was left).
    EXPECT_GT(killedOld, 0);
}

}  // namespace
