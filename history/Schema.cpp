// The history's schema: a new file set up, an older one brought up to date in the same
// transaction, so that a killed process leaves either the old file or the new one.
#include "history/HistoryStore.h"
#include "history/StoreDetail.h"

namespace history {

namespace {

// Version 2. Each test has a number (test.id); results, pages and its state refer to it, so that
// the upkeep of a result is integer-keyed and each test's state (its last result, streak and kept
// pages' hashes) is one row read or written by that number.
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
CREATE TABLE IF NOT EXISTS test (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  url TEXT NOT NULL,
  UNIQUE (title, url)
);
CREATE TABLE IF NOT EXISTS result (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES run(id) ON DELETE CASCADE,
  test_id INTEGER NOT NULL REFERENCES test(id),
  judged REAL NOT NULL,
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
CREATE INDEX IF NOT EXISTS result_by_test ON result(test_id, judged);
CREATE INDEX IF NOT EXISTS result_by_run ON result(run_id);
CREATE TABLE IF NOT EXISTS page (
  test_id INTEGER NOT NULL REFERENCES test(id),
  passed INTEGER NOT NULL,
  judged REAL NOT NULL,
  size INTEGER NOT NULL,
  hash INTEGER NOT NULL,
  text BLOB NOT NULL,
  PRIMARY KEY (test_id, passed)
);
CREATE TABLE IF NOT EXISTS test_state (
  test_id INTEGER PRIMARY KEY REFERENCES test(id),
  last_result INTEGER NOT NULL,
  status TEXT NOT NULL,
  outcome TEXT NOT NULL,
  since REAL NOT NULL,
  runs INTEGER NOT NULL,
  previous TEXT,
  previous_outcome TEXT,
  last_judged REAL NOT NULL,
  last_ok REAL,
  pass_hash INTEGER,
  fail_hash INTEGER
);
)sql";

// Version 1 kept the title and URL in every result, page and state. Its tables are renamed,
// the new ones made and filled from them, and the old ones dropped.
constexpr const char* kFromVersion1 = R"sql(
ALTER TABLE result RENAME TO result_v1;
ALTER TABLE page RENAME TO page_v1;
ALTER TABLE test_state RENAME TO test_state_v1;
DROP INDEX IF EXISTS result_by_test;
DROP INDEX IF EXISTS result_by_run;
CREATE TABLE test (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  url TEXT NOT NULL,
  UNIQUE (title, url)
);
INSERT INTO test(title, url)
  SELECT title, url FROM result_v1 UNION SELECT title, url FROM page_v1
  UNION SELECT title, url FROM test_state_v1;
)sql";

constexpr const char* kFillFromVersion1 = R"sql(
INSERT INTO result(id, run_id, test_id, judged, outcome, result_text, status, http_status,
                   seconds, bytes, certificate_end, final_url, reasons)
  SELECT r.id, r.run_id, t.id, r.judged, r.outcome, r.result_text, r.status, r.http_status,
         r.seconds, r.bytes, r.certificate_end, r.final_url, r.reasons
  FROM result_v1 r JOIN test t ON t.title = r.title AND t.url = r.url ORDER BY r.id;
INSERT INTO page(test_id, passed, judged, size, hash, text)
  SELECT t.id, p.passed, p.judged, p.size, p.hash, p.text
  FROM page_v1 p JOIN test t ON t.title = p.title AND t.url = p.url;
INSERT INTO test_state(test_id, last_result, status, outcome, since, runs, previous,
                       previous_outcome, last_judged, last_ok, pass_hash, fail_hash)
  SELECT * FROM (
    SELECT t.id,
           (SELECT r.id FROM result r WHERE r.test_id = t.id
            ORDER BY r.judged DESC, r.id DESC LIMIT 1) AS last,
           s.status, s.outcome, s.since, s.runs, s.previous, s.previous_outcome,
           s.last_judged, s.last_ok,
           (SELECT hash FROM page p WHERE p.test_id = t.id AND p.passed = 1),
           (SELECT hash FROM page p WHERE p.test_id = t.id AND p.passed = 0)
    FROM test_state_v1 s JOIN test t ON t.title = s.title AND t.url = s.url)
  WHERE last IS NOT NULL;
DROP TABLE result_v1;
DROP TABLE page_v1;
DROP TABLE test_state_v1;
)sql";

}  // namespace

bool Store::Migrate(int from, Problem& problem) {
    if (!Exec("BEGIN IMMEDIATE", problem))
        return false;
    // Another program may have brought the file up to date while this one waited for it.
    int found = from;
    {
        detail::Statement version(m_db, "PRAGMA user_version");
        if (version.Step() == SQLITE_ROW)
            found = static_cast<int>(version.Int(0));
    }
    bool ok = found <= kSchemaVersion;
    if (!ok)
        problem.text = "a newer Sitequill changed it meanwhile";
    if (found == 1)
        ok = Exec(kFromVersion1, problem);
    if (ok && found < kSchemaVersion) {
        ok = Exec(kSchema, problem) && (found != 1 || Exec(kFillFromVersion1, problem)) &&
             Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(), problem);
    }
    if (ok && Exec("COMMIT", problem))
        return true;
    Problem ignored;
    Exec("ROLLBACK", ignored);
    return false;
}

}  // namespace history
