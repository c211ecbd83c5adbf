// The reasons a judged row is over a limit.
#include "run/LimitReasons.h"

#include <cstdio>

#include "run/Reasons.h"

namespace run {

// Formats with "%.*f", so the digit count comes from `decimals`: Fixed(1.2345, 3) gives "1.234" or
// "1.235" by the usual rounding, and Fixed(0.25, 3) gives "0.250".
std::string Fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string LimitText(double value) {
    if (value < 0)
        return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Only exactly 1 takes the singular: 0 gives "0 days" and -2 gives "-2 days".
std::string DaysText(long days) {
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

// Lines come in a fixed order: HTTP error, then certificate, then time. Each starts with CRITICAL
// or WARNING from the standing's level and names only the limit of that level. For example,
// critical with certCritDays 7 and 3 days left ends "ends in 3 days, <date> (<certCrit name> 7)".
std::vector<std::string> LimitLines(const Standing& standing, const engine::DownloadInfo& download,
                                    const Limits& limits, const LimitNames& names) {
    std::vector<std::string> lines;
    if (standing.httpError)
        lines.push_back("CRITICAL: the page answered HTTP " + std::to_string(download.status) +
                        " (" + names.httpError + ")");
    if (standing.cert != Level::Ok) {
        const bool critical = standing.cert == Level::Critical;
        // True when a certificate further up the chain ends before the server's own, so the line
        // blames the chain rather than the server's certificate.
        const bool chain = download.chainNotAfter < download.certNotAfter;
        lines.push_back(
            std::string(critical ? "CRITICAL: " : "WARNING: ") +
            (chain ? "a certificate of the server's chain" : "the server's certificate") +
            " ends in " + DaysText(standing.certDaysLeft) + ", " + UtcText(download.chainNotAfter) +
            " (" +
            (critical ? std::string(names.certCrit) + " " + std::to_string(limits.certCritDays)
                      : std::string(names.certWarn) + " " + std::to_string(limits.certWarnDays)) +
            ")");
    }
    if (standing.time != Level::Ok) {
        const bool critical = standing.time == Level::Critical;
        // The measured time is shown to the millisecond. The limit goes through LimitText, so it
        // reads as the user typed it.
        lines.push_back(
            std::string(critical ? "CRITICAL: " : "WARNING: ") + "the page took " +
            Fixed(download.seconds, 3) + " s (" +
            (critical ? std::string(names.timeCrit) + " " + LimitText(limits.timeCritSeconds)
                      : std::string(names.timeWarn) + " " + LimitText(limits.timeWarnSeconds)) +
            ")");
    }
    return lines;
}

}  // namespace run
