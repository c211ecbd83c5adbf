// What sitequill-check holds each test to besides its texts: the limits of the command line.
#include "check/Monitoring.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "run/Reasons.h"

namespace check {

std::string LimitSummary(const run::JudgedRow& row) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    const run::Standing& standing = row.standing;
    if (standing.httpError)
        add("answered HTTP " + std::to_string(row.download.status));
    if (standing.cert != Level::Ok)
        add("certificate ends in " + run::DaysText(standing.certDaysLeft));
    if (standing.time != Level::Ok)
        add("took " + Fixed(row.download.seconds, 2) + " s");
    return text;
}

}  // namespace check
