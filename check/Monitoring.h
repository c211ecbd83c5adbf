// What sitequill-check holds each test to besides its texts (the limits of the command line), a
// run's report for the summaries, and the run's results for monitoring systems: the one line of
// a Nagios plugin (check/Nagios.*), and the Prometheus text format for the node exporter's
// textfile collector (check/Prometheus.*).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "check/Terminal.h"
#include "run/LimitReasons.h"

namespace check {

/// Nagios plugin exit statuses.
inline constexpr int kNagiosOk = 0;
inline constexpr int kNagiosWarning = 1;
inline constexpr int kNagiosCritical = 2;
inline constexpr int kNagiosUnknown = 3;

/// How the failing tests are named in the line: this many at most, then a count of the rest.
inline constexpr std::size_t kNagiosTitlesShown = 5;

/// What the command line asks of each test besides its texts (all off by default).
using Limits = run::Limits;

using run::Fixed;
using run::LimitText;

/// The limits as the command line names them, in the reasons.
inline constexpr run::LimitNames kOptionNames{"--cert-warn", "--cert-crit", "--time-warn",
                                              "--time-crit", "--fail-on-http-error"};

/// In a few words, what the row is over ("certificate ends in 4 days"); "" when nothing.
std::string LimitSummary(const run::JudgedRow& row);
/// How bad the row is: a failure is critical; over a limit, as bad as the worst it is over.
inline Level WorstOf(const run::JudgedRow& row) {
    return run::LevelOf(row.status, row.standing);
}

struct RunReport {
    Tally tally;
    double seconds = 0;
    std::time_t finished = 0;  ///< when the run ended
    std::string shard;         ///< "K/N", or "" for the whole catalogue
    bool stopped = false;      ///< by a signal, before its end
    /// The files of the run that could not be read or written ("": none), for the line.
    std::string problem;
    Limits limits;  ///< for the Nagios state and the performance data's thresholds
};

/// The plugin's line for a run that could not start (exit status kNagiosUnknown).
std::string NagiosUnknownLine(const std::string& why);

}  // namespace check
