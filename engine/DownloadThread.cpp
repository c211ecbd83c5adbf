// The pages of a run downloaded on a thread of their own and handed over in row order.
#include "engine/DownloadThread.h"

#include <algorithm>
#include <utility>

#include "engine/Limits.h"

namespace engine {

namespace {

/// Counted for each page besides its texts, so that a run of empty pages is held too.
constexpr std::size_t kHandedOverhead = 256;

}  // namespace

DownloadThread::DownloadThread(std::vector<std::string> urls, const std::string& agent,
                               const std::string& headers, std::function<void()> keepAlive,
                               std::function<bool()> stopRequested)
    : m_keepAlive(std::move(keepAlive)),
      m_stopRequested(std::move(stopRequested)),
      m_run(std::move(urls), agent, headers, nullptr, [this] {
          const std::lock_guard lock(m_mutex);
          return m_stop;
      }) {
    // The page waited for and those handed over.
    m_run.HoldBack(2 * kHandOverBytes);
    m_thread = std::thread([this] { Work(); });
}

DownloadThread::~DownloadThread() {
    Stop();
    m_thread.join();
}

void DownloadThread::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
}

std::size_t DownloadThread::PeakHeld() {
    const std::lock_guard lock(m_mutex);
    return m_peakHeld;
}

void DownloadThread::NoteHeld() {
    m_peakHeld = std::max(m_peakHeld, m_waitedBytes + m_handedBytes + m_callerBytes);
}

bool DownloadThread::MayHandOver(std::size_t bytes) const {
    // A larger page is in memory already; the thread waits after it instead.
    return bytes > kHandOverBytes || m_handedBytes + bytes <= kHandOverBytes;
}

void DownloadThread::Work() {
    try {
        for (std::size_t row = 0; row < m_run.Size(); ++row) {
            Page* page = m_run.Wait(row);
            if (!page)
                break;  // stopped
            const std::size_t bytes = page->body.size() + page->info.finalUrl.size() +
                                      page->info.errorText.size() + kHandedOverhead;
            std::unique_lock lock(m_mutex);
            m_waitedBytes = bytes;
            NoteHeld();
            if (!m_stop && !MayHandOver(bytes)) {
                m_workerWaiting = true;
                m_changed.wait(lock, [&] { return m_stop || MayHandOver(bytes); });
                m_workerWaiting = false;
            }
            if (m_stop)
                break;
            m_handed.push_back({Page{std::move(page->info), std::move(page->body)}, bytes});
            m_handedBytes += bytes;
            m_waitedBytes = 0;
            if (m_callerWaiting)
                m_changed.notify_all();
            if (bytes > kHandOverBytes) {
                // The next page, perhaps as large, waits until the caller is done with this one.
                m_workerWaiting = true;
                m_changed.wait(lock, [&] {
                    return m_stop || (m_handed.empty() && m_callerBytes <= kHandOverBytes);
                });
                m_workerWaiting = false;
            }
            lock.unlock();
            m_run.Release(row);
        }
    } catch (...) {
        const std::lock_guard lock(m_mutex);
        m_failure = std::current_exception();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

bool DownloadThread::Next(Page& page) {
    std::string().swap(page.body);  // also gives back the memory of a large last page
    page.info = {};
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now - m_lastKeepAlive >= kKeepAliveEvery) {
            m_lastKeepAlive = now;
            if (m_keepAlive)
                m_keepAlive();
        }
        if (m_stopRequested && m_stopRequested()) {
            Stop();
            return false;
        }
        switch (Take(page, kKeepAliveEvery)) {
            case Taken::Page:
                return true;
            case Taken::Stopped:
                return false;
            case Taken::NotYet:
                break;
        }
    }
}

DownloadThread::Taken DownloadThread::Take(Page& page, std::chrono::milliseconds patience) {
    std::unique_lock lock(m_mutex);
    m_callerBytes = 0;
    const auto ready = [this] { return m_stop || !m_handed.empty() || m_finished; };
    if (!ready()) {
        m_callerWaiting = true;
        if (m_workerWaiting)
            m_changed.notify_all();  // the thread waits for the caller to be done with a page
        m_changed.wait_for(lock, patience, ready);
        m_callerWaiting = false;
    }
    if (m_stop)
        return Taken::Stopped;
    if (m_handed.empty()) {
        if (m_failure)
            std::rethrow_exception(m_failure);
        return m_finished ? Taken::Stopped : Taken::NotYet;
    }
    Handed next = std::move(m_handed.front());
    m_handed.pop_front();
    m_handedBytes -= next.bytes;
    m_callerBytes = next.bytes;
    // Woken when half the room is free rather than at every page taken, so that the two threads
    // do not take turns page by page.
    const bool wake = m_workerWaiting && next.bytes <= kHandOverBytes &&
                      (m_handed.empty() || m_handedBytes <= kHandOverBytes / 2);
    lock.unlock();
    if (wake)
        m_changed.notify_all();
    page = std::move(next.page);
    return Taken::Page;
}

}  // namespace engine
