// The window's words for the history of runs.
#include "res/HistoryTexts.h"

#include <cmath>

#include "platform/LocalTime.h"

namespace res {

std::string SinceText(double seconds) {
    if (!(seconds >= 0))
        return "\xE2\x80\x94";  // an em dash
    const auto whole = static_cast<long long>(std::floor(seconds));
    if (whole < 60)
        return std::to_string(whole) + " s";
    if (whole < 3600)
        return std::to_string(whole / 60) + " min";
    if (whole < 48 * 3600)
        return std::to_string(whole / 3600) + " h";
    return std::to_string(whole / 86400) + " d";
}

std::string EarlierResultNote(std::time_t judged) {
    return "Earlier result, judged " + platform::FormatLocalTime(judged);
}

const char* HistoryStatusWord(bool ok, bool downloaded) {
    return ok ? "OK" : downloaded ? "not OK" : "not downloaded";
}

std::string HistoryProblem(const std::string& why) {
    return "The history of runs could not be kept:\n" + why +
           "\nThe tests were run and their results shown as without a history.";
}

}  // namespace res
