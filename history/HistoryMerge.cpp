// Merging another history into this one (the shards of a run, kept in separate folders), and
// the streaks of the tests it brought results or pages for rebuilt from their results.
#include "history/HistoryStore.h"
#include "history/StoreDetail.h"

namespace history {

using detail::Says;
using detail::Statement;

namespace {

// The other history's results and pages with their tests' titles and URLs, whichever of the
// schemas this program reads it has: the merge below reads these alone.
constexpr const char* kOtherVersion1 = R"sql(
CREATE TEMP VIEW other_result AS
  SELECT id, run_id, title, url, judged, outcome, result_text, status, http_status, seconds,
         bytes, certificate_end, final_url, reasons FROM other.result;
CREATE TEMP VIEW other_page AS
  SELECT title, url, passed, judged, size, hash, text FROM other.page;
)sql";

// From the second schema on, results and pages name their test by number: joining the test table
// gives these views the same columns as the first schema's, so the merge reads either schema the
// same way. Every version but 1 takes this form.
constexpr const char* kOtherVersion2 = R"sql(
CREATE TEMP VIEW other_result AS
  SELECT r.id, r.run_id, t.title, t.url, r.judged, r.outcome, r.result_text, r.status,
         r.http_status, r.seconds, r.bytes, r.certificate_end, r.final_url, r.reasons
  FROM other.result r JOIN other.test t ON t.id = r.test_id;
CREATE TEMP VIEW other_page AS
  SELECT t.title, t.url, p.passed, p.judged, p.size, p.hash, p.text
  FROM other.page p JOIN other.test t ON t.id = p.test_id;
)sql";

// Runs are known by their unique id: a run merged twice is added once. The tests touched (given
// results or a newer page) are noted for their streaks.
constexpr const char* kMerge = R"sql(
CREATE TEMP TABLE merged AS SELECT id AS old_id FROM other.run
  WHERE uuid NOT IN (SELECT uuid FROM main.run);
CREATE TEMP TABLE touched (id INTEGER PRIMARY KEY);
INSERT INTO main.run(uuid, started, ended, source, host, shard, tests, ok, not_ok,
                     not_downloaded, over_limit)
  SELECT uuid, started, ended, source, host, shard, tests, ok, not_ok, not_downloaded,
         over_limit FROM other.run WHERE id IN (SELECT old_id FROM temp.merged) ORDER BY id;
INSERT OR IGNORE INTO main.test(title, url)
  SELECT title, url FROM temp.other_result WHERE run_id IN (SELECT old_id FROM temp.merged)
  UNION SELECT title, url FROM temp.other_page;
INSERT INTO main.result(run_id, test_id, judged, outcome, result_text, status, http_status,
                        seconds, bytes, certificate_end, final_url, reasons)
  SELECT m.id, t.id, r.judged, r.outcome, r.result_text, r.status, r.http_status, r.seconds,
         r.bytes, r.certificate_end, r.final_url, r.reasons
  FROM temp.other_result r JOIN other.run o ON o.id = r.run_id
  JOIN main.run m ON m.uuid = o.uuid
  JOIN main.test t ON t.title = r.title AND t.url = r.url
  WHERE r.run_id IN (SELECT old_id FROM temp.merged) ORDER BY r.id;
INSERT OR IGNORE INTO temp.touched
  SELECT t.id FROM temp.other_result r JOIN main.test t ON t.title = r.title AND t.url = r.url
  WHERE r.run_id IN (SELECT old_id FROM temp.merged);
CREATE TEMP TABLE newer AS
  SELECT t.id AS test_id, p.passed, p.judged, p.size, p.hash, p.text FROM temp.other_page p
  JOIN main.test t ON t.title = p.title AND t.url = p.url
  LEFT JOIN main.page q ON q.test_id = t.id AND q.passed = p.passed
  WHERE q.judged IS NULL OR q.judged < p.judged;
INSERT OR REPLACE INTO main.page(test_id, passed, judged, size, hash, text)
  SELECT * FROM temp.newer;
INSERT OR IGNORE INTO temp.touched SELECT test_id FROM temp.newer;
)sql";

// Every drop has IF EXISTS, so this can run after a failure partway through the merge. It can also
// run a second time, when nothing is left to drop.
constexpr const char* kCleanUp =
    "DROP VIEW IF EXISTS temp.other_result;"
    "DROP VIEW IF EXISTS temp.other_page;"
    "DROP TABLE IF EXISTS temp.merged;"
    "DROP TABLE IF EXISTS temp.touched;"
    "DROP TABLE IF EXISTS temp.newer;";

}  // namespace

// Returns how many of the other history's runs were new here, or -1 with the problem said. The
// other file is checked first, then this store's open batch is committed and the file attached.
// The whole merge and its streak rebuild run in one transaction, so a failure leaves none of the
// merge behind.
int Store::Merge(const std::string& other, Problem& problem) {
    int version = 0;
    {
        // Read the other history as a history first: its schema is checked as any history's. It
        // is only read, so one of the older schema is merged as it is.
        auto source =
            OpenVersioned(other, SQLITE_OPEN_READONLY, /*mustExist=*/true, version, problem);
        if (!source)
            return -1;
        // Version 0 is a file with no schema set, such as a new empty one: there is nothing to
        // merge.
        if (version == 0) {
            problem.text = Says(other, "holds no history.");
            return -1;
        }
    }
    // The checking connection was closed when its block ended. Any open batch of results is
    // committed here because SQLite refuses to attach a database inside a transaction.
    if (!Commit(problem))
        return -1;
    // The path goes in as a bound value, so no character in it needs quoting.
    Statement attach(m_db, "ATTACH DATABASE ? AS other");
    attach.Bind(1, other);
    if (!attach.Run()) {
        problem.text = Says(other, "cannot be read: " + attach.Error() + ".");
        return -1;
    }
    // Stays -1 when the transaction cannot be begun.
    int added = -1;
    if (Exec("BEGIN IMMEDIATE", problem)) {
        // Set by hand after BEGIN: Commit below commits only while this flag is set.
        m_inTransaction = true;
        // Version 1 is the only schema with titles and URLs on results and pages themselves.
        const bool ok =
            Exec(version == 1 ? kOtherVersion1 : kOtherVersion2, problem) && Exec(kMerge, problem);
        if (ok) {
            Statement count(m_db, "SELECT count(*) FROM temp.merged");
            // The runs merged are those whose uuid was not here before: merging three runs, one of
            // which came in an earlier merge, adds 2. A failed count counts 0.
            added = count.Step() == SQLITE_ROW ? static_cast<int>(count.Int(0)) : 0;
        }
        // Rebuilt inside the same transaction and before the clean-up, since it reads
        // temp.touched. Its failure undoes the merge too.
        if (ok && !RebuildStates(problem))
            added = -1;
        Problem ignored;
        // Problems of the clean-up and the rollback are ignored, so the first problem stays the
        // one said.
        Exec(kCleanUp, ignored);
        if (added < 0) {
            // Cleared before the rollback, so that no later Commit tries to commit what was
            // undone.
            m_inTransaction = false;
            Exec("ROLLBACK", ignored);
        } else if (!Commit(problem)) {
            // Commit has already rolled back on its own failure.
            added = -1;
        }
    }
    // Also reached when BEGIN failed, in which case the drops find nothing. The other file is
    // detached on every path.
    Problem ignored;
    Exec(kCleanUp, ignored);
    Exec("DETACH DATABASE other", ignored);
    return added;
}

// Recomputes the test_state row of each test in temp.touched from all its results here, not only
// the merged ones, since a merged result may fall before or between those already kept.
bool Store::RebuildStates(Problem& problem) {
    // The streak of each test touched, walked over its results in time order.
    Statement q(m_db,
                "SELECT r.test_id, r.id, r.status, r.outcome, r.judged FROM temp.touched t"
                " JOIN result r ON r.test_id = t.id ORDER BY r.test_id, r.judged, r.id");
    // The streak being built for the current test. last is the latest result's id, and since is
    // the judged time of the streak's first result. previous and previousOutcome hold the status
    // and outcome just before the streak began. lastOk is the judged time of the latest OK result,
    // or -1 for none, which is stored as NULL.
    struct State {
        std::int64_t test = 0, last = 0;
        std::string status, outcome, previous, previousOutcome;
        double since = 0, judged = 0, lastOk = -1;
        int runs = 0;
    } s;
    // Writes the finished test's row. With no result read yet (runs 0) there is nothing to write.
    auto flush = [&]() {
        if (s.runs == 0)
            return true;
        // The page hashes are read from the pages as they stand now, which the merge may just have
        // replaced.
        Statement p(m_db,
                    "INSERT OR REPLACE INTO test_state(test_id, last_result, status, outcome,"
                    " since, runs, previous, previous_outcome, last_judged, last_ok, pass_hash,"
                    " fail_hash) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,"
                    " (SELECT hash FROM page WHERE test_id = ?1 AND passed = 1),"
                    " (SELECT hash FROM page WHERE test_id = ?1 AND passed = 0))",
                    *m_cache);
        p.Bind(1, s.test).Bind(2, s.last).Bind(3, s.status).Bind(4, s.outcome).Bind(5, s.since);
        p.Bind(6, std::int64_t{s.runs});
        // No change of status has been seen, so both previous columns are NULL.
        if (s.previous.empty())
            p.Null(7).Null(8);
        else
            p.Bind(7, s.previous).Bind(8, s.previousOutcome);
        p.Bind(9, s.judged);
        if (s.lastOk < 0)
            p.Null(10);
        else
            p.Bind(10, s.lastOk);
        if (!p.Run()) {
            problem.text = p.Error();
            return false;
        }
        return true;
    };
    // Kept so the loop's ending can be checked: anything but SQLITE_DONE is an error.
    int step = SQLITE_ROW;
    while ((step = q.Step()) == SQLITE_ROW) {
        const std::int64_t test = q.Int(0);
        std::string status = q.Text(2);
        // runs is 0 only before the first row, as every row below raises it. So this starts a
        // state at the first row and at each new test, writing the previous test's state first.
        if (s.runs == 0 || test != s.test) {
            if (!flush())
                return false;
            s = State{};
            s.test = test;
        }
        // Example: ok at 1, ok at 2, not_ok at 3, not_ok at 4. This gives previous ok with the
        // outcome of the row at 2, since 3, runs 2, lastOk 2, and last the row at 4.
        if (s.runs > 0 && status != s.status) {
            s.previous = s.status;
            s.previousOutcome = s.outcome;
            s.runs = 0;
        }
        if (s.runs == 0)
            s.since = q.Real(4);
        s.last = q.Int(1);
        s.status = std::move(status);
        s.outcome = q.Text(3);
        s.judged = q.Real(4);
        if (s.status == "ok")
            s.lastOk = s.judged;
        ++s.runs;
    }
    if (step != SQLITE_DONE) {
        problem.text = q.Error();
        return false;
    }
    // The last test is written here, as no following test triggers its flush.
    return flush();
}

}  // namespace history
