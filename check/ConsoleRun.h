// sitequill-check's side of a run: the run library over the catalogue's selected rows, each
// judged test handed to the terminal and the reports as it is judged; problems said by their ids.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "catalogue/TestEntry.h"
#include "check/Monitoring.h"
#include "check/SelectedTests.h"
#include "check/Terminal.h"
#include "run/JudgedRow.h"
#include "run/ResultSink.h"
#include "run/RowRun.h"

namespace check {

/// The run's events, its rows and, after the log and the report, its second output: each judged
/// row made the command's judged test and handed on.
class ConsoleRun : private run::IRunEvents, private run::IRowSource, private run::IResultSink {
public:
    /// `rows`: the tests to run, in order; they must outlive the run, which reads them one at a
    /// time. `signal`: set by the signal handler (0: none); a signal stops the run as Stop does.
    /// `limits`: what each judged test is held to besides its texts.
    ConsoleRun(const TestList& rows, Terminal& terminal, const volatile std::sig_atomic_t& signal,
               Limits limits = {});
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    /// Runs every row: the header, each test's page judged and written, the footer.
    void Run();
    /// Stops the run as a signal does once it has taken `seconds` (0 or less: no limit).
    void StopAfter(double seconds) { m_maxSeconds = seconds; }
    /// The run was stopped by the limit of StopAfter.
    bool TimedOut() const { return m_timedOut; }

    const Tally& Counts() const { return m_tally; }
    /// Files that could not be read or written.
    int Problems() const { return m_problems; }
    double Seconds() const;
    /// Called with each judged test, as it is judged (for the outputs written as the run goes,
    /// the terminal's lines among them); neither it nor its row lives beyond the call.
    /// JudgedPage gives its page.
    void OnJudged(std::function<void(const JudgedTest&)> hook) { m_onJudged = std::move(hook); }
    /// The text of the page of the test being handed to OnJudged's hook ("" when it was not
    /// downloaded); only during that call.
    std::string_view JudgedPage() const { return m_page; }
    /// Something the run could not do, said once on stderr with its caption and counted.
    /// `noticeId`: the notice's id, which names the files concerned.
    void Problem(int noticeId, const std::string& text, const std::string& caption);

private:
    // The rows, as the run reads them.
    std::size_t Count() const override { return m_rows.Size(); }
    std::string Url(std::size_t index) const override { return std::string(m_rows.Url(index)); }
    TestEntry Entry(std::size_t index) const override { return m_rows.At(index); }

    // The run's events.
    void Started(std::size_t total) override;
    void RowJudged(run::JudgedRow& row) override;
    void Ended(const run::Counts& counts, bool stopped) override;
    void Problem(const run::RunProblem& problem) override;
    void KeepAlive() override;
    bool StopRequested() override { return m_stop; }
    /// A signal (or the run's time limit) stops the run where the window's Stop would: at the
    /// run's start, at a keep-alive, after a row.
    void StopOnSignal();

    // The command's output.
    void Judged(const run::JudgedRow& row, std::string_view page) override;

    const TestList& m_rows;
    Terminal& m_terminal;
    const volatile std::sig_atomic_t& m_signal;
    Limits m_limits;
    std::function<void(const JudgedTest&)> m_onJudged;
    Tally m_tally;
    std::string_view m_page;       ///< the page being judged, during RowJudgedFrom
    std::set<std::string> m_said;  ///< each problem is said once
    int m_problems = 0;
    bool m_stop = false;  ///< a signal came: the run is to stop
    double m_maxSeconds = 0;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace check
