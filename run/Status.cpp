// The status of a judged test and the limits it is held to.
#include "run/Status.h"

#include <algorithm>

namespace run {

namespace {

// Turns a download's facts into a Standing against the caller's limits, then decides a status from
// a verdict's outcome and that standing, and how bad that status is. Assess comes first, and
// StatusOf and LevelOf read what it returns. kDay is the seconds in a day, the unit certificate
// limits are counted in.
constexpr std::int64_t kDay = 86400;

// Holds kStatusWords to one row per status in the enum's order, so that WordsOf can index it by
// the status's value.
constexpr bool WordsInEnumOrder() {
    std::size_t i = 0;
    for (const StatusWords& words : kStatusWords)
        if (static_cast<std::size_t>(words.status) != i++)
            return false;
    return i == static_cast<std::size_t>(Status::OverLimit) + 1;
}
static_assert(WordsInEnumOrder(), "kStatusWords has one row per status, in the enum's order");

// A negative limit is off, and a limit is passed only when strictly exceeded, critical checked
// first: with warn 2 and crit 5, 3 seconds is Warning and 6 is Critical.
Level TimeLevel(double seconds, const Limits& limits) {
    if (limits.timeCritSeconds >= 0 && seconds > limits.timeCritSeconds)
        return Level::Critical;
    if (limits.timeWarnSeconds >= 0 && seconds > limits.timeWarnSeconds)
        return Level::Warning;
    return Level::Ok;
}

}  // namespace

Standing Assess(const engine::DownloadInfo& download, const Limits& limits, std::time_t now) {
    Standing standing;
    standing.httpError = limits.failOnHttpError && download.status >= 400;
    if (download.chainNotAfter != 0) {
        // Seconds to the earliest end, negative once it has passed: 90000 gives 1 day left below,
        // and -1 gives -1.
        const std::int64_t left = download.chainNotAfter - static_cast<std::int64_t>(now);
        // Whole days, rounded down (an ended certificate has a negative count).
        standing.certDaysLeft =
            static_cast<long>(left >= 0 ? left / kDay : -((-left + kDay - 1) / kDay));
        // "Ends within DAYS days": less than that much time left.
        if (limits.certCritDays >= 0 && left < limits.certCritDays * kDay)
            standing.cert = Level::Critical;
        else if (limits.certWarnDays >= 0 && left < limits.certWarnDays * kDay)
            standing.cert = Level::Warning;
    }
    standing.time = TimeLevel(download.seconds, limits);
    return standing;
}

Status StatusOf(Outcome outcome, const Standing& standing) {
    switch (outcome) {
        case Outcome::Ok:
            return standing.Over() ? Status::OverLimit : Status::Ok;
        case Outcome::NegativeFound:
        case Outcome::PositiveMissing:
            return Status::NotOk;
        case Outcome::NotDownloaded:
            break;
    }
    return Status::NotDownloaded;
}

Level LevelOf(Status status, const Standing& standing) {
    switch (status) {
        case Status::Ok:
            return Level::Ok;
        case Status::OverLimit:
            // Ok < Warning < Critical in the enum, so max picks the worse of the certificate and
            // time levels.
            return standing.httpError ? Level::Critical : std::max(standing.cert, standing.time);
        case Status::NotOk:
        case Status::NotDownloaded:
            break;
    }
    return Level::Critical;
}

}  // namespace run
