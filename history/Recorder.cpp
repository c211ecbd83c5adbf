// The recorder: every test's state read in one query, results and changed pages (compressed as
// they are given) queued to a writer thread that writes them in the store's batches.
#include "history/Recorder.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "history/PageChange.h"
#include "history/StoreDetail.h"

namespace history {

using detail::Statement;

namespace {

// The queue holds at most this many results, and the recorder at most this many bytes of pages,
// queued or being written: a run that judges faster than the disk takes its results waits for it
// rather than growing without bound.
constexpr std::size_t kQueueResults = 4096;
constexpr std::size_t kQueueBytes = 1u << 20;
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

/// How often the status changed over the first `count` of `recent`.
std::uint8_t ChangesOf(const std::array<Status, kFlakyWindow>& recent, int count) {
    int changes = 0;
    for (int i = 1; i < count; ++i)
        changes += recent[i] != recent[i - 1] ? 1 : 0;
    return static_cast<std::uint8_t>(changes);
}

bool Passed(Status status) {
    return status == Status::Ok || status == Status::OverLimit;
}

}  // namespace

std::uint64_t Recorder::KeyOf(std::string_view title, std::string_view url) {
    return Fnv(Fnv(Fnv(14695981039346656037ull, title), std::string_view("\0", 1)), url);
}

void Recorder::Entries::Reserve(std::size_t count) {
    m_entries.reserve(count);
    std::size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    if (slots > m_slots.size())
        Rehash(slots);
}

std::size_t Recorder::Entries::SlotOf(std::uint64_t key) const {
    // The key's bits mixed (Fibonacci hashing), then the next free or matching slot.
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = static_cast<std::size_t>((key * 11400714819323198485ull) >> 32) & mask;
    while (m_slots[slot].entry != 0 && m_slots[slot].key != key)
        slot = (slot + 1) & mask;
    return slot;
}

void Recorder::Entries::Rehash(std::size_t slots) {
    std::vector<Slot> previous(slots);
    previous.swap(m_slots);
    for (const Slot& s : previous)
        if (s.entry != 0)
            m_slots[SlotOf(s.key)] = s;
}

const Recorder::Entry* Recorder::Entries::Find(std::uint64_t key) const {
    if (m_slots.empty())
        return nullptr;
    const Slot& s = m_slots[SlotOf(key)];
    return s.entry != 0 ? &m_entries[s.entry - 1] : nullptr;
}

Recorder::Entry& Recorder::Entries::operator[](std::uint64_t key) {
    if (2 * (m_entries.size() + 1) > m_slots.size())
        Rehash(std::max<std::size_t>(16, 2 * m_slots.size()));
    Slot& s = m_slots[SlotOf(key)];
    if (s.entry == 0) {
        m_entries.emplace_back();
        s = {key, static_cast<std::uint32_t>(m_entries.size())};
    }
    return m_entries[s.entry - 1];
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
    {
        // A thousand results dirty about a hundred pages (the results' tail, each test's entries
        // in result_by_test, its test_state row, and the trees' inner pages). A cache that holds
        // a transaction's pages keeps SQLite from spilling them to the WAL before the commit and
        // reading them back (reads of the file for each result: a third of the writer's time).
        // The window's cache stays at 128 KiB, so it commits every 256 results: its Test All
        // holds up to its download budget of pages, and its memory is kept within that budget
        // and the largest page, with little to spare.
        const bool window = run.source == "window";
        Problem ignored;
        recorder->m_store->Exec(window ? "PRAGMA cache_size=-128" : "PRAGMA cache_size=-256",
                                ignored);
        recorder->m_store->m_resultsPerCommit = window ? 256 : 1024;
    }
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
        m_tests.Reserve(static_cast<std::size_t>(count.Int(0)) + 1024);
    Statement q(db,
                "SELECT t.title, t.url, s.status, s.outcome, s.since, s.runs, s.previous,"
                " s.previous_outcome, s.last_ok,"
                " CASE WHEN s.previous IS NOT NULL AND s.runs < ?1 THEN"
                " (SELECT group_concat(status, ' ') FROM (SELECT status FROM result r"
                "  WHERE r.test_id = s.test_id ORDER BY r.judged DESC, r.id DESC LIMIT ?1)) END,"
                " s.test_id, s.pass_hash, s.fail_hash"
                " FROM test_state s JOIN test t ON t.id = s.test_id");
    q.Bind(1, std::int64_t{kFlakyWindow});
    int step = SQLITE_ROW;
    while ((step = q.Step()) == SQLITE_ROW) {
        Entry& e = m_tests[KeyOf(q.View(0), q.View(1))];
        e.test = q.Int(10);
        if (!q.IsNull(11))
            e.passHash = q.Int(11);
        if (!q.IsNull(12))
            e.failHash = q.Int(12);
        e.status = StatusOf(q.View(2));
        e.outcome = OutcomeCode(q.View(3));
        e.since = q.Real(4);
        e.runs = static_cast<std::int32_t>(q.Int(5));
        if (!q.IsNull(6)) {
            e.previous = static_cast<std::uint8_t>(StatusOf(q.View(6)));
            e.previousOutcome = OutcomeCode(q.View(7));
        }
        if (!q.IsNull(8))
            e.lastOk = q.Real(8);
        if (q.IsNull(9)) {
            // Every result it has is of the streak's status, or its last kFlakyWindow are.
            e.recentCount = static_cast<std::uint8_t>(std::min(e.runs, kFlakyWindow));
            std::fill_n(e.recent.begin(), e.recentCount, e.status);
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
        e.changes = ChangesOf(e.recent, e.recentCount);
    }
    if (step != SQLITE_DONE) {
        problem.text = detail::Says(m_path, "cannot be read: " + q.Error() + ".");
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
    const Entry* e = m_tests.Find(KeyOf(title, url));
    if (!e)
        return std::nullopt;
    return KnownOf(*e);
}

std::uint8_t Recorder::OutcomeCode(std::string_view outcome) {
    for (std::size_t i = 0; i < m_outcomes.size(); ++i)
        if (m_outcomes[i] == outcome)
            return static_cast<std::uint8_t>(i);
    if (m_outcomes.size() >= kNone)
        return kNone;
    m_outcomes.emplace_back(outcome);
    return static_cast<std::uint8_t>(m_outcomes.size() - 1);
}

Known Recorder::KnownOf(const Entry& e) const {
    Known k;
    k.streak.status = e.status;
    k.streak.since = e.since;
    k.streak.runs = e.runs;
    if (e.previous != kNone) {
        k.streak.previous = static_cast<Status>(e.previous);
        if (e.previousOutcome != kNone)
            k.streak.previousOutcome = m_outcomes[e.previousOutcome];
    }
    if (e.lastOk >= 0)
        k.streak.lastOk = e.lastOk;
    if (e.outcome != kNone)
        k.outcome = m_outcomes[e.outcome];
    k.changes = e.changes;
    return k;
}

Known Recorder::Record(Result result, std::optional<std::string_view> page) {
    WaitLoaded();
    // The test's state moves on as the store's test_state does for the same result.
    Entry& e = m_tests[KeyOf(result.title, result.url)];
    if (e.runs == 0 || e.status != result.status) {
        if (e.runs > 0) {
            e.previous = static_cast<std::uint8_t>(e.status);
            e.previousOutcome = e.outcome;
        }
        e.status = result.status;
        e.since = result.judged;
        e.runs = 0;
    }
    ++e.runs;
    e.outcome = OutcomeCode(result.outcome);
    if (result.status == Status::Ok)
        e.lastOk = result.judged;
    std::copy_backward(e.recent.begin(), e.recent.end() - 1, e.recent.end());
    e.recent[0] = result.status;
    e.recentCount = static_cast<std::uint8_t>(std::min(e.recentCount + 1, kFlakyWindow));
    e.changes = ChangesOf(e.recent, e.recentCount);
    Known known = KnownOf(e);

    Item item{std::move(result), e.test, std::nullopt, 0, 0};
    if (page) {
        const std::string_view kept = page->substr(0, kMaxPageBytes);
        const std::int64_t hash = Store::PageHash(kept);
        std::int64_t& known = Passed(item.result.status) ? e.passHash : e.failHash;
        if (known != hash || hash == 0) {
            item.page = m_compressor.Compress(kept);
            item.pageSize = kept.size();
            item.pageHash = hash;
            known = hash;
        }
    }
    const std::size_t bytes = item.page ? item.page->size() : 0;
    bool wake = false;
    {
        std::unique_lock lock(m_mutex);
        if (!m_failed && !m_closing) {
            const auto room = [&] {
                return m_failed || (m_queue.empty() && m_heldBytes == 0) ||
                       (m_queue.size() < kQueueResults && m_heldBytes + bytes <= kQueueBytes);
            };
            if (!room()) {
                // The writer is told at once that the run waits for it.
                ++m_waiting;
                m_wake.notify_all();
                m_room.wait(lock, room);
                --m_waiting;
            }
            if (!m_failed) {
                m_queue.push_back(std::move(item));
                m_queuedBytes += bytes;
                m_heldBytes += bytes;
                wake = m_queue.size() == kWakeAt || m_queuedBytes >= kQueueBytes / 2;
            }
        }
    }
    if (wake)
        m_wake.notify_all();
    return known;
}

void Recorder::Write() {
    std::vector<Item> batch;
    std::unique_lock lock(m_mutex);
    bool pending = false;
    for (;;) {
        m_wake.wait_for(lock, kNap, [&] {
            return m_queue.size() >= kWakeAt || m_queuedBytes >= kQueueBytes / 2 || m_closing ||
                   (m_waiting > 0 && !m_queue.empty());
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
        batch.swap(m_queue);
        const std::size_t batchBytes = std::exchange(m_queuedBytes, 0);
        const bool failed = m_failed;
        lock.unlock();
        m_room.notify_all();  // room for results without pages at once
        if (!failed) {
            WriteBatch(batch);
            pending = true;
        }
        batch.clear();  // the pages' bytes are free before they are counted so
        lock.lock();
        m_heldBytes -= std::min(m_heldBytes, batchBytes);
        m_room.notify_all();
    }
    lock.unlock();
    Problem problem;
    if (pending && !m_store->Flush(problem))
        Fail(problem.text);
}

void Recorder::WriteBatch(std::vector<Item>& batch) {
    Problem problem;
    for (Item& item : batch) {
        const Result& r = item.result;
        // A test new to the history is given its number here, on its first result.
        const std::int64_t test =
            item.test != 0 ? item.test : m_store->TestId(r.title, r.url, /*create=*/true, problem);
        if (test == 0 || !m_store->RecordFor(m_run, test, r, problem)) {
            Fail(problem.text);
            return;
        }
        if (item.page && !m_store->WritePage(test, Passed(r.status), r.judged, item.pageSize,
                                             item.pageHash, *item.page, problem)) {
            Fail(problem.text);
            return;
        }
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
        m_heldBytes -= std::min(m_heldBytes, m_queuedBytes);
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
