// A run's results for monitoring systems: the one line of a Nagios plugin, and the Prometheus
// text format for the node exporter's textfile collector.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "check/Terminal.h"

namespace check {

/// Nagios plugin exit statuses.
inline constexpr int kNagiosOk = 0;
inline constexpr int kNagiosCritical = 2;
inline constexpr int kNagiosUnknown = 3;

/// How the failing tests are named in the line: this many at most, then a count of the rest.
inline constexpr std::size_t kNagiosTitlesShown = 5;

struct RunReport {
    Tally tally;
    double seconds = 0;
    std::time_t finished = 0;  ///< when the run ended
    std::string shard;         ///< "K/N", or "" for the whole catalogue
    bool stopped = false;      ///< by a signal, before its end
    /// The files of the run that could not be read or written ("": none), for the line.
    std::string problem;
};

/// The plugin's line (ended by LF) for a run, and its exit status in `status`.
std::string NagiosLine(const RunReport& run, const std::vector<JudgedTest>& judged, int& status);
/// The plugin's line for a run that could not start (exit status kNagiosUnknown).
std::string NagiosUnknownLine(const std::string& why);

/// The whole textfile: per test its success, download time, HTTP status and bytes, labelled by
/// title and URL (and shard); for the run its time stamp, duration and counts.
std::string PrometheusText(const RunReport& run, const std::vector<JudgedTest>& judged);

}  // namespace check
