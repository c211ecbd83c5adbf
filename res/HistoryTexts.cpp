// The window's words for the history of runs.
#include "res/HistoryTexts.h"

#include <cmath>

#include "platform/LocalTime.h"

namespace res {

std::string SinceText(double seconds) {
    // The negated test also catches NaN, since every comparison with NaN is false, so a negative
    // or NaN duration both show the dash.
    if (!(seconds >= 0))
        return "\xE2\x80\x94";  // an em dash
    // Flooring before the cast keeps 59.9 seconds at "59 s" rather than rounding it up into the
    // next unit.
    const auto whole = static_cast<long long>(std::floor(seconds));
    if (whole < 60)
        return std::to_string(whole) + " s";
    if (whole < 3600)
        return std::to_string(whole / 60) + " min";
    // Hours run up to two days: 100000 s (about 27.7 h) reads "27 h", and only from 172800 s on
    // does the text switch to days.
    if (whole < 48 * 3600)
        return std::to_string(whole / 3600) + " h";
    // Whole days by integer division: 200000 s gives "2 d".
    return std::to_string(whole / 86400) + " d";
}

std::string EarlierResultNote(std::time_t judged) {
    return "Earlier result, judged " + platform::FormatLocalTime(judged);
}

// ok wins over downloaded, so ok=true reads "OK" whatever downloaded is.
const char* HistoryStatusWord(bool ok, bool downloaded) {
    return ok ? "OK" : downloaded ? "not OK" : "not downloaded";
}

namespace {

// Only exactly one takes the singular; 0 reads "0 runs".
std::string Runs(int n) {
    return std::to_string(n) + (n == 1 ? " run" : " runs");
}

}  // namespace

std::string FailingSince(std::time_t since, int runs) {
    return "failing since " + platform::FormatLocalTime(since) + " (" + Runs(runs) + "); OK before";
}

// Only the first character marks a removed or added line. It is dropped and replaced by its lead,
// while any other line, an empty one included, gets two spaces so that it sits at the leads'
// indent.
std::string ChangedLine(const std::string& line) {
    if (!line.empty() && line[0] == '-')
        return kRemovedLead + line.substr(1);
    if (!line.empty() && line[0] == '+')
        return kAddedLead + line.substr(1);
    return "  " + line;
}

std::string FlakyNote(int changes, int runs) {
    return "flaky: its result changed " + std::to_string(changes) + " times in its last " +
           Runs(runs);
}

std::string KeepHistoryNotSaved(const std::string& path) {
    return "The history setting could not be saved in\n" + path +
           "\nIt holds until the window closes.";
}

std::string HistoryProblem(const std::string& why) {
    return "The history of runs could not be kept:\n" + why +
           "\nThe tests were run and their results shown as without a history.";
}

}  // namespace res
