// The status of a judged test, decided once: OK, not OK, not downloaded, or over a limit the
// caller set (a certificate ending soon, a slow page, an HTTP error status), with the limits it
// was held to and the one table of words every output and the window read for each status.
#pragma once

#include <cstdint>
#include <ctime>

#include "engine/DownloadRun.h"
#include "run/Verdict.h"

namespace run {

/// Where a judged test stands. The order is the order in which counts of them are written.
enum class Status : std::uint8_t {
    Ok,             ///< the page passed and is within every limit
    NotOk,          ///< its content failed: a forbidden text found or a needed text missing
    NotDownloaded,  ///< the page could not be downloaded
    OverLimit,      ///< the page passed, but is over a limit the caller set
};

/// How far past a limit a test is.
enum class Level : std::uint8_t { Ok, Warning, Critical };

/// What a caller holds each test to besides its texts; all off by default (the window sets
/// none; sitequill-check fills it from its options).
struct Limits {
    int certWarnDays = -1;  ///< -1: none
    int certCritDays = -1;
    double timeWarnSeconds = -1;  ///< -1: none
    double timeCritSeconds = -1;
    bool failOnHttpError = false;  ///< an HTTP status of 400 or above is over a limit
    bool CertSet() const { return certWarnDays >= 0 || certCritDays >= 0; }
    bool TimeSet() const { return timeWarnSeconds > 0 || timeCritSeconds > 0; }
};

/// Where a downloaded page stands against the limits: which it is over, and how far.
struct Standing {
    Level cert = Level::Ok;  ///< the earliest certificate end against the certificate limits
    Level time = Level::Ok;  ///< the download's time against the time limits
    bool httpError = false;  ///< failOnHttpError, and the page answered 400 or above
    long certDaysLeft = 0;   ///< whole days to the earliest certificate end (0: none)
    /// Over at least one limit.
    bool Over() const { return httpError || cert != Level::Ok || time != Level::Ok; }
    friend bool operator==(const Standing&, const Standing&) = default;
};

/// The page's facts against `limits`, as of `now`. A certificate is over a limit of DAYS when
/// less than DAYS days are left; a page is over a time limit when it took longer than it.
Standing Assess(const engine::DownloadInfo& download, const Limits& limits, std::time_t now);

/// The one decision of a judged test's status: its verdict's outcome first, then the limits.
Status StatusOf(Outcome outcome, const Standing& standing);

/// How bad a status is: a failed or missing page is critical, a test over a limit as bad as the
/// worst limit it is over (an HTTP error status is critical).
Level LevelOf(Status status, const Standing& standing);

/// A test the user should look at: anything but OK. The window's "not OK" view, F8, Test
/// Failed, the Nagios line's names, Prometheus' success and the exit status all mean this set.
inline bool NeedsAttention(Status status) {
    return status != Status::Ok;
}

/// The words for a status.
struct StatusWords {
    Status status;
    const char* name;  ///< the code's name: "NotOk"
    /// What scripts read: the JSON summary's keys, Prometheus' result label, the Nagios
    /// performance data's labels ("failed" for not OK, as they have always said).
    const char* machine;
    const char* printed;  ///< what people read: the window's title, the terminal ("not OK")
};

/// Every status with its words, in the order of the enum.
inline constexpr StatusWords kStatusWords[] = {
    {Status::Ok, "Ok", "ok", "OK"},
    {Status::NotOk, "NotOk", "failed", "not OK"},
    {Status::NotDownloaded, "NotDownloaded", "not_downloaded", "not downloaded"},
    {Status::OverLimit, "OverLimit", "over_limit", "over a limit"},
};

constexpr const StatusWords& WordsOf(Status status) {
    return kStatusWords[static_cast<std::size_t>(status)];
}

}  // namespace run
