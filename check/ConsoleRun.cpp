// sitequill-check's side of a run.
#include "check/ConsoleRun.h"

#include "check/Text.h"
#include "platform/WorkingFiles.h"
#include "res/Notices.h"

namespace check {

ConsoleRun::ConsoleRun(const TestList& rows, Terminal& terminal,
                       const volatile std::sig_atomic_t& signal,
                       std::span<run::IResultSink* const> outputs, Limits limits)
    : m_rows(rows), m_terminal(terminal), m_signal(signal), m_limits(limits) {
    // The total is known from the rows before Started sets it again.
    m_tally.total = static_cast<int>(rows.Size());
    m_outputs.reserve(outputs.size() + 1);
    // The run's own file outputs come first, so each row reaches them before the command line's
    // outputs; the reserve leaves room for that one extra.
    m_outputs.push_back(&m_files);
    m_outputs.insert(m_outputs.end(), outputs.begin(), outputs.end());
}

void ConsoleRun::Run() {
    std::string page;
    run::RowRun(*this, *this, page, m_outputs, m_limits).Run();
}

double ConsoleRun::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void ConsoleRun::Started(std::size_t total) {
    m_tally = Tally{};
    m_tally.total = static_cast<int>(total);
    m_start = std::chrono::steady_clock::now();
    StopOnSignal();
    m_terminal.Progress(0, m_tally.total, 0, true);
}

void ConsoleRun::StopOnSignal() {
    // A signal wins over the time limit and does not set m_timedOut; with m_maxSeconds 30 and 30.2
    // s gone, the run stops and is marked timed out.
    if (m_signal != 0) {
        m_stop = true;
    } else if (!m_stop && m_maxSeconds > 0 && Seconds() >= m_maxSeconds) {
        m_stop = true;
        m_timedOut = true;
    }
}

void ConsoleRun::KeepAlive() {
    StopOnSignal();
    m_terminal.Progress(m_tally.judged, m_tally.total, Seconds(), false);
}

void ConsoleRun::RowJudged(run::JudgedRow& row) {
    m_tally.Add(row);
    m_terminal.Progress(m_tally.judged, m_tally.total, Seconds(), true);
    StopOnSignal();
}

// The counts and the stop flag are not used here: the caller reads Counts() and TimedOut() after
// Run returns.
void ConsoleRun::Ended(const run::Counts& /*counts*/, bool /*stopped*/) {
    m_terminal.ClearProgress();
}

void ConsoleRun::Problem(const run::RunProblem& problem) {
    // Said in the window's words; the files concerned are named after them.
    const platform::Notice& notice = problem.what == run::RunProblem::What::LogNotWritten
                                         ? res::kLogNotWritten
                                         : res::kFragmentNotLoaded;
    Problem(notice.id, notice.text, notice.caption);
}

void ConsoleRun::Problem(int noticeId, const std::string& text, const std::string& caption) {
    // A file that could not be written or read: the run did not do all it should have.
    ++m_problems;
    std::string said = EscapeForTerminal(caption) + ": " + EscapeForTerminal(text);
    if (noticeId == res::IDN_LOG_NOT_WRITTEN)
        said += std::string(" (") + platform::kLogFile + " or " + platform::kReportFile + ")";
    else if (noticeId == res::IDN_FRAGMENT_NOT_LOADED)
        said += std::string(" (") + platform::kHeaderFile + " or " + platform::kFooterFile + ")";
    if (m_said.insert(said).second)
        m_terminal.Error(said);
}

}  // namespace check
