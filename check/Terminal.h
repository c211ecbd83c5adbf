// What sitequill-check prints: a line and its reason per judged test on stdout, the summary, and
// a live progress counter on stderr when stderr is a terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/Reporter.h"
#include "check/TerminalReasons.h"
#include "run/Counts.h"
#include "run/JudgedRow.h"
#include "run/Status.h"

namespace check {

/// Where a test stands against a limit the command line set.
using Level = run::Level;

/// One judged test as the command's outputs read it: the run's own record of its row, and what
/// the command adds to it (its reasons ready for a terminal, what the history knows).
struct JudgedTest {
    const run::JudgedRow& row;
    /// The row's reasons and the limits it is over, escaped for a terminal; none for a test
    /// that passed.
    std::vector<std::string> reason{};

    /// What the folder's history knows of the test, this result included.
    struct Past {
        double since = 0;  ///< when its present status began, in seconds since 1970
        int runs = 0;      ///< its results with that status, this one included
        /// Its outcome before that status (run::CodeOf's words); "" when it had none.
        std::string previousOutcome;
        bool wasOk = false;  ///< its status before was OK
        double lastOk = 0;   ///< when it last passed (0: never)
        int changes = 0;     ///< how often its status changed over its last runs
        /// The page's lines that changed since its last pass, as unified diff hunks (not
        /// escaped), for a test that passed before and now misses a needed text or shows a
        /// forbidden one; none otherwise.
        std::vector<std::string> pageChange;
    };
    std::optional<Past> past{};  ///< none without a history

    const std::string& Title() const { return row.test.title; }
    const std::string& Url() const { return row.test.url; }
    run::Status Status() const { return row.status; }
    /// How bad it is: a failure is critical; over a limit, as bad as the worst it is over.
    Level Worst() const { return run::LevelOf(row.status, row.standing); }
};

/// Counts of a run, for the summary and the exit status: each judged test in its status.
struct Tally : run::Counts {
    int total = 0;  ///< tests selected
    int judged = 0;
    void Add(const JudgedTest& test) { Add(test.row); }
    void Add(const run::JudgedRow& row) {
        ++judged;
        run::Counts::Add(row.status);
    }
};

class Terminal {
public:
    /// `quiet`: the summary only. `progress`: draw the counter on stderr.
    Terminal(bool quiet, bool progress) : m_quiet(quiet), m_progress(progress) {}

    /// The test's line (result text, title, URL) and its reason, indented.
    void Judged(const JudgedTest& test);
    /// Redraws the counter; at most ten times a second unless `force`.
    void Progress(int judged, int total, double elapsedSeconds, bool force);
    /// Takes the counter off the screen.
    void ClearProgress();
    /// A line on stderr, prefixed with the program's name.
    void Error(const std::string& text);
    /// The summary line; `scope` ("Shard 1/3: ") goes in front of it.
    void Summary(const Tally& tally, double seconds, bool stopped, const std::string& scope = {});

private:
    bool m_quiet;
    bool m_progress;
    bool m_shown = false;  ///< the counter is on the screen
    double m_lastDrawn = -1;
};

/// The terminal as an output: each judged test's line and reasons as it is judged, and the
/// summary line at the end when `summary` (not with --nagios or --json -).
class TerminalReporter final : public Reporter {
public:
    TerminalReporter(Terminal& terminal, bool summary) : m_terminal(terminal), m_summary(summary) {}
    void Judged(const JudgedTest& test) override { m_terminal.Judged(test); }
    bool Finish(const RunEnd& run, std::string& error) override;
    const char* What() const override { return "standard output"; }

private:
    Terminal& m_terminal;
    bool m_summary;
};

}  // namespace check
