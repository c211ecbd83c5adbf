// What sitequill-check holds each test to besides its texts: the limits of the command line.
#include "check/Monitoring.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "run/Reasons.h"

namespace check {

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

namespace {

std::string DaysText(long days) {
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

}  // namespace

void Assess(JudgedTest& test, const Limits& limits, std::time_t now) {
    engine::DownloadInfo facts;
    facts.seconds = test.seconds;
    facts.status = test.httpStatus;
    facts.chainNotAfter = test.chainNotAfter;
    const run::Standing standing = run::Assess(facts, limits, now);
    test.cert = standing.cert;
    test.time = standing.time;
    test.httpError = standing.httpError;
    test.certDaysLeft = standing.certDaysLeft;
}

std::vector<std::string> LimitLines(const JudgedTest& test, const Limits& limits) {
    std::vector<std::string> lines;
    if (test.httpError)
        lines.push_back("CRITICAL: the page answered HTTP " + std::to_string(test.httpStatus) +
                        " (--fail-on-http-error)");
    if (test.cert != Level::Ok) {
        const bool critical = test.cert == Level::Critical;
        const bool chain = test.chainNotAfter < test.certNotAfter;
        lines.push_back(
            std::string(critical ? "CRITICAL: " : "WARNING: ") +
            (chain ? "a certificate of the server's chain" : "the server's certificate") +
            " ends in " + DaysText(test.certDaysLeft) + ", " + run::UtcText(test.chainNotAfter) +
            " (" +
            (critical ? "--cert-crit " + std::to_string(limits.certCritDays)
                      : "--cert-warn " + std::to_string(limits.certWarnDays)) +
            ")");
    }
    if (test.time != Level::Ok) {
        const bool critical = test.time == Level::Critical;
        lines.push_back(std::string(critical ? "CRITICAL: " : "WARNING: ") + "the page took " +
                        Fixed(test.seconds, 3) + " s (" +
                        (critical ? "--time-crit " + LimitText(limits.timeCritSeconds)
                                  : "--time-warn " + LimitText(limits.timeWarnSeconds)) +
                        ")");
    }
    return lines;
}

std::string LimitSummary(const JudgedTest& test) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (test.httpError)
        add("answered HTTP " + std::to_string(test.httpStatus));
    if (test.cert != Level::Ok)
        add("certificate ends in " + DaysText(test.certDaysLeft));
    if (test.time != Level::Ok)
        add("took " + Fixed(test.seconds, 2) + " s");
    return text;
}

}  // namespace check
