// The pages of a run downloaded on a thread of their own and handed over in row order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/DownloadRun.h"

namespace engine {

/// A DownloadRun driven from its first row to its last on a thread of its own, each page handed
/// to the caller whole, in row order: the caller's thread judges and shows one row while the next
/// ones download, and never waits for the network unless it has caught up with it.
///
/// Memory stays as a run on the caller's thread would hold it. Outside the run's budget for
/// pages ahead there are, besides the page the caller judges, the page the thread has waited
/// for and the pages handed over and not yet taken: each held to kHandOverBytes, which come out
/// of that budget. A larger page is handed over alone: the thread waits for no further page
/// until the caller is done with it.
class DownloadThread {
public:
    /// What the pages handed over and not yet taken may hold at once.
    static constexpr std::size_t kHandOverBytes = std::size_t{1} << 20;

    /// Starts the downloads of `urls` at once. `keepAlive` is called regularly, on the caller's
    /// thread, while Next waits and between the pages it hands over; `stopRequested` is asked as
    /// often, and a true answer stops the downloads.
    DownloadThread(std::vector<std::string> urls, const std::string& agent,
                   const std::string& headers, std::function<void()> keepAlive,
                   std::function<bool()> stopRequested);
    /// Stops the thread and drops whatever is still under way.
    ~DownloadThread();
    DownloadThread(const DownloadThread&) = delete;
    DownloadThread& operator=(const DownloadThread&) = delete;

    /// Waits until the next row's page has ended (arrived whole, or failed) and hands it over
    /// into `page`, which is emptied first, so that the caller holds no page while it waits.
    /// false when the downloads were stopped first. Throws, on the caller's thread, what the
    /// downloads' thread could not handle.
    bool Next(Page& page);
    /// Ends the downloads soon; Next answers false from then on.
    void Stop();
    /// The most held at once outside the run's budget: the page the thread waited for, those
    /// handed over and not taken, and the one the caller took last, until it comes back.
    std::size_t PeakHeld();

private:
    using Clock = std::chrono::steady_clock;
    enum class Taken {
        Page,     ///< the next row's page is in the caller's hands
        NotYet,   ///< it did not end within the time given
        Stopped,  ///< Stop was called, or every row was handed over
    };
    struct Handed {
        Page page;
        std::size_t bytes = 0;  ///< counted against kHandOverBytes
    };

    void Work();
    /// Takes the next row's page into `page`, waiting for it at most `patience`.
    Taken Take(Page& page, std::chrono::milliseconds patience);
    /// Whether a page of `bytes` may be handed over now. Under m_mutex.
    bool MayHandOver(std::size_t bytes) const;
    /// Notes what is held now. Under m_mutex.
    void NoteHeld();

    std::function<void()> m_keepAlive;
    std::function<bool()> m_stopRequested;
    Clock::time_point m_lastKeepAlive;
    bool m_stop = false;  ///< under m_mutex
    std::mutex m_mutex;
    std::condition_variable m_changed;  ///< both ways: a page handed over, or one taken
    std::deque<Handed> m_handed;        ///< under m_mutex, as the rest below
    std::size_t m_handedBytes = 0;
    std::size_t m_waitedBytes = 0;  ///< the page the thread waited for, not yet handed over
    std::size_t m_callerBytes = 0;  ///< the page the caller took last, until it comes back
    std::size_t m_peakHeld = 0;
    bool m_callerWaiting = false;  ///< the caller waits in Take
    bool m_workerWaiting = false;  ///< the downloads' thread waits for room
    bool m_finished = false;       ///< the downloads' thread has handed over all it will
    std::exception_ptr m_failure;
    DownloadRun m_run;  ///< used by the downloads' thread alone once it has started
    std::thread m_thread;
};

}  // namespace engine
