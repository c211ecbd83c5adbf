// The history database: runs and results recorded and read back, streaks, pruning, merging,
// files it must refuse, two writers at once and a writer killed at any moment.
#include "history/HistoryStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/support/ScratchDir.h"

namespace {

using history::Problem;
using history::Status;
using history::Store;

// Seconds in a day, used to space runs whole days apart.
constexpr double kDay = 86400;
constexpr double kNow = 1.8e9;

// Unlike the recorder test's version, this sets the HTTP status, seconds and bytes too.
history::Result ResultOf(const std::string& title, Status status, double judged) {
    history::Result r;
    r.title = title;
    r.url = "http://127.0.0.1/" + title;
    r.outcome = status == Status::Ok ? "ok" : "positive_missing";
    r.resultText = status == Status::Ok ? "OK" : "Bad - Test String text Not Found";
    r.status = status;
    r.httpStatus = 200;
    r.seconds = 0.25;
    r.bytes = 1234;
    r.judged = judged;
    return r;
}

// Records one run of `statuses` (one test each, titled t0, t1...) at `when`.
void RecordRun(Store& store, const std::vector<Status>& statuses, double when,
               const std::string& shard = "") {
    Problem problem;
    // BeginRun gives a positive run id, or 0 or less with the problem set.
    const auto run = store.BeginRun({"command", "host", shard, when}, problem);
    ASSERT_GT(run, 0) << problem.text;
    history::RunCounts counts;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        ASSERT_TRUE(
            store.Record(run, ResultOf("t" + std::to_string(i), statuses[i], when + i), problem))
            << problem.text;
        ++counts.tests;
    }
    // The run ends 60 s after it began, with the tests count equal to the results recorded.
    ASSERT_TRUE(store.EndRun(run, when + 60, counts, problem)) << problem.text;
}

std::unique_ptr<Store> OpenHere(const std::string& path = history::kFileName) {
    Problem problem;
    auto store = Store::Open(path, problem);
    EXPECT_TRUE(store) << problem.text;
    return store;
}

// Gives "cannot open" if the file won't open read-only. Otherwise it gives the first row of the
// integrity check, or the error message if the check yields no row.
std::string IntegrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr);
        answer = sqlite3_step(q) == SQLITE_ROW
                     ? reinterpret_cast<const char*>(sqlite3_column_text(q, 0))
                     : sqlite3_errmsg(db);
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return answer;
}

// Each ended run's result count against the tests it says it judged: every ended run whole.
bool EndedRunsWhole(const std::string& path, std::int64_t& endedRuns) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* q = nullptr;
    // Each comparison is 0 or 1, so the sum counts the ended runs that are whole. With no ended
    // runs the sum is NULL, which the endedRuns == 0 check covers.
    sqlite3_prepare_v2(db,
                       "SELECT count(*), sum(tests = (SELECT count(*) FROM result r"
                       " WHERE r.run_id = run.id)) FROM run WHERE ended IS NOT NULL",
                       -1, &q, nullptr);
    bool whole = false;
    if (sqlite3_step(q) == SQLITE_ROW) {
        endedRuns = sqlite3_column_int64(q, 0);
        whole = endedRuns == 0 || sqlite3_column_int64(q, 1) == endedRuns;
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return whole;
}

TEST(HistoryStoreTest, RecordsRunsAndReadsTheStreakAndShareOfEachTest) {
    sqtest::ScratchDir dir;
    auto store = OpenHere();
    ASSERT_TRUE(store);
    // t0: OK, OK, not OK, not OK, not OK. t1: not downloaded, then OK twice.
    RecordRun(*store, {Status::Ok, Status::NotDownloaded}, kNow - 4 * kDay);
    RecordRun(*store, {Status::Ok, Status::Ok}, kNow - 3 * kDay);
    RecordRun(*store, {Status::NotOk, Status::Ok}, kNow - 2 * kDay);
    RecordRun(*store, {Status::NotOk}, kNow - 1 * kDay);
    RecordRun(*store, {Status::NotOk}, kNow);

    const auto t0 = store->StreakOf("t0", "http://127.0.0.1/t0");
    ASSERT_TRUE(t0);
    EXPECT_EQ(t0->status, Status::NotOk);
    // since is the judged time of the streak's first result. t0 is index 0, so that is exactly its
    // run's time.
    EXPECT_EQ(t0->since, kNow - 2 * kDay);
    EXPECT_EQ(t0->runs, 3);
    EXPECT_EQ(t0->previous, Status::Ok);
    EXPECT_EQ(t0->previousOutcome, "ok");

    const auto t1 = store->StreakOf("t1", "http://127.0.0.1/t1");
    ASSERT_TRUE(t1);
    EXPECT_EQ(t1->status, Status::Ok);
    // t1 is index 1, judged one second into its run.
    EXPECT_EQ(t1->since, kNow - 3 * kDay + 1);
    EXPECT_EQ(t1->runs, 2);
    EXPECT_EQ(t1->previous, Status::NotDownloaded);

    EXPECT_FALSE(store->StreakOf("t9", "http://127.0.0.1/t9"));
    // From time 0, t0 passed 2 of 5 runs, which gives 0.4. From 2.5 days back only its three NotOk
    // runs count, which gives 0.0. After kNow + 1 there are no results, so there is no share.
    EXPECT_EQ(store->OkShare("t0", "http://127.0.0.1/t0", 0), 0.4);
    EXPECT_EQ(store->OkShare("t0", "http://127.0.0.1/t0", kNow - 2.5 * kDay), 0.0);
    EXPECT_FALSE(store->OkShare("t0", "http://127.0.0.1/t0", kNow + 1));

    // Newest first: recent[0] is the last run.
    const auto recent = store->Recent("t0", "http://127.0.0.1/t0", 2);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].judged, kNow);
    EXPECT_EQ(recent[0].status, Status::NotOk);
    EXPECT_EQ(recent[0].resultText, "Bad - Test String text Not Found");
    // t0 changed once, from Ok to NotOk, within its last 10 results.
    EXPECT_EQ(store->Changes("t0", "http://127.0.0.1/t0", 10), 1);
    // One streak per test: t0 and t1.
    EXPECT_EQ(store->AllStreaks().size(), 2u);
}

TEST(HistoryStoreTest, KeepsTheLastPassingAndFailingPageCompressed) {
    sqtest::ScratchDir dir;
    auto store = OpenHere();
    ASSERT_TRUE(store);
    Problem problem;
    const std::string page(100000, 'a');
    ASSERT_TRUE(store->KeepPage("t", "u", true, kNow, page, problem)) << problem.text;
    ASSERT_TRUE(store->KeepPage("t", "u", false, kNow, "broken", problem)) << problem.text;
    // The same passing page written again at a later time replaces the kept one and does not add a
    // second.
    ASSERT_TRUE(store->KeepPage("t", "u", true, kNow + 1, page, problem)) << problem.text;
    EXPECT_EQ(store->Page("t", "u", true), page);
    EXPECT_EQ(store->Page("t", "u", false), "broken");
    // Pages are kept per title and url, so another url has none.
    EXPECT_FALSE(store->Page("t", "other", true));
    // A page beyond the limit is kept up to the limit.
    const std::string huge(history::kMaxPageBytes + 10, 'b');
    ASSERT_TRUE(store->KeepPage("big", "u", true, kNow, huge, problem)) << problem.text;
    EXPECT_EQ(store->Page("big", "u", true)->size(), history::kMaxPageBytes);
    store.reset();
    // The file holds a 100,000-byte page and one of kMaxPageBytes, yet stays under 100,000 bytes,
    // so the pages are not stored raw.
    EXPECT_LT(std::filesystem::file_size(history::kFileName), 100000u);
}

TEST(HistoryStoreTest, PrunesRunsOlderThanTheRetentionWithTheirResults) {
    sqtest::ScratchDir dir;
    auto store = OpenHere();
    ASSERT_TRUE(store);
    // t1 appears only in the run 100 days back. t0 appears in both runs.
    RecordRun(*store, {Status::Ok, Status::Ok}, kNow - 100 * kDay);
    RecordRun(*store, {Status::Ok}, kNow - 10 * kDay);
    Problem problem;
    ASSERT_TRUE(
        store->KeepPage("t1", "http://127.0.0.1/t1", true, kNow - 100 * kDay, "p", problem));
    // Prune gives the number of runs removed: only the one older than 90 days before kNow.
    EXPECT_EQ(store->Prune(90, kNow, problem), 1) << problem.text;
    EXPECT_EQ(store->RunCount(), 1);
    EXPECT_EQ(store->ResultCount(), 1);
    // t1 has no result left: its page and streak go with it.
    EXPECT_FALSE(store->Page("t1", "http://127.0.0.1/t1", true));
    EXPECT_FALSE(store->StreakOf("t1", "http://127.0.0.1/t1"));
    EXPECT_TRUE(store->StreakOf("t0", "http://127.0.0.1/t0"));
}

TEST(HistoryStoreTest, MergesShardsOnceAndRebuildsStreaks) {
    sqtest::ScratchDir dir;
    {
        auto a = OpenHere("a.sqlite");
        auto b = OpenHere("b.sqlite");
        ASSERT_TRUE(a && b);
        RecordRun(*a, {Status::Ok}, kNow - 2 * kDay, "1/2");
        RecordRun(*b, {Status::NotOk}, kNow - 1 * kDay, "2/2");
        RecordRun(*b, {Status::NotOk}, kNow, "2/2");
    }
    auto merged = OpenHere("a.sqlite");
    ASSERT_TRUE(merged);
    Problem problem;
    // Merge gives the runs it brought in. The second merge brings none, because those runs are
    // already there.
    EXPECT_EQ(merged->Merge("b.sqlite", problem), 2) << problem.text;
    EXPECT_EQ(merged->Merge("b.sqlite", problem), 0) << problem.text;
    EXPECT_EQ(merged->RunCount(), 3);
    EXPECT_EQ(merged->ResultCount(), 3);
    // The rebuilt streak spans both files: Ok from a, then NotOk twice from b. Since is b's first
    // run, judged at its start.
    const auto streak = merged->StreakOf("t0", "http://127.0.0.1/t0");
    ASSERT_TRUE(streak);
    EXPECT_EQ(streak->status, Status::NotOk);
    EXPECT_EQ(streak->runs, 2);
    EXPECT_EQ(streak->since, kNow - kDay);
    EXPECT_EQ(streak->previous, Status::Ok);
    // A file that cannot be merged gives -1, and its name appears in the problem.
    EXPECT_EQ(merged->Merge("missing.sqlite", problem), -1);
    EXPECT_NE(problem.text.find("missing.sqlite"), std::string::npos) << problem.text;
}

TEST(HistoryStoreTest, RefusesWhatIsNoHistoryAndLeavesItAsItWas) {
    sqtest::ScratchDir dir;
    std::filesystem::create_directory("folder");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    // 8,192 bytes that are no database header, in a regular file.
    sqtest::WriteBytes("corrupt", std::string(8192, 'x'));
    // A symlink is refused as not a regular file, even though its target is a regular file.
    std::filesystem::create_symlink("corrupt", "link");
    {
        auto newer = OpenHere("newer");
        ASSERT_TRUE(newer);
    }
    {
        sqlite3* db = nullptr;
        sqlite3_open("newer", &db);
        // Raising user_version past what this code reads makes the file look newer.
        sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const struct {
        const char* path;
        const char* says;
    } cases[] = {
        {"folder", "is not a regular file"},
        {"fifo", "is not a regular file"},
        {"link", "is not a regular file"},
        {"corrupt", "is not a database Sitequill can read"},
        {"newer", "was written by a newer Sitequill (schema 99; this one reads up to 2)"},
    };
    // Refusing must leave the folder exactly as it was, with no file created, removed or changed.
    const auto before = sqtest::FolderSnapshot(".");
    for (const auto& c : cases) {
        Problem problem;
        EXPECT_FALSE(Store::Open(c.path, problem)) << c.path;
        EXPECT_NE(problem.text.find(c.path), std::string::npos) << problem.text;
        EXPECT_NE(problem.text.find(c.says), std::string::npos) << problem.text;
    }
    EXPECT_EQ(sqtest::FolderSnapshot("."), before);
}

TEST(HistoryStoreTest, TwoWritersAtOnceBothLand) {
    sqtest::ScratchDir dir;
    { ASSERT_TRUE(OpenHere()); }
    auto writer = [](int runs) {
        auto store = OpenHere();
        for (int i = 0; i < runs && store; ++i)
            RecordRun(*store, std::vector<Status>(300, Status::Ok), kNow + i);
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        writer(10);
        // The child's failed assertions cannot reach the parent, so they are passed on through the
        // exit status.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    writer(10);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::int64_t ended = 0;
    EXPECT_TRUE(EndedRunsWhole(history::kFileName, ended));
    // Ten runs from each writer, all ended and whole.
    EXPECT_EQ(ended, 20);
}

TEST(HistoryStoreTest, AKillAtAnyMomentLeavesASoundDatabaseWithEveryEndedRun) {
    sqtest::ScratchDir dir;
    { ASSERT_TRUE(OpenHere()); }
    std::mt19937 random(20261213);
    std::int64_t previouslyEnded = 0;
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto store = OpenHere();
            // The child keeps recording 500-result runs until it is killed. It reaches _exit only
            // if the store failed to open.
            for (int i = 0; store; ++i)
                RecordRun(*store, std::vector<Status>(500, Status::NotOk), kNow + i);
            _exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // The file must pass the integrity check after every kill.
        ASSERT_EQ(IntegrityOf(history::kFileName), "ok") << "round " << round;
        std::int64_t ended = 0;
        // A killed run may stay unended, but every ended run must be whole.
        ASSERT_TRUE(EndedRunsWhole(history::kFileName, ended)) << "round " << round;
        EXPECT_GE(ended, previouslyEnded);
        previouslyEnded = ended;
    }
    // At least one run must have ended before some kill, or the rounds proved nothing.
    EXPECT_GT(previouslyEnded, 0);
}

}  // namespace
