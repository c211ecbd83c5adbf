// The history of every run, in an SQLite database beside the catalogue: each run (when, from
// where, its counts) and each judged test of it, with the page text of each test's last pass and
// last failure so that a later failure can show what changed. Written by the window and by
// sitequill-check, read by the history views and the reasons.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace history {

namespace detail {
class StatementCache;
}

/// The file's name in the working folder.
inline constexpr const char* kFileName = "sitequill-history.sqlite";
/// The schema this program writes (PRAGMA user_version); an older one is brought up to it.
inline constexpr int kSchemaVersion = 2;
/// Results older than this many days are pruned unless told otherwise.
inline constexpr int kDefaultRetentionDays = 90;
/// At most this much of a page's text is kept for its change diff.
inline constexpr std::size_t kMaxPageBytes = 2u << 20;

/// How a judged test came out, as the history keeps it.
enum class Status : std::uint8_t { Ok, NotOk, NotDownloaded, OverLimit };
const char* StatusName(Status status);  ///< "ok", "not_ok", "not_downloaded", "over_limit"
std::optional<Status> StatusFromName(std::string_view name);

/// This machine's name, as a run's host.
std::string HostName();

/// Where a run came from, and when it started.
struct RunInfo {
    std::string source;  ///< "window" or "command"
    std::string host;    ///< the machine's name
    std::string shard;   ///< "K/N" for a shard of a run, else empty
    double started = 0;  ///< seconds since the epoch
};

/// A run's counts, written when it ends.
struct RunCounts {
    int tests = 0;
    int ok = 0;
    int notOk = 0;
    int notDownloaded = 0;
    int overLimit = 0;
};

/// One judged test as the history keeps it.
struct Result {
    std::string title;
    std::string url;
    std::string outcome;     ///< the verdict's outcome as run::CodeOf names it ("ok"...)
    std::string resultText;  ///< as the log carries it
    Status status = Status::Ok;
    long httpStatus = 0;  ///< 0: none
    double seconds = 0;   ///< the page's download time
    std::int64_t bytes = 0;
    std::optional<double> certificateEnd;  ///< seconds since the epoch
    std::string finalUrl;                  ///< after redirects; empty when never connected
    std::string reasons;
    double judged = 0;  ///< seconds since the epoch
};

/// A result read back, with the run it belongs to.
struct PastResult {
    std::int64_t run = 0;
    double judged = 0;
    Status status = Status::Ok;
    std::string outcome;
    std::string resultText;
    long httpStatus = 0;
    double seconds = 0;
};

/// How long a test has had its present status.
struct Streak {
    Status status = Status::Ok;
    double since = 0;  ///< when the first result of the streak was judged
    int runs = 0;      ///< how many results the streak holds
    /// The status before the streak, when the test had one.
    std::optional<Status> previous;
    std::string previousOutcome;
    std::optional<double> lastOk;  ///< when the test last passed, if it ever did
};

/// What the store could not do, in words for the user (empty: nothing went wrong).
struct Problem {
    std::string text;
    explicit operator bool() const { return !text.empty(); }
};

class Store {
public:
    /// Opens (creating when missing) the history at `path`. Refuses a path that is not a regular
    /// file (a folder, a FIFO, a link), a file that is not a database, and a schema newer than
    /// kSchemaVersion; migrates an older one. On failure returns null and says why in `problem`.
    static std::unique_ptr<Store> Open(const std::string& path, Problem& problem);
    /// Opens an existing history for reading only. One of an older schema is brought up to date
    /// first when it can be written, else refused.
    static std::unique_ptr<Store> OpenForReading(const std::string& path, Problem& problem);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Recording a run. Results are committed in batches; a run that ends is committed whole, so a
    // killed process loses at most the results of the run it was recording.
    std::int64_t BeginRun(const RunInfo& run, Problem& problem);
    bool Record(std::int64_t run, const Result& result, Problem& problem);
    /// Keeps `text` as the page of the test's last pass (`passed`) or last failure.
    bool KeepPage(const std::string& title, const std::string& url, bool passed, double judged,
                  const std::string& text, Problem& problem);
    bool EndRun(std::int64_t run, double ended, const RunCounts& counts, Problem& problem);
    /// Commits the results recorded since the last commit (a batch ends early).
    bool Flush(Problem& problem) { return Commit(problem); }
    /// The hash a kept page's text (its first kMaxPageBytes) is known by.
    static std::int64_t PageHash(std::string_view text);

    /// Deletes runs that started more than `days` days before `now`, their results with them,
    /// and the pages of tests with no result left. Returns how many runs went.
    int Prune(int days, double now, Problem& problem);
    /// Adds the runs of the history at `other` that this one does not hold (by the run's unique
    /// id), with their results, and its pages where newer. Returns how many runs were added.
    int Merge(const std::string& other, Problem& problem);

    // Reading.
    /// The test's last `count` results, newest first.
    std::vector<PastResult> Recent(const std::string& title, const std::string& url, int count);
    std::optional<Streak> StreakOf(const std::string& title, const std::string& url);
    /// The share of OK results judged at or after `from` (none when there is no result).
    std::optional<double> OkShare(const std::string& title, const std::string& url, double from);
    /// The page text of the test's last pass or last failure.
    std::optional<std::string> Page(const std::string& title, const std::string& url, bool passed);
    /// Every test's present streak, by title and URL, in one query.
    struct TestStreak {
        std::string title;
        std::string url;
        Streak streak;
    };
    std::vector<TestStreak> AllStreaks();
    /// Every test's last result with its present streak, in one query.
    struct LastResult {
        std::string title;
        std::string url;
        PastResult last;
        std::string reasons;
        Streak streak;
    };
    std::vector<LastResult> LastResults();
    /// Every test's last result as the window shows it when it opens: LastResults without what
    /// only a run needs (the run, the outcome, the streak's length and what came before it),
    /// in the same order.
    struct ShownResult {
        std::string title;
        std::string url;
        double judged = 0;
        Status status = Status::Ok;
        std::string resultText;
        long httpStatus = 0;
        double seconds = 0;
        std::string reasons;
        double since = 0;  ///< when the test's present status began
    };
    std::vector<ShownResult> ShownResults();
    /// A ShownResult seen in place: its texts are valid only while `each` runs.
    struct ShownView {
        std::string_view title;
        std::string_view url;
        double judged = 0;
        Status status = Status::Ok;
        std::string_view resultText;
        long httpStatus = 0;
        double seconds = 0;
        std::string_view reasons;
        double since = 0;
    };
    /// ShownResults handed to `each` one at a time, in the same order, without copying a text.
    void EachShownResult(const std::function<void(const ShownView&)>& each);
    /// How many tests have a present state (as many as ShownResults gives).
    std::size_t StateCount();
    /// How many times the status changed over the test's last `count` results.
    int Changes(const std::string& title, const std::string& url, int count);

    std::int64_t RunCount();
    std::int64_t ResultCount();

private:
    friend class Recorder;  // reads every test's state in one query when a run starts
    explicit Store(sqlite3* db);
    /// The test's number (test.id); with `create`, a new test is added. 0 when it has none or
    /// it cannot be added (said in `problem`).
    std::int64_t TestId(const std::string& title, const std::string& url, bool create,
                        Problem& problem);
    /// Record's writing for a test whose number is known.
    bool RecordFor(std::int64_t run, std::int64_t test, const Result& result, Problem& problem);
    /// KeepPage's writing, once the page is known to have changed: `compressed` holds the first
    /// `size` bytes of its text.
    bool WritePage(std::int64_t test, bool passed, double judged, std::size_t size,
                   std::int64_t hash, const std::string& compressed, Problem& problem);
    /// The file opened with `flags` and its schema version read; null, said, when it is no
    /// history this program can read.
    static std::unique_ptr<Store> OpenVersioned(const std::string& path, int flags, bool mustExist,
                                                int& version, Problem& problem);
    bool Exec(const char* sql, Problem& problem);
    /// Opens the batch's transaction unless one is open; the second writer waits here.
    bool Begin(Problem& problem);
    bool Commit(Problem& problem);
    /// Brings a history of schema `from` up to kSchemaVersion in one transaction.
    bool Migrate(int from, Problem& problem);
    /// Recomputes the streak of each test in temp.touched from its results (after a merge).
    bool RebuildStates(Problem& problem);

    sqlite3* m_db;
    /// The statements run for every result, prepared once.
    std::unique_ptr<detail::StatementCache> m_cache;
    int m_pending = 0;  ///< results recorded since the last commit
    /// Results per transaction: about a hundred pages dirtied per thousand, which the page cache
    /// must hold until the commit (else SQLite spills them to the WAL and reads them back).
    int m_resultsPerCommit = 1024;
    bool m_inTransaction = false;
};

/// A test "flaps" when its status changed more than this often over its last kFlakyWindow runs.
inline constexpr int kFlakyChanges = 3;
inline constexpr int kFlakyWindow = 10;

}  // namespace history
