// sitequill-check's side of a run.
#include "check/ConsoleRun.h"

#include <ctime>

#include "check/TerminalReasons.h"
#include "check/Text.h"
#include "res/Notices.h"
#include "res/Resource.h"
#include "ui/SitequillDlg.h"

namespace check {

ConsoleRun::ConsoleRun(CSitequillDlg& dlg, const std::vector<TestEntry>& rows, Terminal& terminal,
                       const volatile std::sig_atomic_t& signal, Limits limits)
    : m_dlg(dlg),
      m_terminal(terminal),
      m_signal(signal),
      m_limits(limits),
      m_backend(res::IDC_TEST_LIST, m_rows, Hooks()) {
    std::vector<platform::MemoryList::Row> cells;
    cells.reserve(rows.size());
    for (const TestEntry& row : rows) {
        platform::MemoryList::Row& texts = cells.emplace_back();
        for (int c = 0; c < kTestFieldCount; ++c)
            texts.push_back(FieldText(row, c));
    }
    m_rows.SetRows(cells);
    m_tally.total = static_cast<int>(rows.size());
}

platform::ConsoleBackend::Hooks ConsoleRun::Hooks() {
    platform::ConsoleBackend::Hooks hooks;
    hooks.keepAlive = [this] {
        StopOnSignal();
        m_terminal.Progress(m_tally.judged, m_tally.total, Seconds(), false);
    };
    hooks.runStarted = [this](int total) {
        m_tally = Tally{};
        m_tally.total = total;
        m_start = std::chrono::steady_clock::now();
        StopOnSignal();
        m_terminal.Progress(0, total, 0, true);
    };
    hooks.rowJudged = [this](int judged, int total) { RowJudged(judged, total); };
    hooks.runEnded = [this](const std::string&) { m_terminal.ClearProgress(); };
    hooks.problem = [this](int id, const std::string& text, const std::string& caption) {
        Problem(id, text, caption);
    };
    return hooks;
}

double ConsoleRun::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void ConsoleRun::StopOnSignal() {
    if (m_signal != 0 && m_dlg.RunInProgress())
        m_dlg.StopRun();
}

void ConsoleRun::RowJudged(int judged, int total) {
    const run::JudgedRow& row = m_dlg.JudgedRows().back();
    JudgedTest test;
    test.title = row.test.title;
    test.url = row.test.url;
    test.resultText = row.resultText;
    test.outcome = row.verdict.outcome;
    test.reason = ReasonLines(row);
    test.seconds = row.download.seconds;
    test.httpStatus = row.download.status;
    test.bytes = row.download.received;
    test.certNotAfter = row.download.certNotAfter;
    test.chainNotAfter = row.download.chainNotAfter;
    Assess(test, m_limits, std::time(nullptr));
    for (std::string& line : LimitLines(test, m_limits))
        test.reason.push_back(std::move(line));
    m_tally.Add(test);
    m_terminal.Judged(test);
    if (m_onJudged)
        m_onJudged(test, row);
    m_judged.push_back(std::move(test));
    m_terminal.Progress(judged, total, Seconds(), true);
    StopOnSignal();
}

void ConsoleRun::Problem(int noticeId, const std::string& text, const std::string& caption) {
    // A file that could not be written or read, or an error that ended the run: the run did not
    // do all it should have.
    ++m_problems;
    std::string said = EscapeForTerminal(caption) + ": " + EscapeForTerminal(text);
    if (noticeId == res::IDN_LOG_NOT_WRITTEN)
        said += " (tester.log or report.htm)";
    else if (noticeId == res::IDN_FRAGMENT_NOT_LOADED)
        said += " (Header.htm or Footer.htm)";
    if (m_said.insert(said).second)
        m_terminal.Error(said);
}

}  // namespace check
