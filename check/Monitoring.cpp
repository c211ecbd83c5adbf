// What sitequill-check holds each test to besides its texts: the limits of the command line.
#include "check/Monitoring.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "run/Reasons.h"

namespace check {

std::string LimitSummary(const JudgedTest& test) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    const run::Standing& standing = test.row.standing;
    if (standing.httpError)
        add("answered HTTP " + std::to_string(test.row.download.status));
    if (standing.cert != Level::Ok)
        add("certificate ends in " + run::DaysText(standing.certDaysLeft));
    if (standing.time != Level::Ok)
        add("took " + Fixed(test.row.download.seconds, 2) + " s");
    return text;
}

}  // namespace check
