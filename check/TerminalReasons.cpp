// The reasons for a judged test as sitequill-check prints them on a terminal, and the host a URL
// names.
#include "check/TerminalReasons.h"

#include <cmath>
#include <ctime>

#include "check/Monitoring.h"
#include "check/Text.h"
#include "history/Recorder.h"
#include "platform/LocalTime.h"
#include "run/HistoryStatus.h"
#include "run/LimitReasons.h"
#include "run/Reasons.h"

namespace check {

namespace {

// Adapts EscapeForTerminal to the form run::ReasonLines takes, so every reason line is escaped for
// a terminal.
std::string ForTerminal(std::string_view bytes) {
    return EscapeForTerminal(bytes);
}

// 1 gives "1 run", 0 gives "0 runs" and 3 gives "3 runs".
std::string Runs(int n) {
    return std::to_string(n) + (n == 1 ? " run" : " runs");
}

}  // namespace

std::vector<std::string> ReasonLines(const run::JudgedRow& row) {
    return run::ReasonLines(row, ForTerminal);
}

std::vector<std::string> ResultReasons(const run::JudgedRow& row) {
    std::vector<std::string> lines = ReasonLines(row);
    for (std::string& line : run::LimitLines(row.standing, row.download, row.limits, kOptionNames))
        lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> PastLines(const run::JudgedRow& row) {
    std::vector<std::string> lines;
    if (!row.past)
        return lines;
    const run::Past& past = *row.past;
    // Printed only when the test fails now and was OK before; the time is floored to a whole
    // second, so 1700.9 prints as 1700.
    if (run::Failing(row) && past.wasOk)
        lines.push_back(
            "failing since " +
            platform::FormatLocalTime(static_cast<std::time_t>(std::floor(past.since))) + " (" +
            Runs(past.runs) + "); OK before");
    if (!past.pageChange.empty()) {
        lines.emplace_back("changed on the page since it last passed:");
        for (const std::string& line : past.pageChange)
            lines.push_back("  " + EscapeForTerminal(line));
    }
    // Each of the three parts is independent, so a row may give any mix of them.
    if (past.flaky)
        lines.push_back("flaky: its result changed " + std::to_string(past.changes) +
                        " times in its last " + Runs(history::kFlakyWindow));
    return lines;
}

std::vector<std::string> ReasonsOf(const run::JudgedRow& row) {
    std::vector<std::string> lines = ResultReasons(row);
    for (std::string& line : PastLines(row))
        lines.push_back(std::move(line));
    return lines;
}

std::string HostOf(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        return std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace check
