// What sitequill-check holds each test to besides its texts: the limits of the command line.
#include "check/Monitoring.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "run/Reasons.h"

namespace check {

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

std::string LimitSummary(const JudgedTest& test) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (test.httpError)
        add("answered HTTP " + std::to_string(test.httpStatus));
    if (test.cert != Level::Ok)
        add("certificate ends in " + run::DaysText(test.certDaysLeft));
    if (test.time != Level::Ok)
        add("took " + Fixed(test.seconds, 2) + " s");
    return text;
}

}  // namespace check
