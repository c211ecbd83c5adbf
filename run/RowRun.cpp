// A run over rows, told to its caller through events and handed to its outputs.
#include "run/RowRun.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/RowCheck.h"

namespace run {

Counts RowRun::Run() {
    const std::size_t total = m_rows.Count();
    m_events.Started(total);
    for (IResultSink* output : m_outputs)
        output->Begin(total);
    m_events.Downloading();
    Counts counts;
    bool stopped = false;
    {
        // Every row's page is requested now and downloaded while the rows above it are judged;
        // the rows are still judged and written one by one from the top. On this thread the
        // engine asks for a row's URL when it comes to the row, so it keeps no copy of them; a
        // thread of its own cannot read the caller's rows, and is given their URLs at once.
        std::unique_ptr<engine::DownloadRun> downloads;
        std::unique_ptr<engine::DownloadThread> thread;
        if (m_ownThread) {
            std::vector<std::string> urls;
            urls.reserve(total);
            for (std::size_t row = 0; row < total; ++row)
                urls.push_back(m_rows.Url(row));
            thread = MakeDownloadThread(std::move(urls), m_events);
        } else {
            downloads = MakeDownloads(
                total, [this](std::size_t row) { return m_rows.Url(row); }, m_events);
        }
        for (std::size_t i = 0; i < total; ++i) {
            if (m_events.StopRequested()) {
                stopped = true;
                break;
            }
            m_events.RowStarting(i);
            const TestEntry test = m_rows.Entry(i);
            engine::DownloadInfo info;
            const Fetched fetched = thread ? FetchRow(*thread, m_page, info, m_events)
                                           : FetchRow(*downloads, i, m_page, info, m_events);
            if (fetched == Fetched::Dropped) {
                stopped = true;
                break;
            }
            JudgedRow record = JudgeRow(static_cast<int>(i), test, fetched == Fetched::Page, m_page,
                                        info, m_events, m_limits);
            const std::string_view page = fetched == Fetched::Page ? m_page : std::string_view();
            HandOn(m_outputs, record, page);
            counts.Add(record.status);
            m_events.RowJudged(record);
        }
    }  // drops whatever is still under way
    stopped = stopped || m_events.StopRequested();
    for (IResultSink* output : m_outputs)
        output->End(counts, stopped);
    m_events.Ended(counts, stopped);
    return counts;
}

}  // namespace run
