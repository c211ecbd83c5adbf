// Page fetch and check: download a test's page, judge it, append the result line.
#include <cstdio>
#include <utility>

#include "engine/DownloadRun.h"
#include "platform/LocalTime.h"
#include "platform/TextFile.h"
#include "res/Notices.h"
#include "res/WindowTexts.h"
#include "run/Diagnostics.h"
#include "run/Reasons.h"
#include "run/Verdict.h"
#include "ui/SitequillDlg.h"

using namespace platform;
using engine::DownloadRun;
using engine::Page;

namespace {

constexpr const char* kAgent = "Sitequill 1.0 Agent";
constexpr const char* kRequestHeaders = "Accept: */*\r\n\r\n";

/// One line on stderr with the client's (libcurl's) error number, e.g. "OpenUrl failed: 7". Kept
/// on purpose in this terse numeric form: it is the program's long-standing diagnostic line.
bool g_diagnosticLines = true;

void Diagnose(const char* what, unsigned code) {
    if (!g_diagnosticLines)
        return;
    std::fprintf(stderr, "%s%u\n", what, code);
    std::fflush(stderr);
}

}  // namespace

void run::SetDiagnosticLines(bool on) {
    g_diagnosticLines = on;
}

std::unique_ptr<DownloadRun> CSitequillDlg::MakeDownloads(std::vector<std::string> urls) {
    return std::make_unique<DownloadRun>(
        std::move(urls), kAgent, kRequestHeaders,
        [this] {
            ShowProgress(true);  // the elapsed time moves on while a page takes its time
            if (Backend())
                Backend()->KeepAlive();
        },
        [this] { return m_stopRequested; });
}

std::int32_t CSitequillDlg::FetchPage(const std::string& url) {
    std::string().swap(m_pageText);  // also gives back the memory of a large last page
    m_lastDownload = {};
    m_fetchDropped = false;
    // In Test All the page is usually under way already; otherwise it is fetched on its own.
    std::unique_ptr<DownloadRun> own;
    DownloadRun* downloads = m_downloads.get();
    std::size_t row = static_cast<std::size_t>(m_runPage);
    if (!downloads || m_runPage < 0 || row >= downloads->Size() || downloads->Url(row) != url) {
        own = MakeDownloads({url});
        downloads = own.get();
        row = 0;
    }
    Page* page = downloads->Wait(row);
    if (!page) {
        m_fetchDropped = true;  // stopped before the page was there
        return 0;
    }
    m_lastDownload = page->info;
    // The two diagnostic lines carry the client's error number, as they always have: scripts
    // that watch stderr rely on them.
    if (!page->info.opened) {
        Diagnose("OpenUrl failed: ", page->info.error);
        return 0;
    }
    UpdateData(false);  // the run's status text shows while the body arrives
    if (page->info.error != 0) {
        // A transfer that broke off after the page was opened: not downloaded; the run goes on.
        Diagnose("Read failed: ", page->info.error);
        downloads->Release(row);
        return 0;
    }
    m_pageText = std::move(page->body);
    downloads->Release(row);
    return 1;
}

void CSitequillDlg::CheckCurrentTest() {
    run::Verdict verdict = run::NotDownloaded();
    run::PageFacts facts;
    if (FetchPage(m_fields.url) == 0) {
        if (m_fetchDropped)
            return;  // the run was stopped: this test gets no result
    } else {
        m_status = "Searching Page...";
        UpdateData(false);
        verdict = run::Judge(m_pageText, m_fields);
        // Taken now, while the page is in memory: the reasons are made from them later.
        facts = run::FactsOf(m_pageText, m_fields, verdict);
    }
    m_resultText = run::ResultText(verdict, m_fields);
    m_resultTime = CurrentTimeStamp();
    m_resultLine = "\n" + m_resultTime + " " + m_fields.url + " " + m_resultText;
    AppendToLog(m_resultLine);
    m_resultLine += "<br>";
    AppendToReport(m_resultLine);
    RecordResult(verdict, std::move(facts));
    UpdateData(false);
}

void CSitequillDlg::RecordResult(const run::Verdict& verdict, run::PageFacts facts) {
    run::JudgedRow& record = m_judged.emplace_back();
    record.row = m_runRow;
    record.test = m_fields;
    record.verdict = verdict;
    record.resultText = m_resultText;
    record.download = m_lastDownload;
    record.page = std::move(facts);
    CountForProgress(verdict.outcome);
    if (m_runRow < 0)
        return;
    const bool downloaded = verdict.outcome != run::Outcome::NotDownloaded;
    const engine::DownloadInfo& info = record.download;
    m_testList.SetRowResult(
        m_runRow,
        {run::KindOf(verdict.outcome), m_resultText,
         verdict.outcome == run::Outcome::Ok ? res::PassingReasons(info.seconds, info.status)
                                             : run::ReasonsForWindow(record),
         res::DownloadDetails(downloaded, info.seconds, info.status)});
}

void CSitequillDlg::AppendToReport(const std::string& text) {
    AppendToFile("report.htm", text);
}

void CSitequillDlg::AppendToLog(const std::string& text) {
    AppendToFile("tester.log", text);
}

void CSitequillDlg::AppendToFile(const char* fileName, const std::string& text) {
    // A file that cannot be opened, or a write that fails (a full disk), is reported alike.
    if (AppendTextFile(fileName, text) != WriteResult::Ok)
        MessageBox(res::kLogNotWritten);
}
