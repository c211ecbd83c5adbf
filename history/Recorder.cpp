// The recorder: every test's state read in one query, results and pages queued to a writer
// thread that writes them in the store's batches.
#include "history/Recorder.h"

#include <algorithm>
#include <chrono>

#include "history/PageChange.h"
#include "history/StoreDetail.h"

namespace history {

using detail::Statement;

namespace {

// The queue holds at most this many results, or this many bytes of pages: a run that judges
// faster than the disk takes its results waits for it rather than growing without bound.
constexpr std::size_t kQueueResults = 4096;
constexpr std::size_t kQueueBytes = 8u << 20;
// The writer is woken when this many results wait, or when it has slept this long: waking it for
// each result would cost more than writing it. A batch is committed when the queue is found
// empty, so a second writer of the history never waits long for a run that is busy downloading.
constexpr std::size_t kWakeAt = 64;
constexpr auto kNap = std::chrono::milliseconds(50);

std::uint64_t Fnv(std::uint64_t hash, std::string_view text) {
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

Status StatusOf(std::string_view name) {
    for (const Status s : {Status::Ok, Status::NotOk, Status::NotDownloaded, Status::OverLimit})
        if (name == StatusName(s))
            return s;
    return Status::NotOk;
}

bool Passed(Status status) {
    return status == Status::Ok || status == Status::OverLimit;
}

}  // namespace

std::uint64_t Recorder::KeyOf(std::string_view title, std::string_view url) {
    return Fnv(Fnv(Fnv(14695981039346656037ull, title), std::string_view("\0", 1)), url);
}

Recorder::Recorder(std::unique_ptr<Store> store, std::string path, std::int64_t run)
    : m_store(std::move(store)), m_path(std::move(path)), m_run(run) {}

Recorder::~Recorder() {
    if (m_writer.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_writer.join();
    }
}

std::unique_ptr<Recorder> Recorder::Start(const std::string& path, const RunInfo& run,
                                          Problem& problem) {
    std::unique_ptr<Store> store = Store::Open(path, problem);
    if (!store)
        return nullptr;
    std::unique_ptr<Recorder> recorder(new Recorder(std::move(store), path, 0));
    recorder->m_run = recorder->m_store->BeginRun(run, problem);
    if (recorder->m_run == 0)
        return nullptr;
    // What the history knows is read on the writer thread while the run gets going; the first
    // question about a test waits for it.
    recorder->m_writer = std::thread([r = recorder.get()] {
        Problem loading;
        const bool loaded = r->Load(loading);
        {
            const std::lock_guard lock(r->m_mutex);
            r->m_loaded = true;
        }
        r->m_wake.notify_all();
        if (!loaded)
            r->Fail(loading.text);
        r->Write();
    });
    return recorder;
}

bool Recorder::Load(Problem& problem) {
    sqlite3* db = m_store->m_db;
    // Each test's streak, and for a test whose last kFlakyWindow results are not all of its
    // streak's status, those results' statuses (newest first): the flaky rule needs them.
    Statement count(db, "SELECT count(*) FROM test_state");
    if (count.Step() == SQLITE_ROW)
        m_tests.reserve(static_cast<std::size_t>(count.Int(0)) + 1024);
    Statement q(db,
                "SELECT s.title, s.url, s.status, s.outcome, s.since, s.runs, s.previous,"
                " s.previous_outcome, s.last_ok,"
                " CASE WHEN s.previous IS NOT NULL AND s.runs < ?1 THEN"
                " (SELECT group_concat(status, ' ') FROM (SELECT status FROM result r"
                "  WHERE r.title = s.title AND r.url = s.url"
                "  ORDER BY r.judged DESC, r.id DESC LIMIT ?1)) END"
                " FROM test_state s");
    q.Bind(1, std::int64_t{kFlakyWindow});
    int step = SQLITE_ROW;
    while ((step = q.Step()) == SQLITE_ROW) {
        Entry& e = m_tests[KeyOf(q.View(0), q.View(1))];
        Streak& s = e.known.streak;
        s.status = StatusOf(q.View(2));
        e.known.outcome = q.Text(3);
        s.since = q.Real(4);
        s.runs = static_cast<int>(q.Int(5));
        if (!q.IsNull(6)) {
            s.previous = StatusOf(q.View(6));
            s.previousOutcome = q.Text(7);
        }
        if (!q.IsNull(8))
            s.lastOk = q.Real(8);
        if (q.IsNull(9)) {
            // Every result it has is of the streak's status, or its last kFlakyWindow are.
            e.recentCount = static_cast<std::uint8_t>(std::min(s.runs, kFlakyWindow));
            std::fill_n(e.recent.begin(), e.recentCount, s.status);
        } else {
            const std::string_view statuses = q.View(9);
            std::size_t from = 0;
            while (from <= statuses.size() && e.recentCount < kFlakyWindow) {
                std::size_t to = statuses.find(' ', from);
                if (to == std::string_view::npos)
                    to = statuses.size();
                e.recent[e.recentCount++] = StatusOf(statuses.substr(from, to - from));
                from = to + 1;
            }
        }
        int changes = 0;
        for (int i = 1; i < e.recentCount; ++i)
            changes += e.recent[i] != e.recent[i - 1] ? 1 : 0;
        e.known.changes = changes;
    }
    if (step != SQLITE_DONE) {
        problem.text = detail::Says(m_path, "cannot be read: " + q.Error() + ".");
        return false;
    }
    Statement pages(db, "SELECT title, url, passed, hash FROM page");
    while ((step = pages.Step()) == SQLITE_ROW)
        m_pageHashes[KeyOf(pages.View(0), pages.View(1)) ^
                     static_cast<std::uint64_t>(pages.Int(2))] = pages.Int(3);
    if (step != SQLITE_DONE) {
        problem.text = detail::Says(m_path, "cannot be read: " + pages.Error() + ".");
        return false;
    }
    return true;
}

void Recorder::WaitLoaded() const {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return m_loaded; });
}

std::optional<Known> Recorder::Past(const std::string& title, const std::string& url) const {
    WaitLoaded();
    const auto it = m_tests.find(KeyOf(title, url));
    if (it == m_tests.end())
        return std::nullopt;
    return it->second.known;
}

Known Recorder::Record(Result result, std::optional<std::string_view> page) {
    WaitLoaded();
    // The test's state moves on as the store's test_state does for the same result.
    Entry& e = m_tests[KeyOf(result.title, result.url)];
    Streak& s = e.known.streak;
    if (s.runs == 0 || s.status != result.status) {
        if (s.runs > 0) {
            s.previous = s.status;
            s.previousOutcome = e.known.outcome;
        }
        s.status = result.status;
        s.since = result.judged;
        s.runs = 0;
    }
    ++s.runs;
    e.known.outcome = result.outcome;
    if (result.status == Status::Ok)
        s.lastOk = result.judged;
    std::copy_backward(e.recent.begin(), e.recent.end() - 1, e.recent.end());
    e.recent[0] = result.status;
    e.recentCount = static_cast<std::uint8_t>(std::min(e.recentCount + 1, kFlakyWindow));
    int changes = 0;
    for (int i = 1; i < e.recentCount; ++i)
        changes += e.recent[i] != e.recent[i - 1] ? 1 : 0;
    e.known.changes = changes;

    Item item{std::move(result), std::nullopt};
    if (page)
        item.page.emplace(page->substr(0, kMaxPageBytes));
    const std::size_t bytes = item.page ? item.page->size() : 0;
    bool wake = false;
    {
        std::unique_lock lock(m_mutex);
        if (!m_failed && !m_closing) {
            m_room.wait(lock, [&] {
                return m_failed || m_queue.empty() ||
                       (m_queue.size() < kQueueResults && m_queuedBytes + bytes <= kQueueBytes);
            });
            if (!m_failed) {
                m_queue.push_back(std::move(item));
                m_queuedBytes += bytes;
                wake = m_queue.size() == kWakeAt || m_queuedBytes >= kQueueBytes / 2;
            }
        }
    }
    if (wake)
        m_wake.notify_all();
    return e.known;
}

void Recorder::Write() {
    std::unique_lock lock(m_mutex);
    bool pending = false;
    for (;;) {
        m_wake.wait_for(lock, kNap, [&] {
            return m_queue.size() >= kWakeAt || m_queuedBytes >= kQueueBytes / 2 || m_closing;
        });
        if (m_queue.empty()) {
            if (m_closing)
                break;
            // Idle: the batch so far is committed, so that no other writer waits on it.
            if (pending) {
                lock.unlock();
                Problem problem;
                if (!m_store->Flush(problem))
                    Fail(problem.text);
                pending = false;
                lock.lock();
            }
            continue;
        }
        std::deque<Item> batch;
        batch.swap(m_queue);
        m_queuedBytes = 0;
        const bool failed = m_failed;
        lock.unlock();
        m_room.notify_all();
        if (!failed) {
            WriteBatch(batch);
            pending = true;
        }
        lock.lock();
    }
    lock.unlock();
    Problem problem;
    if (pending && !m_store->Flush(problem))
        Fail(problem.text);
}

void Recorder::WriteBatch(std::deque<Item>& batch) {
    Problem problem;
    for (Item& item : batch) {
        const Result& r = item.result;
        if (!m_store->Record(m_run, r, problem)) {
            Fail(problem.text);
            return;
        }
        if (!item.page)
            continue;
        const bool passed = Passed(r.status);
        const std::int64_t hash = Store::PageHash(*item.page);
        std::int64_t& known = m_pageHashes[KeyOf(r.title, r.url) ^ (passed ? 1u : 0u)];
        if (known == hash && hash != 0)
            continue;
        if (!m_store->WritePage(r.title, r.url, passed, r.judged, *item.page, hash, problem)) {
            Fail(problem.text);
            return;
        }
        known = hash;
    }
}

void Recorder::Fail(const std::string& problem) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_failed)
            return;
        m_failed = true;
        m_problem = problem;
        m_queue.clear();
        m_queuedBytes = 0;
    }
    m_room.notify_all();
}

std::optional<std::string> Recorder::NewProblem() {
    const std::lock_guard lock(m_mutex);
    if (!m_failed || m_problemTaken)
        return std::nullopt;
    m_problemTaken = true;
    return m_problem;
}

std::vector<std::string> Recorder::ChangeSinceLastPass(const std::string& title,
                                                       const std::string& url,
                                                       std::string_view page, std::string_view text,
                                                       bool removed) {
    if (!m_reader) {
        Problem problem;
        m_reader = Store::OpenForReading(m_path, problem);
        if (!m_reader)
            return {};
    }
    const std::optional<std::string> before = m_reader->Page(title, url, /*passed=*/true);
    if (!before)
        return {};
    return PageChange(*before, page.substr(0, kMaxPageBytes), text, removed);
}

bool Recorder::Finish(double ended, const RunCounts& counts, int retentionDays, Problem& problem) {
    if (m_writer.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_writer.join();
    }
    m_reader.reset();
    if (std::optional<std::string> earlier = NewProblem()) {
        problem.text = *earlier;
        return false;
    }
    if (m_failed)
        return false;
    if (!m_store->EndRun(m_run, ended, counts, problem) ||
        m_store->Prune(retentionDays, ended, problem) < 0) {
        Fail(problem.text);
        m_problemTaken = true;
        return false;
    }
    return true;
}

}  // namespace history
