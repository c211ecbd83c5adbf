// sitequill-check's side of a run: the run library over the catalogue's selected rows, each
// judged row handed to the log and the report and then to the command's outputs as it is judged;
// problems said by their ids.
#pragma once

#include <chrono>
#include <csignal>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "catalogue/TestEntry.h"
#include "check/Monitoring.h"
#include "check/SelectedTests.h"
#include "check/Terminal.h"
#include "run/JudgedRow.h"
#include "run/ReportFiles.h"
#include "run/ResultSink.h"
#include "run/RowRun.h"

namespace check {

/// The run's events and its rows; its outputs are the log and the report, then the command's.
class ConsoleRun : private run::IRunEvents, private run::IRowSource {
public:
    /// `rows`: the tests to run, in order; they must outlive the run, which reads them one at a
    /// time. `signal`: set by the signal handler (0: none); a signal stops the run as Stop does.
    /// `outputs`: each handed every judged row after the log and the report, in this order; they
    /// must outlive the run. `limits`: what each judged test is held to besides its texts.
    ConsoleRun(const TestList& rows, Terminal& terminal, const volatile std::sig_atomic_t& signal,
               std::span<run::IResultSink* const> outputs = {}, Limits limits = {});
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

    const TestList& m_rows;
    Terminal& m_terminal;
    const volatile std::sig_atomic_t& m_signal;
    run::ReportFiles m_files{*this};           ///< tester.log and report.htm
    std::vector<run::IResultSink*> m_outputs;  ///< m_files, then the command's
    Limits m_limits;
    Tally m_tally;
    std::set<std::string> m_said;  ///< each problem is said once
    int m_problems = 0;
    bool m_stop = false;  ///< a signal came: the run is to stop
    double m_maxSeconds = 0;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace check
