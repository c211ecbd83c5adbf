// Merging another history into this one (the shards of a run, kept in separate folders), and
// the streaks rebuilt from the results after it.
#include "history/HistoryStore.h"
#include "history/StoreDetail.h"

namespace history {

using detail::Says;
using detail::Statement;

int Store::Merge(const std::string& other, Problem& problem) {
    {
        // Read the other history as a history first: its schema is checked as any history's.
        auto source = OpenForReading(other, problem);
        if (!source)
            return -1;
    }
    if (!Commit(problem))
        return -1;
    Statement attach(m_db, "ATTACH DATABASE ? AS other");
    attach.Bind(1, other);
    if (!attach.Run()) {
        problem.text = Says(other, "cannot be read: " + attach.Error() + ".");
        return -1;
    }
    int added = -1;
    if (Exec("BEGIN IMMEDIATE", problem)) {
        m_inTransaction = true;
        // Runs are known by their unique id: a run merged twice is added once.
        const bool ok = Exec(
            "CREATE TEMP TABLE merged AS SELECT id AS old_id FROM other.run"
            " WHERE uuid NOT IN (SELECT uuid FROM main.run);"
            "INSERT INTO main.run(uuid, started, ended, source, host, shard, tests, ok,"
            " not_ok, not_downloaded, over_limit)"
            " SELECT uuid, started, ended, source, host, shard, tests, ok, not_ok,"
            " not_downloaded, over_limit FROM other.run"
            " WHERE id IN (SELECT old_id FROM temp.merged) ORDER BY id;"
            "INSERT INTO main.result(run_id, judged, title, url, outcome, result_text,"
            " status, http_status, seconds, bytes, certificate_end, final_url, reasons)"
            " SELECT (SELECT m.id FROM main.run m WHERE m.uuid = o.uuid), r.judged,"
            " r.title, r.url, r.outcome, r.result_text, r.status, r.http_status,"
            " r.seconds, r.bytes, r.certificate_end, r.final_url, r.reasons"
            " FROM other.result r JOIN other.run o ON o.id = r.run_id"
            " WHERE r.run_id IN (SELECT old_id FROM temp.merged) ORDER BY r.id;"
            "INSERT OR REPLACE INTO main.page SELECT p.* FROM other.page p"
            " LEFT JOIN main.page q ON q.title = p.title AND q.url = p.url"
            " AND q.passed = p.passed WHERE q.judged IS NULL OR q.judged < p.judged;",
            problem);
        if (ok) {
            Statement count(m_db, "SELECT count(*) FROM temp.merged");
            added = count.Step() == SQLITE_ROW ? static_cast<int>(count.Int(0)) : 0;
        }
        if (ok && added > 0)
            added = RebuildStates(problem) ? added : -1;
        Problem ignored;
        Exec("DROP TABLE IF EXISTS temp.merged", ignored);
        if (added < 0) {
            m_inTransaction = false;
            Exec("ROLLBACK", ignored);
        } else if (!Commit(problem)) {
            added = -1;
        }
    }
    Problem ignored;
    Exec("DETACH DATABASE other", ignored);
    return added;
}

bool Store::RebuildStates(Problem& problem) {
    // Each test's streak, walked over its results in time order.
    if (!Exec("DELETE FROM test_state", problem))
        return false;
    Statement q(m_db,
                "SELECT title, url, status, outcome, judged FROM result"
                " ORDER BY title, url, judged, id");
    struct State {
        std::string title, url, status, outcome, previous, previousOutcome;
        double since = 0, last = 0, lastOk = -1;
        int runs = 0;
    } s;
    auto flush = [&]() {
        if (s.runs == 0)
            return true;
        Statement p(m_db,
                    "INSERT INTO test_state(title, url, status, outcome, since, runs, previous,"
                    " previous_outcome, last_judged, last_ok) VALUES(?,?,?,?,?,?,?,?,?,?)");
        p.Bind(1, s.title).Bind(2, s.url).Bind(3, s.status).Bind(4, s.outcome).Bind(5, s.since);
        p.Bind(6, std::int64_t{s.runs});
        if (s.previous.empty())
            p.Null(7).Null(8);
        else
            p.Bind(7, s.previous).Bind(8, s.previousOutcome);
        p.Bind(9, s.last);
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
    while (q.Step() == SQLITE_ROW) {
        std::string title = q.Text(0), url = q.Text(1), status = q.Text(2);
        if (s.runs == 0 || title != s.title || url != s.url) {
            if (!flush())
                return false;
            s = State{};
            s.title = std::move(title);
            s.url = std::move(url);
        }
        if (s.runs > 0 && status != s.status) {
            s.previous = s.status;
            s.previousOutcome = s.outcome;
            s.runs = 0;
        }
        if (s.runs == 0)
            s.since = q.Real(4);
        s.status = std::move(status);
        s.outcome = q.Text(3);
        s.last = q.Real(4);
        if (s.status == "ok")
            s.lastOk = s.last;
        ++s.runs;
    }
    return flush();
}

}  // namespace history
