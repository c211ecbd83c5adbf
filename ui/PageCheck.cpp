// Page fetch and check in the window: one test's page downloaded, judged and handed to the
// window's outputs, through the run library's steps, with the window's boxes and status kept up.
#include <utility>

#include "run/ReportFiles.h"
#include "run/RowCheck.h"
#include "ui/SitequillDlg.h"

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
        run::JudgeRow(m_runRow, m_fields, downloaded, m_pageText, m_lastDownload, *this, m_limits);
    const std::vector<std::unique_ptr<run::IResultSink>> outputs = MakeOutputs();
    std::vector<run::IResultSink*> told;
    told.reserve(outputs.size());
    for (const std::unique_ptr<run::IResultSink>& output : outputs)
        told.push_back(output.get());
    run::HandOn(told, record, m_pageText);
    TakeResult(record);
}

void CSitequillDlg::TakeResult(const run::JudgedRow& record) {
    m_resultText = record.resultText;
    m_resultTime = record.time;
    m_resultLine = run::ResultLine(record) + "<br>";
    m_lastDownload = record.download;
    m_counts.Add(record.status);
    UpdateData(false);
}

void CSitequillDlg::AppendToReport(const std::string& text) {
    run::AppendToReport(text, *this);
}

void CSitequillDlg::AppendToLog(const std::string& text) {
    run::AppendToLog(text, *this);
}
