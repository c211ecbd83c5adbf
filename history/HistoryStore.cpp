// The history database: its schema, the recording of runs in short batches, pruning, merging
// and the queries the views and reasons ask.
#include "history/HistoryStore.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace history {

namespace {

constexpr int kBusyMilliseconds = 10000;

// The schema, version 1. Results reference their run; test_state keeps each test's present
// streak so that "since when" for every test is one scan, not a pass over all results.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS run (
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  started REAL NOT NULL,
  ended REAL,
  source TEXT NOT NULL,
  host TEXT NOT NULL,
  shard TEXT NOT NULL DEFAULT '',
  tests INTEGER, ok INTEGER, not_ok INTEGER, not_downloaded INTEGER, over_limit INTEGER
);
CREATE TABLE IF NOT EXISTS result (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES run(id) ON DELETE CASCADE,
  judged REAL NOT NULL,
  title TEXT NOT NULL,
  url TEXT NOT NULL,
  outcome TEXT NOT NULL,
  result_text TEXT NOT NULL,
  status TEXT NOT NULL,
  http_status INTEGER,
  seconds REAL,
  bytes INTEGER,
  certificate_end REAL,
  final_url TEXT,
  reasons TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS result_by_test ON result(title, url, judged);
CREATE INDEX IF NOT EXISTS result_by_run ON result(run_id);
CREATE TABLE IF NOT EXISTS page (
  title TEXT NOT NULL,
  url TEXT NOT NULL,
  passed INTEGER NOT NULL,
  judged REAL NOT NULL,
  size INTEGER NOT NULL,
  hash INTEGER NOT NULL,
  text BLOB NOT NULL,
  PRIMARY KEY (title, url, passed)
);
CREATE TABLE IF NOT EXISTS test_state (
  title TEXT NOT NULL,
  url TEXT NOT NULL,
  status TEXT NOT NULL,
  outcome TEXT NOT NULL,
  since REAL NOT NULL,
  runs INTEGER NOT NULL,
  previous TEXT,
  previous_outcome TEXT,
  last_judged REAL NOT NULL,
  last_ok REAL,
  PRIMARY KEY (title, url)
);
)sql";

// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    Statement& Bind(int i, const std::string& text) {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int i, double value) {
        sqlite3_bind_double(m_stmt, i, value);
        return *this;
    }
    Statement& Bind(int i, std::int64_t value) {
        sqlite3_bind_int64(m_stmt, i, value);
        return *this;
    }
    Statement& Blob(int i, const std::string& bytes) {
        sqlite3_bind_blob(m_stmt, i, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Null(int i) {
        sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    /// SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    bool Run() { return Step() == SQLITE_DONE; }

    std::string Text(int i) const {
        const auto* p = sqlite3_column_text(m_stmt, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)))
                 : std::string();
    }
    std::string BlobAt(int i) const {
        const void* p = sqlite3_column_blob(m_stmt, i);
        return p ? std::string(static_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)))
                 : std::string();
    }
    double Real(int i) const { return sqlite3_column_double(m_stmt, i); }
    std::int64_t Int(int i) const { return sqlite3_column_int64(m_stmt, i); }
    bool IsNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
    std::string Error() const { return sqlite3_errmsg(m_db); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

std::string NewRunId() {
    std::random_device device;
    std::string id;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        id += kHex[device() & 15u];
    return id;
}

std::uint64_t HashOf(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string Compress(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_BEST_SPEED) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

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

std::string Says(const std::string& path, const std::string& what) {
    return "The history " + path + " " + what;
}

}  // namespace

const char* StatusName(Status status) {
    switch (status) {
        case Status::Ok:
            return "ok";
        case Status::NotOk:
            return "not_ok";
        case Status::NotDownloaded:
            return "not_downloaded";
        case Status::OverLimit:
            return "over_limit";
    }
    return "not_ok";
}

std::optional<Status> StatusFromName(const std::string& name) {
    for (Status s : {Status::Ok, Status::NotOk, Status::NotDownloaded, Status::OverLimit})
        if (name == StatusName(s))
            return s;
    return std::nullopt;
}

Store::Store(sqlite3* db) : m_db(db) {}

Store::~Store() {
    sqlite3_close_v2(m_db);
}

namespace {

// Opens `path` with `flags`, refusing what is not a regular file before SQLite touches it (a
// FIFO would block the open, a folder or a link is no history).
sqlite3* OpenFile(const std::string& path, int flags, bool mustExist, Problem& problem) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            problem.text = Says(path, "is not a regular file.");
            return nullptr;
        }
    } else if (errno != ENOENT || mustExist) {
        problem.text = Says(path, std::string("cannot be opened: ") + std::strerror(errno) + ".");
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        problem.text =
            Says(path, std::string("cannot be opened: ") + (db ? sqlite3_errmsg(db) : "") + ".");
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    return db;
}

// The file's schema version, or -1 (with the problem said) when it is no database we can read.
int SchemaVersion(sqlite3* db, const std::string& path, Problem& problem) {
    Statement version(db, "PRAGMA user_version");
    if (!version || version.Step() != SQLITE_ROW) {
        problem.text = Says(path, "is not a database Sitequill can read (" +
                                      std::string(sqlite3_errmsg(db)) + ").");
        return -1;
    }
    const int found = static_cast<int>(version.Int(0));
    if (found > kSchemaVersion) {
        problem.text =
            Says(path, "was written by a newer Sitequill (schema " + std::to_string(found) +
                           "; this one reads up to " + std::to_string(kSchemaVersion) + ").");
        return -1;
    }
    return found;
}

// Puts the file in WAL mode (which stays with the file). Changing the mode needs the file to
// itself and does not wait through the busy handler, so a second process making the history at
// the same moment is waited for here, as long as the busy timeout.
bool SetWal(sqlite3* db) {
    for (int waited = 0;; waited += 10) {
        Statement wal(db, "PRAGMA journal_mode=WAL");
        const int step = wal.Step();
        if (step == SQLITE_ROW)
            return wal.Text(0) == "wal";
        if ((step != SQLITE_BUSY && step != SQLITE_LOCKED) || waited >= kBusyMilliseconds)
            return false;
        sqlite3_sleep(10);
    }
}

}  // namespace

std::unique_ptr<Store> Store::Open(const std::string& path, Problem& problem) {
    sqlite3* db =
        OpenFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, /*mustExist=*/false, problem);
    if (!db)
        return nullptr;
    std::unique_ptr<Store> store(new Store(db));
    const int version = SchemaVersion(db, path, problem);
    if (version < 0)
        return nullptr;
    if (sqlite3_db_readonly(db, "main") == 1) {
        problem.text = Says(path, "cannot be written.");
        return nullptr;
    }
    // WAL: readers never wait for the writer, and a second writer waits for the first (the busy
    // timeout). NORMAL survives a killed process; only a power cut may lose the last commits.
    if (!SetWal(db)) {
        problem.text = Says(path, "cannot be written (" + std::string(sqlite3_errmsg(db)) + ").");
        return nullptr;
    }
    if (!store->Exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", problem))
        return nullptr;
    if (version < kSchemaVersion) {
        // Version 0 is a new, empty file; there is no older schema to migrate yet.
        if (!store->Exec("BEGIN IMMEDIATE", problem))
            return nullptr;
        if (!store->Exec(kSchema, problem) ||
            !store->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(),
                         problem) ||
            !store->Exec("COMMIT", problem)) {
            problem.text = Says(path, "cannot be set up: " + problem.text);
            return nullptr;
        }
    }
    return store;
}

std::unique_ptr<Store> Store::OpenForReading(const std::string& path, Problem& problem) {
    sqlite3* db = OpenFile(path, SQLITE_OPEN_READONLY, /*mustExist=*/true, problem);
    if (!db)
        return nullptr;
    std::unique_ptr<Store> store(new Store(db));
    const int version = SchemaVersion(db, path, problem);
    if (version < 0)
        return nullptr;
    if (version == 0) {
        problem.text = Says(path, "holds no history.");
        return nullptr;
    }
    return store;
}

bool Store::Exec(const char* sql, Problem& problem) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    problem.text = error ? error : sqlite3_errmsg(m_db);
    sqlite3_free(error);
    return false;
}

bool Store::Commit(Problem& problem) {
    if (!m_inTransaction)
        return true;
    m_inTransaction = false;
    m_pending = 0;
    if (Exec("COMMIT", problem))
        return true;
    Problem ignored;
    Exec("ROLLBACK", ignored);
    return false;
}

std::int64_t Store::BeginRun(const RunInfo& run, Problem& problem) {
    Statement insert(m_db, "INSERT INTO run(uuid, started, source, host, shard) VALUES(?,?,?,?,?)");
    insert.Bind(1, NewRunId()).Bind(2, run.started).Bind(3, run.source).Bind(4, run.host);
    insert.Bind(5, run.shard);
    if (!insert.Run()) {
        problem.text = insert.Error();
        return 0;
    }
    return sqlite3_last_insert_rowid(m_db);
}

bool Store::Record(std::int64_t run, const Result& r, Problem& problem) {
    // Results are written in short transactions of a few hundred: one commit per result would
    // cost a sync each, and a transaction held open for a whole run would keep a second writer
    // (the window beside a cron check) waiting past its timeout.
    if (!m_inTransaction) {
        if (!Exec("BEGIN IMMEDIATE", problem))
            return false;
        m_inTransaction = true;
    }
    Statement insert(m_db,
                     "INSERT INTO result(run_id, judged, title, url, outcome, result_text, status,"
                     " http_status, seconds, bytes, certificate_end, final_url, reasons)"
                     " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    insert.Bind(1, run).Bind(2, r.judged).Bind(3, r.title).Bind(4, r.url).Bind(5, r.outcome);
    insert.Bind(6, r.resultText).Bind(7, std::string(StatusName(r.status)));
    if (r.httpStatus > 0)
        insert.Bind(8, static_cast<std::int64_t>(r.httpStatus));
    else
        insert.Null(8);
    insert.Bind(9, r.seconds).Bind(10, r.bytes);
    if (r.certificateEnd)
        insert.Bind(11, *r.certificateEnd);
    else
        insert.Null(11);
    if (r.finalUrl.empty())
        insert.Null(12);
    else
        insert.Bind(12, r.finalUrl);
    insert.Bind(13, r.reasons);
    if (!insert.Run()) {
        problem.text = insert.Error();
        Commit(problem);
        return false;
    }
    Statement state(
        m_db,
        "INSERT INTO test_state(title, url, status, outcome, since, runs, last_judged, last_ok)"
        " VALUES(?1, ?2, ?3, ?4, ?5, 1, ?5, CASE WHEN ?3 = 'ok' THEN ?5 END)"
        " ON CONFLICT(title, url) DO UPDATE SET"
        " previous = CASE WHEN status <> excluded.status THEN status ELSE previous END,"
        " previous_outcome = CASE WHEN status <> excluded.status THEN outcome"
        "   ELSE previous_outcome END,"
        " since = CASE WHEN status <> excluded.status THEN excluded.since ELSE since END,"
        " runs = CASE WHEN status <> excluded.status THEN 1 ELSE runs + 1 END,"
        " status = excluded.status, outcome = excluded.outcome,"
        " last_judged = excluded.last_judged,"
        " last_ok = CASE WHEN excluded.status = 'ok' THEN excluded.last_judged ELSE last_ok END"
        " WHERE excluded.last_judged >= last_judged");
    state.Bind(1, r.title).Bind(2, r.url).Bind(3, std::string(StatusName(r.status)));
    state.Bind(4, r.outcome).Bind(5, r.judged);
    if (!state.Run()) {
        problem.text = state.Error();
        Commit(problem);
        return false;
    }
    if (++m_pending >= 256)
        return Commit(problem);
    return true;
}

bool Store::KeepPage(const std::string& title, const std::string& url, bool passed, double judged,
                     const std::string& text, Problem& problem) {
    const std::string kept = text.size() > kMaxPageBytes ? text.substr(0, kMaxPageBytes) : text;
    const auto hash = static_cast<std::int64_t>(HashOf(kept));
    {
        // A page that has not changed since it was last kept is not compressed and written again.
        Statement same(m_db, "SELECT hash FROM page WHERE title=? AND url=? AND passed=?");
        same.Bind(1, title).Bind(2, url).Bind(3, static_cast<std::int64_t>(passed));
        if (same.Step() == SQLITE_ROW && same.Int(0) == hash) {
            Statement touch(m_db, "UPDATE page SET judged=? WHERE title=? AND url=? AND passed=?");
            touch.Bind(1, judged).Bind(2, title).Bind(3, url);
            touch.Bind(4, static_cast<std::int64_t>(passed));
            return touch.Run();
        }
    }
    if (!m_inTransaction) {
        if (!Exec("BEGIN IMMEDIATE", problem))
            return false;
        m_inTransaction = true;
    }
    Statement put(m_db,
                  "INSERT OR REPLACE INTO page(title, url, passed, judged, size, hash, text)"
                  " VALUES(?,?,?,?,?,?,?)");
    put.Bind(1, title).Bind(2, url).Bind(3, static_cast<std::int64_t>(passed)).Bind(4, judged);
    put.Bind(5, static_cast<std::int64_t>(kept.size())).Bind(6, hash).Blob(7, Compress(kept));
    if (!put.Run()) {
        problem.text = put.Error();
        Commit(problem);
        return false;
    }
    return true;
}

bool Store::EndRun(std::int64_t run, double ended, const RunCounts& c, Problem& problem) {
    if (!m_inTransaction) {
        if (!Exec("BEGIN IMMEDIATE", problem))
            return false;
        m_inTransaction = true;
    }
    Statement end(m_db,
                  "UPDATE run SET ended=?, tests=?, ok=?, not_ok=?, not_downloaded=?,"
                  " over_limit=? WHERE id=?");
    end.Bind(1, ended).Bind(2, std::int64_t{c.tests}).Bind(3, std::int64_t{c.ok});
    end.Bind(4, std::int64_t{c.notOk}).Bind(5, std::int64_t{c.notDownloaded});
    end.Bind(6, std::int64_t{c.overLimit}).Bind(7, run);
    if (!end.Run()) {
        problem.text = end.Error();
        Commit(problem);
        return false;
    }
    return Commit(problem);
}

int Store::Prune(int days, double now, Problem& problem) {
    if (!Commit(problem) || !Exec("BEGIN IMMEDIATE", problem))
        return -1;
    m_inTransaction = true;
    Statement drop(m_db, "DELETE FROM run WHERE started < ?");
    drop.Bind(1, now - days * 86400.0);
    if (!drop.Run()) {
        problem.text = drop.Error();
        Commit(problem);
        return -1;
    }
    const int runs = sqlite3_changes(m_db);
    if (!Exec("DELETE FROM page WHERE NOT EXISTS (SELECT 1 FROM result r WHERE"
              " r.title = page.title AND r.url = page.url);"
              "DELETE FROM test_state WHERE NOT EXISTS (SELECT 1 FROM result r WHERE"
              " r.title = test_state.title AND r.url = test_state.url);",
              problem)) {
        Commit(problem);
        return -1;
    }
    return Commit(problem) ? runs : -1;
}

std::vector<PastResult> Store::Recent(const std::string& title, const std::string& url, int count) {
    std::vector<PastResult> out;
    Statement q(m_db,
                "SELECT run_id, judged, status, outcome, result_text, http_status, seconds"
                " FROM result WHERE title=? AND url=? ORDER BY judged DESC, id DESC LIMIT ?");
    q.Bind(1, title).Bind(2, url).Bind(3, std::int64_t{count});
    while (q.Step() == SQLITE_ROW) {
        PastResult r;
        r.run = q.Int(0);
        r.judged = q.Real(1);
        r.status = StatusFromName(q.Text(2)).value_or(Status::NotOk);
        r.outcome = q.Text(3);
        r.resultText = q.Text(4);
        r.httpStatus = static_cast<long>(q.Int(5));
        r.seconds = q.Real(6);
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

Streak StreakFrom(const Statement& q, int first) {
    Streak s;
    s.status = StatusFromName(q.Text(first)).value_or(Status::NotOk);
    s.since = q.Real(first + 1);
    s.runs = static_cast<int>(q.Int(first + 2));
    if (!q.IsNull(first + 3)) {
        s.previous = StatusFromName(q.Text(first + 3));
        s.previousOutcome = q.Text(first + 4);
    }
    return s;
}

}  // namespace

std::optional<Streak> Store::StreakOf(const std::string& title, const std::string& url) {
    Statement q(m_db,
                "SELECT status, since, runs, previous, previous_outcome FROM test_state"
                " WHERE title=? AND url=?");
    q.Bind(1, title).Bind(2, url);
    if (q.Step() != SQLITE_ROW)
        return std::nullopt;
    return StreakFrom(q, 0);
}

std::vector<Store::TestStreak> Store::AllStreaks() {
    std::vector<TestStreak> out;
    Statement q(m_db,
                "SELECT title, url, status, since, runs, previous, previous_outcome"
                " FROM test_state");
    while (q.Step() == SQLITE_ROW)
        out.push_back({q.Text(0), q.Text(1), StreakFrom(q, 2)});
    return out;
}

std::optional<double> Store::OkShare(const std::string& title, const std::string& url,
                                     double from) {
    Statement q(m_db,
                "SELECT count(*), sum(status = 'ok') FROM result"
                " WHERE title=? AND url=? AND judged >= ?");
    q.Bind(1, title).Bind(2, url).Bind(3, from);
    if (q.Step() != SQLITE_ROW || q.Int(0) == 0)
        return std::nullopt;
    return static_cast<double>(q.Int(1)) / static_cast<double>(q.Int(0));
}

std::optional<double> Store::LastOk(const std::string& title, const std::string& url) {
    Statement q(m_db, "SELECT last_ok FROM test_state WHERE title=? AND url=?");
    q.Bind(1, title).Bind(2, url);
    if (q.Step() != SQLITE_ROW || q.IsNull(0))
        return std::nullopt;
    return q.Real(0);
}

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

std::optional<std::string> Store::Page(const std::string& title, const std::string& url,
                                       bool passed) {
    Statement q(m_db, "SELECT size, text FROM page WHERE title=? AND url=? AND passed=?");
    q.Bind(1, title).Bind(2, url).Bind(3, static_cast<std::int64_t>(passed));
    if (q.Step() != SQLITE_ROW)
        return std::nullopt;
    return Decompress(q.BlobAt(1), static_cast<std::size_t>(q.Int(0)));
}

std::int64_t Store::RunCount() {
    Statement q(m_db, "SELECT count(*) FROM run");
    return q.Step() == SQLITE_ROW ? q.Int(0) : 0;
}

std::int64_t Store::ResultCount() {
    Statement q(m_db, "SELECT count(*) FROM result");
    return q.Step() == SQLITE_ROW ? q.Int(0) : 0;
}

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
