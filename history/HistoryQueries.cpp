// The history's queries: a test's recent results, its streak, its share of OK results, its
// kept pages.
#include <zlib.h>

#include "history/HistoryStore.h"
#include "history/StoreDetail.h"

namespace history {

using detail::Statement;

namespace {

// Inflates a kept page back to its stored length. A length over kMaxPageBytes is refused before
// the buffer is made. An inflate that fails, or that fills anything other than exactly `size`
// bytes, gives nothing.
std::optional<std::string> Decompress(const std::string& bytes, std::size_t size) {
    if (size > kMaxPageBytes)
        return std::nullopt;
    std::string out(size, '\0');
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(bytes.data()),
                   static_cast<uLong>(bytes.size())) != Z_OK ||
        length != size)
        return std::nullopt;
    return out;
}

}  // namespace

// Returns a test's newest results first, with ties in judged time broken by the higher id. count
// caps how many come back, and a negative LIMIT means no cap in SQLite. An unknown test gives an
// empty list, and a status name not recognised reads as NotOk.
std::vector<PastResult> Store::Recent(const std::string& title, const std::string& url, int count) {
    std::vector<PastResult> out;
    Statement q(m_db,
                "SELECT run_id, judged, status, outcome, result_text, http_status, seconds"
                " FROM result WHERE test_id = (SELECT id FROM test WHERE title=? AND url=?)"
                " ORDER BY judged DESC, id DESC LIMIT ?",
                *m_cache);
    q.Bind(1, title).Bind(2, url).Bind(3, std::int64_t{count});
    while (q.Step() == SQLITE_ROW) {
        PastResult r;
        r.run = q.Int(0);
        r.judged = q.Real(1);
        r.status = StatusFromName(q.View(2)).value_or(Status::NotOk);
        r.outcome = q.Text(3);
        r.resultText = q.Text(4);
        r.httpStatus = static_cast<long>(q.Int(5));
        r.seconds = q.Real(6);
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

// Reads a streak from six columns starting at `first`, in the order status, since, runs, previous,
// previous_outcome, last_ok, as the queries below select them. previous is read only when set, and
// lastOk is left unset when last_ok is NULL.
Streak StreakFrom(const Statement& q, int first) {
    Streak s;
    s.status = StatusFromName(q.View(first)).value_or(Status::NotOk);
    s.since = q.Real(first + 1);
    s.runs = static_cast<int>(q.Int(first + 2));
    if (!q.IsNull(first + 3)) {
        s.previous = StatusFromName(q.View(first + 3));
        s.previousOutcome = q.Text(first + 4);
    }
    if (!q.IsNull(first + 5))
        s.lastOk = q.Real(first + 5);
    return s;
}

/// How many tests have a state: the size of a list with one entry per test.
std::size_t TestCount(sqlite3* db) {
    // Used to size a reserve and as the state count; a failed count gives 0.
    Statement count(db, "SELECT count(*) FROM test_state");
    return count.Step() == SQLITE_ROW ? static_cast<std::size_t>(count.Int(0)) : 0;
}

}  // namespace

// Gives nothing when the test is unknown or has no state yet.
std::optional<Streak> Store::StreakOf(const std::string& title, const std::string& url) {
    Statement q(m_db,
                "SELECT status, since, runs, previous, previous_outcome, last_ok FROM test_state"
                " WHERE test_id = (SELECT id FROM test WHERE title=? AND url=?)",
                *m_cache);
    q.Bind(1, title).Bind(2, url);
    if (q.Step() != SQLITE_ROW)
        return std::nullopt;
    return StreakFrom(q, 0);
}

// There is no ORDER BY: the rows come in whatever order SQLite reads them.
std::vector<Store::TestStreak> Store::AllStreaks() {
    std::vector<TestStreak> out;
    Statement q(m_db,
                "SELECT t.title, t.url, s.status, s.since, s.runs, s.previous,"
                " s.previous_outcome, s.last_ok FROM test_state s JOIN test t ON t.id = s.test_id");
    while (q.Step() == SQLITE_ROW)
        out.push_back({q.Text(0), q.Text(1), StreakFrom(q, 2)});
    return out;
}

// Both joins are inner joins, so a state whose test or last result row is missing yields no entry.
std::vector<Store::LastResult> Store::LastResults() {
    std::vector<LastResult> out;
    out.reserve(TestCount(m_db));
    // Each test's state with its test and its last result, both found by their number, in the
    // order the tests were first recorded (the state's own order: no sort).
    Statement q(m_db,
                "SELECT t.title, t.url, s.status, s.since, s.runs, s.previous, s.previous_outcome,"
                " s.last_ok, r.run_id, r.judged, r.status, r.outcome, r.result_text,"
                " r.http_status, r.seconds, r.reasons"
                " FROM test_state s JOIN test t ON t.id = s.test_id"
                " JOIN result r ON r.id = s.last_result ORDER BY s.test_id");
    while (q.Step() == SQLITE_ROW) {
        // The fourth member takes reasons (column 15). The result itself is filled from columns 8
        // to 14 below.
        LastResult last{q.Text(0), q.Text(1), {}, q.Text(15), StreakFrom(q, 2)};
        last.last.run = q.Int(8);
        last.last.judged = q.Real(9);
        last.last.status = StatusFromName(q.View(10)).value_or(Status::NotOk);
        last.last.outcome = q.Text(11);
        last.last.resultText = q.Text(12);
        last.last.httpStatus = static_cast<long>(q.Int(13));
        last.last.seconds = q.Real(14);
        out.push_back(std::move(last));
    }
    return out;
}

std::size_t Store::StateCount() {
    return TestCount(m_db);
}

// Calls `each` once for each test with a state and a last result, in test order, without building
// a list.
void Store::EachShownResult(const std::function<void(const ShownView&)>& each) {
    Statement q(m_db,
                "SELECT t.title, t.url, r.judged, r.status, r.result_text, r.http_status,"
                " r.seconds, r.reasons, s.since"
                " FROM test_state s JOIN test t ON t.id = s.test_id"
                " JOIN result r ON r.id = s.last_result ORDER BY s.test_id");
    // One view is reused for every row, with its fields replaced each time. ShownResults copies
    // each text into a string before the next row.
    ShownView shown;
    while (q.Step() == SQLITE_ROW) {
        shown.title = q.View(0);
        shown.url = q.View(1);
        shown.judged = q.Real(2);
        shown.status = StatusFromName(q.View(3)).value_or(Status::NotOk);
        shown.resultText = q.View(4);
        shown.httpStatus = static_cast<long>(q.Int(5));
        shown.seconds = q.Real(6);
        shown.reasons = q.View(7);
        shown.since = q.Real(8);
        each(shown);
    }
}

std::vector<Store::ShownResult> Store::ShownResults() {
    std::vector<ShownResult> out;
    out.reserve(TestCount(m_db));
    EachShownResult([&out](const ShownView& v) {
        out.push_back({std::string(v.title), std::string(v.url), v.judged, v.status,
                       std::string(v.resultText), v.httpStatus, v.seconds, std::string(v.reasons),
                       v.since});
    });
    return out;
}

// Returns the share of OK results judged at or after `from`: 3 OK of 4 gives 0.75. It gives
// nothing when the test is unknown or has no result in that span, which also keeps the division
// off zero.
std::optional<double> Store::OkShare(const std::string& title, const std::string& url,
                                     double from) {
    Statement q(m_db,
                "SELECT count(*), sum(status = 'ok') FROM result"
                " WHERE test_id = (SELECT id FROM test WHERE title=? AND url=?) AND judged >= ?");
    q.Bind(1, title).Bind(2, url).Bind(3, from);
    if (q.Step() != SQLITE_ROW || q.Int(0) == 0)
        return std::nullopt;
    return static_cast<double>(q.Int(1)) / static_cast<double>(q.Int(0));
}

// Counts the status changes between neighbouring results among the newest `count`: ok, ok, not_ok,
// ok gives 2. Fewer than two results give 0.
int Store::Changes(const std::string& title, const std::string& url, int count) {
    int changes = 0;
    std::optional<Status> last;
    for (const PastResult& r : Recent(title, url, count)) {
        if (last && *last != r.status)
            ++changes;
        last = r.status;
    }
    return changes;
}

// Returns the kept passing or failing page, inflated. It gives nothing when no page is kept or the
// page cannot be inflated. The size column is the length before compression.
std::optional<std::string> Store::Page(const std::string& title, const std::string& url,
                                       bool passed) {
    Statement q(m_db,
                "SELECT size, text FROM page"
                " WHERE test_id = (SELECT id FROM test WHERE title=? AND url=?) AND passed=?");
    q.Bind(1, title).Bind(2, url).Bind(3, static_cast<std::int64_t>(passed));
    if (q.Step() != SQLITE_ROW)
        return std::nullopt;
    return Decompress(q.BlobAt(1), static_cast<std::size_t>(q.Int(0)));
}

// Gives 0 when the count cannot be read, as ResultCount does.
std::int64_t Store::RunCount() {
    Statement q(m_db, "SELECT count(*) FROM run");
    return q.Step() == SQLITE_ROW ? q.Int(0) : 0;
}

std::int64_t Store::ResultCount() {
    Statement q(m_db, "SELECT count(*) FROM result");
    return q.Step() == SQLITE_ROW ? q.Int(0) : 0;
}

}  // namespace history
