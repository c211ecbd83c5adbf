// The history database: its schema, opening it, and recording runs in short batches; pruning.
// Reading is in HistoryQueries.cpp, merging in HistoryMerge.cpp.
#include "history/HistoryStore.h"

#include "history/StoreDetail.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

namespace history {

using detail::Says;
using detail::Statement;

namespace {

constexpr int kBusyMilliseconds = 10000;

std::string NewRunId() {
    std::random_device device;
    std::string id;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        id += kHex[device() & 15u];
    return id;
}

// The page's length and CRC-32: enough to tell a changed page, and fast over long ones.
std::uint64_t HashOf(std::string_view text) {
    return (static_cast<std::uint64_t>(text.size()) << 32) |
           crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
}

std::string Compress(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_BEST_SPEED) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

}  // namespace

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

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

std::optional<Status> StatusFromName(std::string_view name) {
    for (Status s : {Status::Ok, Status::NotOk, Status::NotDownloaded, Status::OverLimit})
        if (name == StatusName(s))
            return s;
    return std::nullopt;
}

Store::Store(sqlite3* db) : m_db(db), m_cache(std::make_unique<detail::StatementCache>()) {}

Store::~Store() {
    m_cache.reset();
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
    // SQLite keeps statistics of its memory by default, under a lock taken on every allocation;
    // nothing here reads them. Set once, before SQLite starts (a no-op if it already has).
    static const bool started = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)started;
    // A connection is used by one thread at a time (the recorder hands its own over to its writer
    // thread and takes it back when that ends): SQLite's locking of each call is not needed.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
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

std::unique_ptr<Store> Store::OpenVersioned(const std::string& path, int flags, bool mustExist,
                                            int& version, Problem& problem) {
    sqlite3* db = OpenFile(path, flags, mustExist, problem);
    if (!db)
        return nullptr;
    std::unique_ptr<Store> store(new Store(db));
    version = SchemaVersion(db, path, problem);
    return version < 0 ? nullptr : std::move(store);
}

std::unique_ptr<Store> Store::Open(const std::string& path, Problem& problem) {
    int version = 0;
    std::unique_ptr<Store> store = OpenVersioned(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                                 /*mustExist=*/false, version, problem);
    if (!store)
        return nullptr;
    sqlite3* db = store->m_db;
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
    // Version 0 is a new, empty file.
    if (version < kSchemaVersion && !store->Migrate(version, problem)) {
        problem.text = Says(path, "cannot be set up: " + problem.text + ".");
        return nullptr;
    }
    return store;
}

std::unique_ptr<Store> Store::OpenForReading(const std::string& path, Problem& problem) {
    int version = 0;
    std::unique_ptr<Store> store =
        OpenVersioned(path, SQLITE_OPEN_READONLY, /*mustExist=*/true, version, problem);
    if (!store)
        return nullptr;
    if (version == 0) {
        problem.text = Says(path, "holds no history.");
        return nullptr;
    }
    if (version < kSchemaVersion) {
        // Brought up to date once, by a connection that may write it, then read as any other.
        store.reset();
        if (!Open(path, problem)) {
            problem.text +=
                " It holds an older history, which is brought up to date where it can "
                "be written.";
            return nullptr;
        }
        return OpenVersioned(path, SQLITE_OPEN_READONLY, /*mustExist=*/true, version, problem);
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

bool Store::Begin(Problem& problem) {
    if (m_inTransaction)
        return true;
    m_inTransaction = Exec("BEGIN IMMEDIATE", problem);
    return m_inTransaction;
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

std::int64_t Store::TestId(const std::string& title, const std::string& url, bool create,
                           Problem& problem) {
    const auto find = [&]() -> std::optional<std::int64_t> {
        Statement q(m_db, "SELECT id FROM test WHERE title=? AND url=?", *m_cache);
        q.Bind(1, title).Bind(2, url);
        const int step = q.Step();
        if (step == SQLITE_ROW)
            return q.Int(0);
        if (step != SQLITE_DONE) {
            problem.text = q.Error();
            return 0;
        }
        return std::nullopt;
    };
    if (const std::optional<std::int64_t> id = find())
        return *id;
    if (!create)
        return 0;
    if (!Begin(problem))
        return 0;
    // Another process may have added the test since it was looked for: once the write lock is
    // held, it is looked for again before it is added.
    if (const std::optional<std::int64_t> id = find())
        return *id;
    Statement add(m_db, "INSERT INTO test(title, url) VALUES(?,?)", *m_cache);
    add.Bind(1, title).Bind(2, url);
    if (!add.Run()) {
        problem.text = add.Error();
        Commit(problem);
        return 0;
    }
    return sqlite3_last_insert_rowid(m_db);
}

bool Store::Record(std::int64_t run, const Result& r, Problem& problem) {
    const std::int64_t test = TestId(r.title, r.url, /*create=*/true, problem);
    return test != 0 && RecordFor(run, test, r, problem);
}

bool Store::RecordFor(std::int64_t run, std::int64_t test, const Result& r, Problem& problem) {
    // Results are written in short transactions of a thousand (a few hundred with a small page
    // cache): one commit per result would cost a sync each, and a transaction held open for a
    // whole run would keep a second writer (the window beside a cron check) waiting past its
    // timeout.
    if (!Begin(problem))
        return false;
    Statement insert(m_db,
                     "INSERT INTO result(run_id, test_id, judged, outcome, result_text, status,"
                     " http_status, seconds, bytes, certificate_end, final_url, reasons)"
                     " VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                     *m_cache);
    // The texts are bound in place: `r` outlives the statement's step.
    insert.Bind(1, run).Bind(2, test).Bind(3, r.judged).BindKept(4, r.outcome);
    insert.BindKept(5, r.resultText).BindKept(6, StatusName(r.status));
    if (r.httpStatus > 0)
        insert.Bind(7, static_cast<std::int64_t>(r.httpStatus));
    else
        insert.Null(7);
    insert.Bind(8, r.seconds).Bind(9, r.bytes);
    if (r.certificateEnd)
        insert.Bind(10, *r.certificateEnd);
    else
        insert.Null(10);
    if (r.finalUrl.empty())
        insert.Null(11);
    else
        insert.BindKept(11, r.finalUrl);
    insert.BindKept(12, r.reasons);
    if (!insert.Run()) {
        problem.text = insert.Error();
        Commit(problem);
        return false;
    }
    // The test's state moves on only for a result newer than its last: a merge, or a second
    // writer, may bring an older one.
    Statement state(
        m_db,
        "INSERT INTO test_state(test_id, last_result, status, outcome, since, runs, last_judged,"
        " last_ok) VALUES(?1, ?2, ?3, ?4, ?5, 1, ?5, CASE WHEN ?3 = 'ok' THEN ?5 END)"
        " ON CONFLICT(test_id) DO UPDATE SET"
        " previous = CASE WHEN status <> excluded.status THEN status ELSE previous END,"
        " previous_outcome = CASE WHEN status <> excluded.status THEN outcome"
        "   ELSE previous_outcome END,"
        " since = CASE WHEN status <> excluded.status THEN excluded.since ELSE since END,"
        " runs = CASE WHEN status <> excluded.status THEN 1 ELSE runs + 1 END,"
        " status = excluded.status, outcome = excluded.outcome,"
        " last_result = excluded.last_result, last_judged = excluded.last_judged,"
        " last_ok = CASE WHEN excluded.status = 'ok' THEN excluded.last_judged ELSE last_ok END"
        " WHERE excluded.last_judged >= last_judged",
        *m_cache);
    state.Bind(1, test).Bind(2, static_cast<std::int64_t>(sqlite3_last_insert_rowid(m_db)));
    state.BindKept(3, StatusName(r.status)).BindKept(4, r.outcome).Bind(5, r.judged);
    if (!state.Run()) {
        problem.text = state.Error();
        Commit(problem);
        return false;
    }
    if (++m_pending >= m_resultsPerCommit)
        return Commit(problem);
    return true;
}

std::int64_t Store::PageHash(std::string_view text) {
    return static_cast<std::int64_t>(HashOf(text.substr(0, kMaxPageBytes)));
}

bool Store::KeepPage(const std::string& title, const std::string& url, bool passed, double judged,
                     const std::string& text, Problem& problem) {
    const std::int64_t test = TestId(title, url, /*create=*/true, problem);
    if (test == 0)
        return false;
    const std::int64_t hash = PageHash(text);
    {
        // A page that has not changed since it was last kept is not compressed and written again.
        Statement same(m_db, "SELECT hash FROM page WHERE test_id=? AND passed=?");
        same.Bind(1, test).Bind(2, static_cast<std::int64_t>(passed));
        if (same.Step() == SQLITE_ROW && same.Int(0) == hash) {
            Statement touch(m_db, "UPDATE page SET judged=? WHERE test_id=? AND passed=?");
            touch.Bind(1, judged).Bind(2, test).Bind(3, static_cast<std::int64_t>(passed));
            return touch.Run();
        }
    }
    const std::string_view kept = std::string_view(text).substr(0, kMaxPageBytes);
    return WritePage(test, passed, judged, kept.size(), hash, Compress(kept), problem);
}

bool Store::WritePage(std::int64_t test, bool passed, double judged, std::size_t size,
                      std::int64_t hash, const std::string& compressed, Problem& problem) {
    if (!Begin(problem))
        return false;
    Statement put(m_db,
                  "INSERT OR REPLACE INTO page(test_id, passed, judged, size, hash, text)"
                  " VALUES(?,?,?,?,?,?)",
                  *m_cache);
    put.Bind(1, test).Bind(2, static_cast<std::int64_t>(passed)).Bind(3, judged);
    put.Bind(4, static_cast<std::int64_t>(size)).Bind(5, hash).Blob(6, compressed);
    if (!put.Run()) {
        problem.text = put.Error();
        Commit(problem);
        return false;
    }
    // The state keeps the hash too, so that a run's start reads it without the pages.
    Statement mark(m_db,
                   passed ? "UPDATE test_state SET pass_hash=? WHERE test_id=?"
                          : "UPDATE test_state SET fail_hash=? WHERE test_id=?",
                   *m_cache);
    mark.Bind(1, hash).Bind(2, test);
    if (!mark.Run()) {
        problem.text = mark.Error();
        Commit(problem);
        return false;
    }
    return true;
}

bool Store::EndRun(std::int64_t run, double ended, const RunCounts& c, Problem& problem) {
    if (!Begin(problem))
        return false;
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
    // The pages, streaks and numbers of tests with no result left: only a run that went can
    // leave some.
    if (runs > 0 && !Exec("CREATE TEMP TABLE gone AS SELECT id FROM test t WHERE NOT EXISTS"
                          " (SELECT 1 FROM result r WHERE r.test_id = t.id);"
                          "DELETE FROM page WHERE test_id IN (SELECT id FROM temp.gone);"
                          "DELETE FROM test_state WHERE test_id IN (SELECT id FROM temp.gone);"
                          "DELETE FROM test WHERE id IN (SELECT id FROM temp.gone);"
                          "DROP TABLE temp.gone;",
                          problem)) {
        Problem ignored;
        Exec("DROP TABLE IF EXISTS temp.gone", ignored);
        Commit(problem);
        return -1;
    }
    return Commit(problem) ? runs : -1;
}

}  // namespace history
