// The recorder: what it knows of each test (read once at the start, then moved on in memory)
// against what the store computes from the results written; every result written through its
// queue, the run ended after them; a write that cannot land told once; a kill at any moment.
#include "history/Recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/ScratchDir.h"

namespace {

using history::Known;
using history::Problem;
using history::Recorder;
using history::Status;
using history::Store;

// The base time that every run's start, judged and end times are offset from.
constexpr double kNow = 1.8e9;

// Builds a result whose url is derived from the title. Only Ok maps to "ok"; NotOk and
// NotDownloaded both get the positive_missing outcome and text.
history::Result ResultOf(const std::string& title, Status status, double judged) {
    history::Result r;
    r.title = title;
    r.url = "http://127.0.0.1/" + title;
    r.outcome = status == Status::Ok ? "ok" : "positive_missing";
    r.resultText = status == Status::Ok ? "OK" : "Bad - Test String text Not Found";
    r.status = status;
    r.judged = judged;
    return r;
}

// Starts a recorder on the history file in the current directory, with an empty shard. On failure
// the problem text is reported and null is returned, which callers check with ASSERT_TRUE.
std::unique_ptr<Recorder> StartHere(double when) {
    Problem problem;
    auto recorder = Recorder::Start(history::kFileName, {"command", "host", "", when}, problem);
    EXPECT_TRUE(recorder) << problem.text;
    return recorder;
}

// Runs a single-value query on a read-only connection and gives its first column. It gives -1 when
// no row comes back.
std::int64_t Count(const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(history::kFileName, &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
    const std::int64_t n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
    sqlite3_finalize(q);
    sqlite3_close(db);
    return n;
}

// Compares what Record returned, kept in memory, field by field with what the store computes from
// the stored results, including the change count.
void ExpectSame(const Known& known, const history::Streak& stored, int storedChanges,
                const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(known.streak.status, stored.status);
    EXPECT_EQ(known.streak.since, stored.since);
    EXPECT_EQ(known.streak.runs, stored.runs);
    EXPECT_EQ(known.streak.previous, stored.previous);
    EXPECT_EQ(known.streak.previousOutcome, stored.previousOutcome);
    EXPECT_EQ(known.streak.lastOk, stored.lastOk);
    EXPECT_EQ(known.changes, storedChanges);
}

TEST(HistoryRecorderTest, KnowsWhatTheStoreReadsFromTheResultsRunAfterRun) {
    sqtest::ScratchDir dir;
    // Each test's statuses over the runs: O ok, X not OK, D not downloaded.
    const std::map<std::string, std::string> tests = {
        {"steady", "OOOOOOOOOOOOOO"},       {"broke", "OOOOOOOOOOOOXX"},
        {"flapping", "OXOXOXOXOOXOXO"},     {"never", "DDDDDDDDDDDDDD"},
        {"mended late", "XXXXXXXXXXXXXO"},  {"twice a run", "OOXXOOXXOOXXOO"},
        {"new in run 5", "     OXXOOOXOX"},
    };
    // Any character other than 'O' or 'X' maps to NotDownloaded, so the 'D' columns need no case
    // of their own.
    auto statusOf = [](char c) {
        return c == 'O' ? Status::Ok : c == 'X' ? Status::NotOk : Status::NotDownloaded;
    };
    // The run count comes from the first entry's string, which has 14 characters. Every string has
    // that length, with "new in run 5" padded by spaces for runs 0 to 4.
    for (std::size_t run = 0; run < tests.begin()->second.size(); ++run) {
        // Runs are 100 apart, so the judged times within one run (when + 1, when + 2, ...) never
        // reach the next run.
        const double when = kNow + static_cast<double>(run) * 100;
        auto recorder = StartHere(when);
        ASSERT_TRUE(recorder);
        std::map<std::string, Known> known;
        int i = 0;
        for (const auto& [title, statuses] : tests) {
            // A space means the test is absent from this run. It is neither recorded nor put in
            // `known`, which is rebuilt each run, so it is not compared that run.
            if (statuses[run] == ' ')
                continue;
            // The counter i steps once per result in the map's alphabetical order, so each result
            // in a run gets its own judged time.
            const history::Result r = ResultOf(title, statusOf(statuses[run]), when + ++i);
            known[title] = recorder->Record(r);
            // The same test twice in one run ("twice a run"), as a catalogue may hold it.
            if (title == "twice a run")
                known[title] = recorder->Record(ResultOf(title, Status::Ok, when + ++i));
            // Past must already reflect the result just recorded, with the same run count that
            // Record returned.
            const auto past = recorder->Past(r.title, r.url);
            ASSERT_TRUE(past);
            EXPECT_EQ(past->streak.runs, known[title].streak.runs);
        }
        Problem problem;
        // Empty counts are passed because only the streaks are checked here.
        ASSERT_TRUE(recorder->Finish(when + 50, {}, 90, problem)) << problem.text;
        // The recorder is released before the store is opened for reading, so the reader sees what
        // the finished run left in the file.
        recorder.reset();

        auto store = Store::OpenForReading(history::kFileName, problem);
        ASSERT_TRUE(store) << problem.text;
        for (const auto& [title, k] : known) {
            const std::string url = "http://127.0.0.1/" + title;
            const auto stored = store->StreakOf(title, url);
            ASSERT_TRUE(stored) << title;
            // Changes is counted over kFlakyWindow and must equal the recorder's own change count
            // for the same test.
            ExpectSame(k, *stored, store->Changes(title, url, history::kFlakyWindow),
                       title + ", run " + std::to_string(run));
        }
    }
}

TEST(HistoryRecorderTest, EachOfManyTestsKeepsItsOwnStateWhileARunAddsMoreThanItKnew) {
    // The first run brings 3,000 tests (beyond the room made for what the history held), the
    // second 3,000 more; each test's streak stays its own as the recorder's table grows.
    sqtest::ScratchDir dir;
    // The first run alone brings more tests than the history held when it started, which was
    // nothing.
    constexpr int kFirst = 3'000;
    // NotOk when (i + run) is divisible by 3. For example, t1 is Ok in both runs (1, then 2), so
    // its runs is 2. t2 is Ok, then NotOk (2, then 3), so its runs is 1 with previous Ok.
    auto statusOf = [](int i, int run) { return (i + run) % 3 == 0 ? Status::NotOk : Status::Ok; };
    for (int run = 0; run < 2; ++run) {
        const double when = kNow + run * 100.0;
        auto recorder = StartHere(when);
        ASSERT_TRUE(recorder);
        // Run 0 records t0 to t2999 and run 1 records t0 to t5999, so half of the second run's
        // tests were unknown when it started.
        for (int i = 0; i < kFirst * (run + 1); ++i) {
            const std::string title = "t" + std::to_string(i);
            const Known k = recorder->Record(ResultOf(title, statusOf(i, run), when + i * 0.001));
            const bool seenBefore = run == 1 && i < kFirst;
            const bool same = seenBefore && statusOf(i, 0) == statusOf(i, 1);
            ASSERT_EQ(k.streak.status, statusOf(i, run)) << title;
            ASSERT_EQ(k.streak.runs, same ? 2 : 1) << title;
            if (seenBefore && !same) {
                ASSERT_EQ(k.streak.previous, statusOf(i, 0)) << title;
            }
        }
        // Every 97th test is sampled only after all of the run's Records, so growth of the
        // recorder's table must not have disturbed earlier tests.
        for (int i = 0; i < kFirst * (run + 1); i += 97) {
            const std::string title = "t" + std::to_string(i);
            const auto past = recorder->Past(title, "http://127.0.0.1/" + title);
            ASSERT_TRUE(past) << title;
            EXPECT_EQ(past->streak.status, statusOf(i, run)) << title;
        }
        // A title never recorded has no past at all, not an empty one.
        EXPECT_FALSE(recorder->Past("never recorded", "http://127.0.0.1/none"));
        Problem problem;
        ASSERT_TRUE(recorder->Finish(when + 50, {}, 90, problem)) << problem.text;
    }
}

TEST(HistoryRecorderTest, WritesEveryResultAndPageAndEndsTheRunAfterThem) {
    sqtest::ScratchDir dir;
    constexpr int kTests = 10'000;  // more than the queue holds
    for (int run = 0; run < 2; ++run) {
        auto recorder = StartHere(kNow + run);
        ASSERT_TRUE(recorder);
        for (int i = 0; i < kTests; ++i) {
            // Only in the second run, every hundredth test (t0, t100, ...) fails, which is 100
            // tests.
            const Status status = i % 100 == 0 && run == 1 ? Status::NotOk : Status::Ok;
            // Each page carries its index, and the second run's pages add " again", so a kept page
            // shows which run wrote it.
            const std::string page = "<p>Page " + std::to_string(i) + (run == 1 ? " again" : "") +
                                     "</p>" + std::string(1000, 'x');
            recorder->Record(ResultOf("t" + std::to_string(i), status, kNow + run), page);
        }
        Problem problem;
        history::RunCounts counts;
        counts.tests = kTests;
        // The tests count is given explicitly, and the query below finds it on both ended runs.
        ASSERT_TRUE(recorder->Finish(kNow + run + 1, counts, 90, problem)) << problem.text;
        // A clean run leaves no problem to report after Finish.
        EXPECT_FALSE(recorder->NewProblem());
    }
    // Every queued result lands: 10,000 per run over two runs.
    EXPECT_EQ(Count("SELECT count(*) FROM result"), 2 * kTests);
    EXPECT_EQ(Count("SELECT count(*) FROM run WHERE ended IS NOT NULL AND tests = 10000"), 2);
    // A passing page for every test, the last one seen; a failing page for the hundredth.
    EXPECT_EQ(Count("SELECT count(*) FROM page WHERE passed = 1"), kTests);
    EXPECT_EQ(Count("SELECT count(*) FROM page WHERE passed = 0"), kTests / 100);
    Problem problem;
    auto store = Store::OpenForReading(history::kFileName, problem);
    ASSERT_TRUE(store) << problem.text;
    // t1 passed in both runs, so its passing page is the second run's.
    EXPECT_EQ(store->Page("t1", "http://127.0.0.1/t1", true),
              "<p>Page 1 again</p>" + std::string(1000, 'x'));
    // t0 passed in run 0 and failed in run 1. Its passing page stays from the first run, and its
    // failing page comes from the second.
    EXPECT_EQ(store->Page("t0", "http://127.0.0.1/t0", true),
              "<p>Page 0</p>" + std::string(1000, 'x'));
    EXPECT_EQ(store->Page("t0", "http://127.0.0.1/t0", false),
              "<p>Page 0 again</p>" + std::string(1000, 'x'));
}

TEST(HistoryRecorderTest, WritesEachResultsFieldsAsGivenThroughTheQueue) {
    sqtest::ScratchDir dir;
    // Results of every kind, over several batches, in a run that meets its tests first and one
    // that knows them: each field comes back as it went in, none given stored as NULL.
    struct Fields {
        const char* outcome;
        const char* resultText;
        Status status;
        long httpStatus;
        std::optional<double> certificateEnd;
        const char* finalUrl;
        const char* reasons;
    };
    // The four kinds cover each status, a missing and a present certificate end, an empty and a
    // non-empty final url, empty and multi-line reasons, and non-ASCII bytes in a url.
    const std::vector<Fields> kinds = {
        {"ok", "OK", Status::Ok, 200, 1.9e9, "https://127.0.0.1/final/page-after-redirects", ""},
        {"positive_missing", "Bad - Test String text Not Found", Status::NotOk, 200, std::nullopt,
         "http://127.0.0.1/a", "Needed \"Add to basket\" is not on the page\nsecond line"},
        {"not_downloaded", "Bad - Connection refused", Status::NotDownloaded, 0, std::nullopt, "",
         "Connection refused (7)"},
        {"over_limit", "OK - Too slow: 2.50 s", Status::OverLimit, 301, std::nullopt,
         "http://127.0.0.1/\xc3\xa9t\xc3\xa9", "Took 2.50 s, over the limit of 1 s"},
    };
    constexpr int kTests = 3000;  // several batches
    for (int run = 0; run < 2; ++run) {
        auto recorder = StartHere(kNow + run);
        ASSERT_TRUE(recorder);
        for (int i = 0; i < kTests; ++i) {
            // Adding run shifts every test's kind between the runs. For example, t0 is "ok" in run
            // 0 and "positive_missing" in run 1.
            const Fields& f = kinds[static_cast<std::size_t>(i + run) % kinds.size()];
            history::Result r;
            r.title = "Test number " + std::to_string(i) + " with a title past the short buffer";
            r.url = "http://127.0.0.1/" + std::to_string(i);
            r.outcome = f.outcome;
            r.resultText = f.resultText;
            r.status = f.status;
            r.httpStatus = f.httpStatus;
            r.seconds = 0.25 * i;
            r.bytes = 1000 + i;
            r.certificateEnd = f.certificateEnd;
            r.finalUrl = f.finalUrl;
            r.reasons = f.reasons;
            // Judged times rise by 0.0001 per result, so the highest, i = 2999, is only 0.2999
            // past the run's base and stays below the next run's.
            r.judged = kNow + run + i / 1e4;
            recorder->Record(std::move(r));
        }
        Problem problem;
        ASSERT_TRUE(recorder->Finish(kNow + run + 1, {}, 90, problem)) << problem.text;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(history::kFileName, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    // Ordering by result id gives the rows in write order, so the row number alone yields the run
    // and the index.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT r.run_id, t.title, t.url, r.judged, r.outcome,"
                                 " r.result_text, r.status, r.http_status, r.seconds, r.bytes,"
                                 " r.certificate_end, r.final_url, r.reasons"
                                 " FROM result r JOIN test t ON t.id = r.test_id ORDER BY r.id",
                                 -1, &q, nullptr),
              SQLITE_OK);
    // SQL NULL is turned into the string "NULL", so expected NULLs compare as plain strings.
    const auto text = [&](int column) {
        const auto* p = sqlite3_column_text(q, column);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string("NULL");
    };
    int rows = 0;
    for (; sqlite3_step(q) == SQLITE_ROW; ++rows) {
        // For example, row 3001 is run 1, result 1.
        const int run = rows / kTests;
        const int i = rows % kTests;
        SCOPED_TRACE("run " + std::to_string(run) + ", result " + std::to_string(i));
        const Fields& f = kinds[static_cast<std::size_t>(i + run) % kinds.size()];
        // In a fresh file the two runs are expected to get ids 1 and 2.
        EXPECT_EQ(sqlite3_column_int64(q, 0), run + 1);
        EXPECT_EQ(text(1),
                  "Test number " + std::to_string(i) + " with a title past the short buffer");
        EXPECT_EQ(text(2), "http://127.0.0.1/" + std::to_string(i));
        EXPECT_EQ(sqlite3_column_double(q, 3), kNow + run + i / 1e4);
        EXPECT_EQ(text(4), f.outcome);
        EXPECT_EQ(text(5), f.resultText);
        EXPECT_EQ(text(6), history::StatusName(f.status));
        // An HTTP status of 0 must be stored as NULL, and a positive one as its number.
        EXPECT_EQ(text(7), f.httpStatus > 0 ? std::to_string(f.httpStatus) : "NULL");
        EXPECT_EQ(sqlite3_column_double(q, 8), 0.25 * i);
        EXPECT_EQ(sqlite3_column_int64(q, 9), 1000 + i);
        if (f.certificateEnd)
            EXPECT_EQ(sqlite3_column_double(q, 10), *f.certificateEnd);
        else
            EXPECT_EQ(sqlite3_column_type(q, 10), SQLITE_NULL);
        // An empty final url must be stored as NULL, while empty reasons (the "ok" kind) must come
        // back as an empty string rather than NULL.
        EXPECT_EQ(text(11), *f.finalUrl ? f.finalUrl : "NULL");
        EXPECT_EQ(text(12), f.reasons);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    EXPECT_EQ(rows, 2 * kTests);
}

TEST(HistoryRecorderTest, APageTheSameAsTheOneKeptIsNotWrittenAgain) {
    sqtest::ScratchDir dir;
    // Run by run: the same page, then a changed one, then the same failing page twice; a page
    // is written (its judged time moves) only when it differs from the one kept for its pass.
    const std::vector<std::pair<Status, std::string>> runs = {
        {Status::Ok, "first"},  {Status::Ok, "first"},  {Status::Ok, "second"},
        {Status::NotOk, "bad"}, {Status::NotOk, "bad"}, {Status::Ok, "second"},
    };
    // For each run, the latest judged time of the kept passing and failing page, or -1 when there
    // is none. Run 1 repeats "first", so the passing time stays at kNow rather than kNow + 1. Run
    // 5's "second" matches the kept page, so it stays at kNow + 2.
    const std::vector<std::pair<double, double>> judged = {
        {kNow, -1},           {kNow, -1},           {kNow + 2, -1},
        {kNow + 2, kNow + 3}, {kNow + 2, kNow + 3}, {kNow + 2, kNow + 3}};
    for (std::size_t run = 0; run < runs.size(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const double when = kNow + static_cast<double>(run);
        {
            // Scoped so the recorder is destroyed after Finish and before the database is read.
            auto recorder = StartHere(when);
            ASSERT_TRUE(recorder);
            recorder->Record(ResultOf("a", runs[run].first, when), runs[run].second);
            Problem problem;
            ASSERT_TRUE(recorder->Finish(when, {}, 90, problem)) << problem.text;
        }
        // Yields -2 when the query gives no row at all, which keeps it apart from the -1 meaning
        // no page was kept.
        const auto judgedOf = [](int passed) {
            const std::string sql = "SELECT coalesce(max(judged), -1) FROM page WHERE passed = " +
                                    std::to_string(passed);
            sqlite3* db = nullptr;
            sqlite3_open_v2(history::kFileName, &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* q = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr);
            const double d = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_double(q, 0) : -2;
            sqlite3_finalize(q);
            sqlite3_close(db);
            return d;
        };
        EXPECT_EQ(judgedOf(1), judged[run].first);
        EXPECT_EQ(judgedOf(0), judged[run].second);
    }
    Problem problem;
    auto store = Store::OpenForReading(history::kFileName, problem);
    ASSERT_TRUE(store) << problem.text;
    EXPECT_EQ(store->Page("a", "http://127.0.0.1/a", true), "second");
    EXPECT_EQ(store->Page("a", "http://127.0.0.1/a", false), "bad");
}

TEST(HistoryRecorderTest, AWriteThatCannotLandIsToldOnceAndTheRunGoesOn) {
    sqtest::ScratchDir dir;
    auto recorder = StartHere(kNow);
    ASSERT_TRUE(recorder);
    // One result is recorded before the table goes, so the run is already under way.
    recorder->Record(ResultOf("a", Status::Ok, kNow));
    // Another hand takes the results' table away under the run.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(history::kFileName, &db), SQLITE_OK);
    // The busy timeout lets the drop wait out any lock held by the recorder's writes instead of
    // failing at once.
    sqlite3_busy_timeout(db, 10000);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE result", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    std::optional<std::string> told;
    int toldTimes = 0;
    // Enough results for queued writes to reach the missing table. The loop stops once a problem
    // has been told and more than 5,001 results have gone in.
    for (int i = 0; i < 20'000; ++i) {
        const Known known = recorder->Record(ResultOf("b", Status::NotOk, kNow + 1 + i));
        // Streaks are kept in memory, so b's run count climbs 1, 2, 3... even while its writes
        // fail.
        EXPECT_EQ(known.streak.runs, i + 1);  // what it knows goes on
        if (auto problem = recorder->NewProblem()) {
            told = problem;
            ++toldTimes;
        }
        if (told && i > 5000)
            break;
    }
    Problem problem;
    // The run cannot end cleanly once results have been lost.
    EXPECT_FALSE(recorder->Finish(kNow + 60, {}, 90, problem));
    // The problem may surface only after Finish, through NewProblem.
    if (auto late = recorder->NewProblem()) {
        told = late;
        ++toldTimes;
    }
    // Finish's own problem counts only if nothing was told before. Otherwise Finish must not
    // repeat it.
    if (!told && problem) {
        told = problem.text;
        ++toldTimes;
    } else {
        EXPECT_FALSE(problem) << "told twice: " << problem.text;
    }
    EXPECT_EQ(toldTimes, 1);
    ASSERT_TRUE(told);
    // The message carries the database's own "no such table" text.
    EXPECT_NE(told->find("no such table"), std::string::npos) << *told;
}

TEST(HistoryRecorderTest, AKillDuringARecordedRunLeavesASoundDatabaseWithEveryEndedRun) {
    sqtest::ScratchDir dir;
    { ASSERT_TRUE(StartHere(kNow)); }
    std::mt19937 random(20261213);
    std::int64_t previouslyEnded = 0;
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child records runs of 500 results with pages, back to back, until it is killed. It
        // uses _exit so it never returns into the test framework.
        if (child == 0) {
            for (int run = 0;; ++run) {
                Problem problem;
                auto recorder =
                    Recorder::Start(history::kFileName, {"command", "host", "", kNow}, problem);
                if (!recorder)
                    _exit(1);
                history::RunCounts counts;
                for (; counts.tests < 500; ++counts.tests)
                    recorder->Record(
                        ResultOf("t" + std::to_string(counts.tests), Status::NotOk, kNow + run),
                        std::string("page ") + std::to_string(run));
                if (!recorder->Finish(kNow + run, counts, 90, problem))
                    _exit(1);
            }
        }
        // A random delay of up to 0.3 s lets the kill land at varied points of recording and
        // ending runs.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // The child must die by the signal. If it exits by _exit(1) instead, a Start or Finish
        // failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        // integrity_check yields a single 'ok' row when the file is sound, so any other row counts
        // as damage.
        ASSERT_EQ(
            Count("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0)
            << "round " << round;
        const std::int64_t ended = Count("SELECT count(*) FROM run WHERE ended IS NOT NULL");
        // Every ended run must hold exactly as many results as the tests count it was ended with.
        EXPECT_EQ(Count("SELECT count(*) FROM run WHERE ended IS NOT NULL AND tests <>"
                        " (SELECT count(*) FROM result r WHERE r.run_id = run.id)"),
                  0)
            << "round " << round;
        // Runs ended in earlier rounds are never lost to a later kill.
        EXPECT_GE(ended, previouslyEnded);
        previouslyEnded = ended;
    }
    // At least one run must have ended before some kill, or the rounds proved nothing.
    EXPECT_GT(previouslyEnded, 0);
}

}  // namespace
