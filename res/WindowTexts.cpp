// The window's own words beside the template.
#include "res/WindowTexts.h"

#include <cmath>

#include <cstdio>

#include "run/Status.h"

namespace res {

namespace {

// Always three decimals: 0.2534 gives "0.253 s" and 2 gives "2.000 s".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

/// "1 over a limit, ", or "" for none.
std::string OverLimit(int count) {
    // Zero or a negative count leaves the phrase out entirely, so progress reads "10 OK, 1 not OK,
    // ...".
    if (count <= 0)
        return {};
    // The word comes from run::WordsOf, so it matches what that status is printed as elsewhere.
    return std::to_string(count) + " " + run::WordsOf(run::Status::OverLimit).printed + ", ";
}

}  // namespace

std::string RunProgress(int judged, int total, int ok, int notOk, int notDownloaded,
                        long elapsedSeconds, int overLimit) {
    char elapsed[32];
    // Minutes and seconds, with the seconds padded to two digits: 427 s gives "7:07". Minutes are
    // not capped at 60, so 3725 s gives "62:05".
    std::snprintf(elapsed, sizeof elapsed, "%ld:%02ld", elapsedSeconds / 60, elapsedSeconds % 60);
    return std::to_string(judged) + " of " + std::to_string(total) + " - " + std::to_string(ok) +
           " OK, " + OverLimit(overLimit) + std::to_string(notOk) + " not OK, " +
           std::to_string(notDownloaded) + " not downloaded - " + elapsed;
}

std::vector<std::string> DownloadDetails(bool downloaded, double seconds, long status) {
    if (!downloaded)
        return {};
    // A page not downloaded gets no cells at all. A downloaded one with no positive status keeps
    // its time but gets an empty status cell.
    return {Seconds(seconds), status > 0 ? std::to_string(status) : std::string()};
}

std::vector<std::optional<double>> DownloadDetailValues(bool downloaded, double seconds,
                                                        long status) {
    if (!downloaded)
        return {};
    // Rounded to the millisecond, as Seconds prints it, so sorting agrees with the text shown:
    // 0.2534 sorts as 0.253.
    return {std::round(seconds * 1000) / 1000,
            status > 0 ? std::optional<double>(static_cast<double>(status)) : std::nullopt};
}

// For example, 0.25 s with status 200 gives "HTTP 200, page received in 0.250 s". A status of 0 or
// less gives "no HTTP status" instead.
std::string PassingReasons(double seconds, long status) {
    return (status > 0 ? "HTTP " + std::to_string(status) : std::string("no HTTP status")) +
           ", page received in " + Seconds(seconds);
}

// Only the leading word differs between a run that reached its last row and one that was stopped.
std::string RunSummary(int ok, int notOk, int notDownloaded, bool finished, int overLimit) {
    return std::string(finished ? "Done" : "Stopped") + ": " + std::to_string(ok) + " OK, " +
           OverLimit(overLimit) + std::to_string(notOk) + " not OK, " +
           std::to_string(notDownloaded) + " not downloaded";
}

}  // namespace res
