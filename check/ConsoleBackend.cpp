// The window side of the main dialog when there is no window.
#include "check/ConsoleBackend.h"

#include <algorithm>

#include "check/Text.h"
#include "res/Resource.h"
#include "ui/SitequillDlg.h"

namespace check {

// A cell exists only when the row is within the rows held and the column is one of kTestFields'
// seven, so the accessors below read "" or change nothing for any other cell.
bool RowList::Exists(int row, int column) const {
    return row >= 0 && row < GetItemCount() && column >= 0 && column < kTestFieldCount;
}

std::string RowList::GetItemText(int row, int column) const {
    if (!Exists(row, column))
        return {};
    // Column c is read through the member pointer in kTestFields[c]; column 1, for example, gives
    // the row's url.
    return m_rows[static_cast<std::size_t>(row)].*
           kTestFields[static_cast<std::size_t>(column)].member;
}

void RowList::SetItemText(int row, int column, const std::string& text) {
    if (Exists(row, column))
        m_rows[static_cast<std::size_t>(row)].*
            kTestFields[static_cast<std::size_t>(column)].member = text;
}

void RowList::InsertItem(int row, const std::string& text) {
    // An out-of-range place is pulled to the nearest end: with 3 rows, InsertItem(7, t) appends at
    // 3 and InsertItem(-2, t) inserts at 0.
    row = std::clamp(row, 0, GetItemCount());
    // The new row has only its title, taken from `text`; its six other texts are empty.
    TestEntry entry;
    entry.title = text;
    m_rows.insert(m_rows.begin() + row, std::move(entry));
}

void RowList::DeleteItem(int row) {
    if (row >= 0 && row < GetItemCount())
        m_rows.erase(m_rows.begin() + row);
}

ConsoleBackend::ConsoleBackend(CSitequillDlg& dlg, std::vector<TestEntry> rows, Terminal& terminal,
                               const volatile std::sig_atomic_t& signal)
    : m_dlg(dlg), m_list(std::move(rows)), m_terminal(terminal), m_signal(signal) {
    // The total holds the row count from the start, and RunStarted sets it again with the run's
    // own total.
    m_tally.total = m_list.GetItemCount();
}

platform::IListBackend* ConsoleBackend::GetListControl(int id) {
    return id == res::IDC_TEST_LIST ? &m_list : nullptr;
}

int ConsoleBackend::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    // Only the closing question gets IDNO; every other box is counted and answered IDOK.
    if ((type & platform::MB_TYPEMASK) == platform::MB_YESNO)
        return platform::IDNO;  // the closing question: nobody is there to view the report
    // "Could not write to log file" (caption "Error Log"), "Error loading file", or an error
    // that ended the run: the run did not do all it should have.
    ++m_problems;
    // Every box adds to m_problems, but each distinct text reaches stderr once, so repeated boxes
    // during a run print one line.
    if (std::find(m_boxesSaid.begin(), m_boxesSaid.end(), text) == m_boxesSaid.end()) {
        m_boxesSaid.push_back(text);
        std::string said = EscapeForTerminal(caption) + ": " + EscapeForTerminal(text);
        // The files behind each known box are named by matching its caption or text, since the box
        // itself does not name them.
        if (caption == "Error Log")
            said += " (tester.log or report.htm)";
        else if (text == "Error loading file")
            said += " (Header.htm or Footer.htm)";
        m_terminal.Error(said);
    }
    return platform::IDOK;
}

double ConsoleBackend::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void ConsoleBackend::StopOnSignal() {
    // The run is stopped only while one is in progress, so a signal before RunStarted or after the
    // end changes nothing.
    if (m_signal != 0 && m_dlg.RunInProgress())
        m_dlg.StopRun();
}

void ConsoleBackend::KeepAlive() {
    StopOnSignal();
    m_terminal.Progress(m_tally.judged, m_tally.total, Seconds(), false);
}

void ConsoleBackend::RunStarted(int, int total) {
    // Resetting the tally and the clock here makes Seconds count from the run's start, not from
    // construction.
    m_tally = Tally{};
    m_tally.total = total;
    m_start = std::chrono::steady_clock::now();
    StopOnSignal();
    m_terminal.Progress(0, total, 0, true);
}

void ConsoleBackend::RowJudged(int judged, int total) {
    // The dialog must already hold this row at the back of JudgedRows when it calls, since the
    // last one is taken as this row.
    const run::JudgedRow& row = m_dlg.JudgedRows().back();
    JudgedTest test;
    test.title = row.test.title;
    test.url = row.test.url;
    test.resultText = row.resultText;
    test.outcome = row.verdict.outcome;
    test.reason = ReasonLines(row);
    test.seconds = row.download.seconds;
    m_tally.Add(test.outcome);
    m_terminal.Judged(test);
    m_judged.push_back(std::move(test));
    m_terminal.Progress(judged, total, Seconds(), true);
    // Checking after the row is handed on lets a signal that came during it stop the run before
    // the next one.
    StopOnSignal();
}

void ConsoleBackend::RunEnded(const platform::RunCounts& /*counts*/) {
    m_terminal.ClearProgress();
}

}  // namespace check
