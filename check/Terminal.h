// What sitequill-check prints: a line and its reason per judged test on stdout, the summary, and
// a live progress counter on stderr when stderr is a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/Reporter.h"
#include "check/TerminalReasons.h"
#include "run/Counts.h"
#include "run/JudgedRow.h"
#include "run/Status.h"

namespace check {

/// Where a test stands against a limit the command line set.
using Level = run::Level;

/// Counts of a run, for the summary and the exit status: each judged test in its status.
struct Tally : run::Counts {
    int total = 0;  ///< tests selected
    int judged = 0;
    void Add(const run::JudgedRow& row) {
        ++judged;
        run::Counts::Add(row.status);
    }
};

class Terminal {
public:
    /// `quiet`: the summary only. `progress`: draw the counter on stderr.
    Terminal(bool quiet, bool progress) : m_quiet(quiet), m_progress(progress) {}

    /// The row's line (result text, title, URL) and its reasons (ReasonsOf), indented.
    void Judged(const run::JudgedRow& row);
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
    void Judged(const run::JudgedRow& row, std::string_view /*page*/) override {
        m_terminal.Judged(row);
    }
    bool Finish(const RunEnd& run, std::string& error) override;
    const char* What() const override { return "standard output"; }

private:
    Terminal& m_terminal;
    bool m_summary;
};

struct OutputFormat;
/// The terminal's row in the outputs' table: always there, first.
OutputFormat TerminalOutput();

}  // namespace check
