// A run recorded into the history without slowing it: what the history knows of every test read
// once when the run starts, each result written on a thread of its own in batches, the run ended
// after the last of them. The window and sitequill-check record their runs through it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "history/HistoryStore.h"
#include "history/PageCompressor.h"

namespace history {

/// What the history knows of a test.
struct Known {
    Streak streak;
    std::string outcome;  ///< the outcome of its last result (run::CodeOf's words)
    int changes = 0;      ///< how often its status changed over its last kFlakyWindow results
    bool Flaky() const { return changes > kFlakyChanges; }
};

class Recorder {
public:
    /// Opens the history at `path`, reads what it knows of every test and begins the run. On
    /// failure returns null and says why in `problem`: the run goes on without a history.
    static std::unique_ptr<Recorder> Start(const std::string& path, const RunInfo& run,
                                           Problem& problem);
    /// Waits for the results still queued; a run not finished stays one that did not end.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    /// What the history knew of the test before this run, with this run's results recorded so
    /// far; none for a test it has never seen.
    std::optional<Known> Past(const std::string& title, const std::string& url) const;

    /// Records the result (written on the writer thread) and returns what is known of the test
    /// with it. `page`: the judged page's text, kept as its last pass or last failure;
    /// compressed before returning when it differs from the one kept.
    Known Record(Result result, std::optional<std::string_view> page = std::nullopt);

    /// The lines that changed from the test's last passing page to `page` (PageChange), near
    /// `text`: where it went (`removed`) or where it came. Empty when no passing page is kept.
    std::vector<std::string> ChangeSinceLastPass(const std::string& title, const std::string& url,
                                                 std::string_view page, std::string_view text,
                                                 bool removed);

    /// A write that could not land, the first time it is known (then none again). The results
    /// after it are not written.
    std::optional<std::string> NewProblem();

    /// Waits for every result to be written, ends the run with its counts and prunes results
    /// older than `retentionDays`. false, said in `problem`, when that could not be written
    /// (also when a result before could not: that problem, if NewProblem did not give it yet).
    bool Finish(double ended, const RunCounts& counts, int retentionDays, Problem& problem);

    /// The path given to Start.
    const std::string& Path() const { return m_path; }

private:
    /// A test's state, compact (a catalogue of a million tests keeps one each): its outcomes by
    /// their place in m_outcomes.
    static constexpr std::uint8_t kNone = 0xFF;
    struct Entry {
        std::int64_t test = 0;  ///< its number in the history; 0 while the writer has none
        /// The hashes of its kept pages (Store::PageHash; 0: none), so that a page the same as
        /// last time is neither compressed nor written again.
        std::int64_t passHash = 0;
        std::int64_t failHash = 0;
        double since = 0;
        double lastOk = -1;  ///< below 0: never
        std::int32_t runs = 0;
        Status status = Status::Ok;
        std::uint8_t previous = kNone;  ///< a Status
        std::uint8_t outcome = kNone;
        std::uint8_t previousOutcome = kNone;
        std::uint8_t changes = 0;
        std::uint8_t recentCount = 0;
        std::array<Status, kFlakyWindow> recent{};  ///< newest first
    };
    /// Each test's Entry by KeyOf(title, url), in one flat table: a run asks for each test
    /// once, and a map with a node per test scattered over the heap cost cache misses each time.
    /// The entries lie in the order they were added (the history's order, near the catalogue's).
    class Entries {
    public:
        void Reserve(std::size_t count);
        const Entry* Find(std::uint64_t key) const;
        /// The test's entry, added when it has none. Valid until the next one is added.
        Entry& operator[](std::uint64_t key);

    private:
        struct Slot {
            std::uint64_t key = 0;
            std::uint32_t entry = 0;  ///< its place in m_entries + 1; 0: an empty slot
        };
        std::size_t SlotOf(std::uint64_t key) const;
        void Rehash(std::size_t slots);
        std::vector<Slot> m_slots;  ///< a power of two, at most half full
        std::vector<Entry> m_entries;
    };
    struct Item {
        Result result;
        std::int64_t test = 0;  ///< the test's number when known at Record
        /// The page to keep, compressed on the caller's thread (which holds the page already,
        /// so that it is not copied to the writer); none when it is unchanged or not given.
        std::optional<std::string> page;
        std::size_t pageSize = 0;  ///< the bytes of text `page` holds
        std::int64_t pageHash = 0;
    };

    Recorder(std::unique_ptr<Store> store, std::string path, std::int64_t run);
    bool Load(Problem& problem);
    /// The place of `outcome` in m_outcomes, added when new (kNone past 254 of them).
    std::uint8_t OutcomeCode(std::string_view outcome);
    Known KnownOf(const Entry& e) const;
    void WaitLoaded() const;
    static std::uint64_t KeyOf(std::string_view title, std::string_view url);
    void Write();
    void WriteBatch(std::vector<Item>& batch);
    void Fail(const std::string& problem);

    std::unique_ptr<Store> m_store;   ///< the writer thread's alone while it runs
    std::unique_ptr<Store> m_reader;  ///< read on the caller's thread, opened when first needed
    std::string m_path;
    std::int64_t m_run;
    Entries m_tests;
    std::vector<std::string> m_outcomes;  ///< the outcomes' words, each once
    PageCompressor m_compressor;          ///< Record's, on the caller's thread

    mutable std::mutex m_mutex;
    /// Results queued, closing, or what the history knows read.
    mutable std::condition_variable m_wake;
    std::condition_variable m_room;  ///< the queue has room again
    /// The results queued. The writer swaps it with its batch, so that both keep their room and
    /// queueing a result allocates nothing once a run is going.
    std::vector<Item> m_queue;
    std::size_t m_queuedBytes = 0;  ///< the pages' bytes in the queue
    std::size_t m_heldBytes = 0;    ///< ... and in the batch being written
    int m_waiting = 0;              ///< callers of Record waiting for room
    bool m_loaded = false;
    bool m_closing = false;
    bool m_failed = false;
    bool m_problemTaken = false;
    std::string m_problem;
    std::thread m_writer;
};

}  // namespace history
