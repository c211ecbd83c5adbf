// Page fetch and check in the window: one test's page downloaded, judged and its result line
// appended, through the run library's steps, with the window's boxes and status kept up.
#include <utility>

#include "run/RowCheck.h"
#include "ui/RowResult.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"

std::unique_ptr<engine::DownloadRun> CSitequillDlg::MakeDownloads(std::vector<std::string> urls) {
    return run::MakeDownloads(std::move(urls), *this);
}

std::int32_t CSitequillDlg::FetchPage(const std::string& url) {
    m_fetchDropped = false;
    const std::unique_ptr<engine::DownloadRun> own = MakeDownloads({url});
    // The run's status text shows as soon as the page is opened, while the body arrives.
    switch (run::FetchRow(*own, 0, m_pageText, m_lastDownload, *this)) {
        case run::Fetched::Page:
            return 1;
        case run::Fetched::Dropped:
            m_fetchDropped = true;  // stopped before the page was there
            break;
        case run::Fetched::NotDownloaded:
            break;
    }
    return 0;
}

void CSitequillDlg::CheckCurrentTest() {
    const bool downloaded = FetchPage(m_fields.url) != 0;
    if (!downloaded && m_fetchDropped)
        return;  // the run was stopped: this test gets no result
    run::JudgedRow record =
        run::JudgeRow(m_runRow, m_fields, downloaded, m_pageText, m_lastDownload, *this);
    run::WriteResultLine(record, *this);
    RecordResult(std::move(record));
}

void CSitequillDlg::RecordResult(run::JudgedRow record) {
    m_resultText = record.resultText;
    m_resultTime = record.time;
    m_resultLine = run::ResultLine(record) + "<br>";
    m_lastDownload = record.download;
    m_counts.Add(record.status);
    const double now = ui::Now();
    // Recorded first: the history adds since when it fails and what changed on its page.
    const std::vector<std::string> past = m_history->Record(record, m_pageText, now);
    if (record.row >= 0) {
        platform::RowResult shown = ui::RowResultOf(record);
        for (const std::string& line : past)
            shown.reasons += (shown.reasons.empty() ? "" : "\n") + line;
        ui::SetSince(shown, ui::SinceOf(m_testList.GetRowResult(record.row), shown.tone, now), now);
        m_testList.SetRowResult(record.row, shown);
    }
    m_judged.push_back(std::move(record));
    UpdateData(false);
}

void CSitequillDlg::AppendToReport(const std::string& text) {
    run::AppendToReport(text, *this);
}

void CSitequillDlg::AppendToLog(const std::string& text) {
    run::AppendToLog(text, *this);
}
