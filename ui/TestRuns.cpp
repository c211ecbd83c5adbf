// Test runs in the window: Test One, Test All and any run over rows, each the run library's run
// over its rows into the window's outputs; the window follows it through events.
#include <memory>
#include <numeric>
#include <optional>
#include <string>

#include "platform/WorkingFiles.h"
#include "res/HistoryTexts.h"
#include "res/Notices.h"
#include "res/WindowTexts.h"
#include "run/ReportFiles.h"
#include "run/RowRun.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"
#include "ui/WindowLimits.h"

using namespace platform;

namespace {

// The prompt names the report as it always has; the file opened is the one written, since
// names are case-sensitive here.
constexpr const char* kReportShown = "Report.htm";

/// Run start, the same in every run: status and empty results.
void StartRun(CSitequillDlg& d) {
    d.m_status = "Checking...";
    d.m_resultLine.clear();
    d.m_resultText.clear();
    d.m_resultTime.clear();
}

/// The closing question; Yes opens the report in the user's viewer.
void ClosingPrompt(CSitequillDlg& d, const char* firstPiece) {
    const std::string message =
        std::string(firstPiece) + kReportShown + "\nWould you like to view it now?";
    if (d.AfxMessageBox(message, MB_YESNO) == IDYES && d.Backend())
        d.Backend()->ShellOpen(platform::kReportFile, SW_SHOWNORMAL);
}

/// The list rows a run goes over, read from the list one at a time.
class RunSource final : public run::IRowSource {
public:
    RunSource(const CSitequillDlg& dlg, const std::vector<int>& rows) : m_dlg(dlg), m_rows(rows) {}
    std::size_t Count() const override { return m_rows.size(); }
    std::string Url(std::size_t index) const override {
        return m_dlg.m_testList.GetItemText(m_rows[index], kUrlColumn);
    }
    TestEntry Entry(std::size_t index) const override { return m_dlg.RowEntry(m_rows[index]); }

private:
    const CSitequillDlg& m_dlg;
    const std::vector<int>& m_rows;
};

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
        RunRows(res::IDC_TEST_ONE, {mark});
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
    std::iota(rows.begin(), rows.end(), 0);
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
        if (platform::NeedsAttention(m_testList.GetRowTone(r)))
            rows.push_back(r);
    }
    if (!rows.empty())
        RunRows(res::IDC_TEST_FAILED, rows);
    UpdateData(false);
}

void CSitequillDlg::OnTestSelected() {
    if (m_running) {
        StopRun();
        return;
    }
    UpdateData(true);
    // The list answers in catalogue order, whatever the view's order.
    const std::vector<int> rows = m_testList.GetSelectedRows();
    if (!rows.empty())
        RunRows(res::IDC_TEST_ALL, rows);
    UpdateData(false);
}

void CSitequillDlg::RunRows(int buttonId, const std::vector<int>& rows) {
    m_runButton = buttonId;
    m_runRows = &rows;
    m_limits = ui::ReadLimitSettings();  // read at each run: a changed setting counts at once
    const RunSource source(*this, rows);
    const std::vector<std::unique_ptr<run::IResultSink>> outputs = MakeOutputs();
    std::vector<run::IResultSink*> told;
    told.reserve(outputs.size());
    for (const std::unique_ptr<run::IResultSink>& output : outputs)
        told.push_back(output.get());
    run::RowRun rowRun(source, *this, m_pageText, told, m_limits);
    // The window's own work for each row (the list, the boxes, the toolkit's turns) costs as
    // much as the downloads: on a thread of their own, the two go on side by side.
    rowRun.DownloadOnOwnThread();
    rowRun.Run();
    m_runRows = nullptr;
    const bool prompt = !m_closing;
    EndRun();
    if (prompt)
        ClosingPrompt(*this,
                      buttonId == res::IDC_TEST_ONE
                          ? "Your Test Has Been Performed.\nYour report was written to:\n"
                          : "Your Tests Have Been Performed.\nYour report was written to:\n");
}

void CSitequillDlg::BeginRun(int buttonId, int total) {
    m_running = true;
    m_stopRequested = false;
    m_closing = false;
    m_fetchDropped = false;
    m_counts = {};
    m_runTotal = total;
    m_runStart = std::chrono::steady_clock::now();
    m_shownSeconds = -1;
    if (Backend())
        Backend()->RunStarted(buttonId, total);
    ShowProgress();
}

void CSitequillDlg::EndRun() {
    const bool closing = m_closing;
    m_running = false;
    m_stopRequested = false;
    m_closing = false;
    m_runRow = -1;
    const bool finished = m_counts.Total() >= m_runTotal;
    if (Backend())
        Backend()->RunEnded(m_runTotal > 0 ? res::RunSummary(m_counts.ok, m_counts.notOk,
                                                             m_counts.notDownloaded, finished,
                                                             m_counts.overLimit)
                                           : std::string());
    // A history that could not be kept is said once a session; the run went on without it.
    if (const std::string problem = m_history->TakeProblem(); !problem.empty() && !closing)
        AfxMessageBox(res::HistoryProblem(problem), MB_OK | MB_ICONEXCLAMATION);
}

void CSitequillDlg::ShowProgress(bool onlyWhenTimeMoved) {
    if (!m_running || !Backend())
        return;
    const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::steady_clock::now() - m_runStart)
                                               .count());
    if (onlyWhenTimeMoved && seconds == m_shownSeconds && !m_progressStale)
        return;
    m_shownSeconds = seconds;
    m_progressStale = false;
    Backend()->RunProgress(res::RunProgress(m_counts.Total(), m_runTotal, m_counts.ok,
                                            m_counts.notOk, m_counts.notDownloaded, seconds,
                                            m_counts.overLimit));
}

std::string CSitequillDlg::LoadFragment(const std::string& fileName) {
    return run::LoadFragment(fileName, *this);
}

void CSitequillDlg::StopRun(bool closing) {
    if (!m_running)
        return;
    m_stopRequested = true;
    m_closing = m_closing || closing;
}

// --- A run over rows, as the window shows it ------------------------------------------------

void CSitequillDlg::Started(std::size_t total) {
    BeginRun(m_runButton, static_cast<int>(total));
    StartRun(*this);
}

void CSitequillDlg::Downloading() {
    m_pageText.clear();
    // Test One's status reads "Checking..." until its page is searched, and stays.
    if (m_runButton == res::IDC_TEST_ONE)
        return;
    m_status = "Downloading...";
    UpdateData(false);
}

void CSitequillDlg::RowStarting(std::size_t index) {
    const int row = (*m_runRows)[index];
    m_pageText.clear();
    m_lastDownload = {};
    // Test One's row is the marked one, in the boxes since before its run began: its status
    // reads "Checking..." until the page is opened.
    if (m_runButton != res::IDC_TEST_ONE) {
        // The mark moves with the run, so that whenever the run ends the boxes and the mark name
        // the same row, and Update or Remove after it act on the row the boxes show.
        m_testList.SetSelectionMark(row);
        SelectEntry(row);
        m_status = "Downloading...";
        UpdateData(false);
    }
    m_runRow = row;
    m_testList.EnsureVisible(row);
}

void CSitequillDlg::PageOpened() {
    UpdateData(false);  // the run's status text shows while the body arrives
}

void CSitequillDlg::Searching() {
    m_status = "Searching Page...";
    UpdateData(false);
}

void CSitequillDlg::RowJudged(run::JudgedRow& row) {
    const int judged = row.row + 1;  // the run's own numbering, from 0
    row.row = m_runRow;
    TakeResult(row);
    if (Backend())
        Backend()->RowJudged(judged, static_cast<int>(m_runRows->size()));
    m_progressStale = true;
}

void CSitequillDlg::Ended(const run::Counts& /*counts*/, bool /*stopped*/) {
    // The dialog's own counts and stop flag: a Test One run and this one end alike.
    m_runRow = -1;
    if (m_stopRequested)
        m_status = "Stopped.";
    else if (m_runButton != res::IDC_TEST_ONE)
        m_status = "Done.";  // Test One sets no final text
    UpdateData(false);
}

void CSitequillDlg::Problem(const run::RunProblem& problem) {
    if (problem.what == run::RunProblem::What::LogNotWritten) {
        MessageBox(res::kLogNotWritten);  // the same words for the log and the report
        return;
    }
    // The notice's words first, then which file and why.
    const platform::Notice& notice = res::kFragmentNotLoaded;
    const std::string text = std::string(notice.text) + "\n" + problem.fileName +
                             (problem.why.empty() ? std::string() : "\n(" + problem.why + ")");
    MessageBox(platform::Notice{notice.id, text.c_str(), notice.caption, notice.type});
}

void CSitequillDlg::KeepAlive() {
    // The counts of the rows judged since the last call, and the elapsed time, which moves on
    // while a page takes its time.
    ShowProgress(true);
    if (Backend())
        Backend()->KeepAlive();
}

bool CSitequillDlg::StopRequested() {
    return m_stopRequested;
}
