// What sitequill-check prints: a line and its reason per judged test on stdout, the summary, and
// a live progress counter on stderr when stderr is a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/Reporter.h"
#include "check/TerminalReasons.h"
#include "run/Counts.h"

namespace check {

/// Where a test stands against a limit the command line set.
enum class Level : std::uint8_t { Ok, Warning, Critical };

/// One judged test, as the run left it.
struct JudgedTest {
    std::string title;
    std::string url;
    std::string resultText;
    Outcome outcome = Outcome::Ok;
    std::vector<std::string> reason;  ///< escaped for a terminal; none for a test that passed
    double seconds = 0;               ///< the download's time
    long httpStatus = 0;              ///< of the final response (0: none)
    std::uint64_t bytes = 0;          ///< of the page received
    /// HTTPS: when the server's certificate ends, and the earliest end among the certificates
    /// it sent, in seconds since 1970 (UTC); 0 for a page that came without one.
    std::int64_t certNotAfter = 0;
    std::int64_t chainNotAfter = 0;
    long certDaysLeft = 0;  ///< whole days from the check to chainNotAfter
    /// --fail-on-http-error: the page answered with a status of 400 or above.
    bool httpError = false;
    Level cert = Level::Ok;  ///< chainNotAfter against --cert-warn / --cert-crit
    Level time = Level::Ok;  ///< seconds against --time-warn / --time-crit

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

    /// A failure of the test itself: its page's verdict, or an error status when asked.
    bool Failed() const { return outcome != Outcome::Ok || httpError; }
    /// The worst of the failure and the limits.
    Level Worst() const;
};

/// Counts of a run, for the summary and the exit status: the run's own groups (ok, notOk,
/// notDownloaded), with a test that fails only by its HTTP status counted as not OK, and one
/// that passed but is over a limit counted apart.
struct Tally : run::Counts {
    int total = 0;  ///< tests selected
    int judged = 0;
    int overLimit = 0;  ///< passed, but over a time or certificate limit
    void Add(const JudgedTest& test);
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
    void Judged(const JudgedTest& test, const run::JudgedRow&) override { m_terminal.Judged(test); }
    bool Finish(const RunEnd& run, std::string& error) override;
    const char* What() const override { return "standard output"; }

private:
    Terminal& m_terminal;
    bool m_summary;
};

}  // namespace check
