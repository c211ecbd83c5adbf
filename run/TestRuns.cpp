// Test runs: Test One and Test All, framed by the header and footer fragments.
#include "platform/TextFile.h"
#include "res/Notices.h"
#include "res/WindowTexts.h"
#include "ui/SitequillDlg.h"

using namespace platform;

namespace {

constexpr const char* kHeader = "Header.htm";
constexpr const char* kFooter = "Footer.htm";
/// The largest fragment that is read: far beyond any real header or footer, so that a link to a
/// device or a runaway file is refused rather than read until memory runs out.
constexpr std::size_t kFragmentReadLimit = std::size_t{16} << 20;
// The prompt names the report as it always has; the file opened is the one written, since
// names are case-sensitive here.
constexpr const char* kReportShown = "Report.htm";
constexpr const char* kReportFile = "report.htm";

/// Run start, the same in both runs: status, empty results, the header into the report.
void StartRun(CSitequillDlg& d) {
    d.m_status = "Checking...";
    d.m_resultLine.clear();
    d.m_resultText.clear();
    d.m_resultTime.clear();
    d.AppendToReport(d.LoadFragment(kHeader));
}

/// The closing question; Yes opens the report in the user's viewer.
void ClosingPrompt(CSitequillDlg& d, const char* firstPiece) {
    const std::string message =
        std::string(firstPiece) + kReportShown + "\nWould you like to view it now?";
    if (d.AfxMessageBox(message, MB_YESNO) == IDYES && d.Backend())
        d.Backend()->ShellOpen(kReportFile, SW_SHOWNORMAL);
}

}  // namespace

void CSitequillDlg::OnTestOne() {
    if (m_running) {
        StopRun();  // the button reads "Stop" while its run goes on
        return;
    }
    UpdateData(true);
    const int mark = m_testList.GetSelectionMark();
    if (mark < 0) {
        MessageBox("Please Select a Test to Run from the list", "Error", MB_OK);
    } else {
        SelectEntry(mark);
        BeginRun(res::IDC_TEST_ONE, 1);
        StartRun(*this);
        m_runRow = mark;
        m_testList.EnsureVisible(mark);
        CheckCurrentTest();
        if (!m_fetchDropped && Backend())
            Backend()->RowJudged(1, 1);
        ShowProgress();
        if (m_stopRequested)
            m_status = "Stopped.";
        AppendToReport(LoadFragment(kFooter));
        if (m_stopRequested)
            UpdateData(false);
        const bool prompt = !m_closing;
        EndRun();
        if (prompt)
            ClosingPrompt(*this, "Your Test Has Been Performed.\nYour report was written to:\n");
    }
    UpdateData(false);
}

void CSitequillDlg::OnTestAll() {
    if (m_running) {
        StopRun();
        return;
    }
    UpdateData(true);
    RunAllTests();
    UpdateData(false);
}

void CSitequillDlg::RunAllTests() {
    std::vector<int> rows(static_cast<std::size_t>(m_testList.GetItemCount()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    RunRows(res::IDC_TEST_ALL, rows);
}

void CSitequillDlg::OnTestFailed() {
    if (m_running) {
        StopRun();
        return;
    }
    UpdateData(true);
    // The rows not OK in this session (an edited row lost its result), in catalogue order.
    std::vector<int> rows;
    for (int r = 0; r < m_testList.GetItemCount(); ++r) {
        const RowTone tone = m_testList.GetRowResult(r).tone;
        if (tone == RowTone::Bad || tone == RowTone::Unreachable)
            rows.push_back(r);
    }
    if (!rows.empty())
        RunRows(res::IDC_TEST_FAILED, rows);
    UpdateData(false);
}

void CSitequillDlg::RunRows(int buttonId, const std::vector<int>& rows) {
    const int n = static_cast<int>(rows.size());
    BeginRun(buttonId, n);
    StartRun(*this);
    m_pageText.clear();
    m_status = "Downloading...";
    UpdateData(false);
    // Every row's page is requested now and downloaded while the rows above it are judged;
    // the rows are still judged and written one by one from the top.
    std::vector<std::string> urls;
    urls.reserve(rows.size());
    for (int row : rows)
        urls.push_back(m_testList.GetItemText(row, kUrlColumn));
    m_downloads = MakeDownloads(std::move(urls));
    for (int k = 0; k < n && !m_stopRequested; ++k) {
        const int i = rows[static_cast<std::size_t>(k)];
        // The mark moves with the run, so that whenever the run ends the boxes and the mark
        // name the same row, and Update or Remove after it act on the row the boxes show.
        m_testList.SetSelectionMark(i);
        SelectEntry(i);
        m_pageText.clear();
        m_status = "Downloading...";
        UpdateData(false);
        m_runRow = i;
        m_runPage = k;
        m_testList.EnsureVisible(i);
        CheckCurrentTest();
        if (m_fetchDropped)
            break;
        if (Backend())
            Backend()->RowJudged(k + 1, n);
        ShowProgress();
    }
    m_downloads.reset();  // drops whatever is still under way
    m_runRow = -1;
    m_runPage = -1;
    m_status = m_stopRequested ? "Stopped." : "Done.";
    AppendToReport(LoadFragment(kFooter));
    UpdateData(false);
    const bool prompt = !m_closing;
    EndRun();
    if (prompt)
        ClosingPrompt(*this, "Your Tests Have Been Performed.\nYour report was written to:\n");
}

void CSitequillDlg::BeginRun(int buttonId, int total) {
    m_running = true;
    m_stopRequested = false;
    m_closing = false;
    m_fetchDropped = false;
    m_judged.clear();
    m_runTotal = total;
    m_progress = {};
    m_progress.start = std::chrono::steady_clock::now();
    if (Backend())
        Backend()->RunStarted(buttonId, total);
    ShowProgress();
}

void CSitequillDlg::EndRun() {
    struct {
        int ok = 0, notOk = 0, notDownloaded = 0;
    } counts;
    for (const run::JudgedRow& row : m_judged) {
        switch (row.verdict.outcome) {
            case run::Outcome::Ok:
                ++counts.ok;
                break;
            case run::Outcome::NegativeFound:
            case run::Outcome::PositiveMissing:
                ++counts.notOk;
                break;
            case run::Outcome::NotDownloaded:
                ++counts.notDownloaded;
                break;
        }
    }
    m_running = false;
    m_stopRequested = false;
    m_closing = false;
    m_downloads.reset();
    m_runRow = -1;
    m_runPage = -1;
    const bool finished = static_cast<int>(m_judged.size()) >= m_runTotal;
    if (Backend())
        Backend()->RunEnded(m_runTotal > 0 ? res::RunSummary(counts.ok, counts.notOk,
                                                             counts.notDownloaded, finished)
                                           : std::string());
}

std::string CSitequillDlg::LoadFragment(const std::string& fileName) {
    std::optional<std::string> text = ReadTextFile(fileName, kFragmentReadLimit);
    if (!text) {
        MessageBox(res::kFragmentNotLoaded);
        return {};
    }
    return *text;
}

void CSitequillDlg::StopRun(bool closing) {
    if (!m_running)
        return;
    m_stopRequested = true;
    m_closing = m_closing || closing;
}
