// What sitequill-check prints: a line and its reason per judged test on stdout, the summary, and
// a live progress counter on stderr when stderr is a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/Reasons.h"

namespace check {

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
};

/// Counts of a run, for the summary and the exit status.
struct Tally {
    int total = 0;  ///< tests selected
    int judged = 0;
    int ok = 0;
    int failed = 0;         ///< a negative text found or a positive one missing
    int notDownloaded = 0;  ///< the page could not be downloaded
    void Add(Outcome outcome);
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

}  // namespace check
