// sitequill-tests history: each test's recent results from the folder's history, since when it
// has had its status and its share of OK results; and --merge, the shards' histories added to
// the folder's.
#include <cmath>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "check/TestsVerbs.h"
#include "check/Text.h"
#include "check/TextFormats.h"
#include "history/HistoryStore.h"
#include "platform/LocalTime.h"

namespace check::tests {

namespace {

// Seconds in a day: a span of 7 days starts 7 × 86400 = 604800 seconds before now.
constexpr double kDay = 86400;

/// The shares of OK results shown: over the last day, week and month.
struct Span {
    const char* text;
    const char* key;
    double days;
};
// Text heads a share in the plain output and key names it inside "ok_share" in JSON; the order
// here is the order of both, and the count sizes Shown::shares.
constexpr Span kSpans[] = {{"24 h", "24h", 1}, {"7 d", "7d", 7}, {"30 d", "30d", 30}};

// Wall-clock time with its fraction of a second, so a span's start can be given as now minus the
// span's seconds.
double Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

/// A result in the strip: one word each, told apart without colour.
const char* StripWord(history::Status status) {
    switch (status) {
        case history::Status::Ok:
            return "OK";
        case history::Status::NotOk:
            return "FAIL";
        case history::Status::NotDownloaded:
            return "DOWN";
        case history::Status::OverLimit:
            return "LIMIT";
    }
    // Reached only by a value outside the four named statuses, which is shown as a failure.
    return "FAIL";
}

/// "failing since", "OK since"...: the test's present status as the streak's line begins.
const char* SinceWords(history::Status status) {
    switch (status) {
        case history::Status::Ok:
            return "OK since ";
        case history::Status::NotOk:
            return "failing since ";
        case history::Status::NotDownloaded:
            return "not downloaded since ";
        case history::Status::OverLimit:
            return "over a limit since ";
    }
    return "failing since ";
}

std::string When(double seconds) {
    // Seconds are floored before the conversion, so 12.9 shows as second 12, never rounded up to
    // the next.
    return platform::FormatLocalTime(static_cast<std::time_t>(std::floor(seconds)));
}

std::string Runs(int n) {
    return std::to_string(n) + (n == 1 ? " run" : " runs");
}

std::string Percent(double share) {
    char text[16];
    // A share of 0.875 prints as "87.5%".
    std::snprintf(text, sizeof text, "%.1f%%", share * 100);
    return text;
}

std::string Real(double x) {
    // Fixed six decimals for times and durations in JSON, so a value is never written in exponent
    // form.
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", x);
    return text;
}

/// What is shown of one test.
struct Shown {
    std::string title;
    std::string url;
    history::Streak streak;
    std::vector<history::PastResult> recent;  ///< oldest first
    // One per span in kSpans' order; empty when OkShare gave none, shown as "-" or null.
    std::optional<double> shares[std::size(kSpans)];
    // How many times the result changed within the last kFlakyWindow runs.
    int changes = 0;
};

std::string TextOf(const Shown& t) {
    std::string out = EscapeForTerminal(t.title) + "  " + EscapeForTerminal(t.url) + "\n  ";
    for (std::size_t i = 0; i < t.recent.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += StripWord(t.recent[i].status);
    }
    out += "  (last " + Runs(static_cast<int>(t.recent.size())) + ", oldest first)\n  ";
    out += SinceWords(t.streak.status) + When(t.streak.since) + " (" + Runs(t.streak.runs) + ")";
    // Previous is optional; an empty one never equals Ok, so "OK before" is said only when the
    // streak broke a run of OK results.
    if (t.streak.previous == history::Status::Ok && t.streak.status != history::Status::Ok)
        out += "; OK before";
    if (t.streak.status != history::Status::Ok && t.streak.lastOk)
        out += "; last OK " + When(*t.streak.lastOk);
    out += "\n  OK share:";
    for (std::size_t i = 0; i < std::size(kSpans); ++i) {
        out += i > 0 ? ", " : " ";
        out += kSpans[i].text;
        out += ' ';
        out += t.shares[i] ? Percent(*t.shares[i]) : std::string("-");
    }
    out += "\n";
    // Strictly more than kFlakyChanges marks a test flaky; JsonOf uses the same test for its
    // "flaky" field.
    if (t.changes > history::kFlakyChanges)
        out += "  flaky: its result changed " + std::to_string(t.changes) + " times in its last " +
               Runs(history::kFlakyWindow) + "\n";
    return out;
}

// One object per test, ended by a newline, so the output is a stream of objects, one to a line,
// not a single array.
std::string JsonOf(const Shown& t) {
    auto nullable = [](const std::optional<double>& x) { return x ? Real(*x) : "null"; };
    std::string out = "{\"title\":" + JsonString(t.title) + ",\"url\":" + JsonString(t.url) +
                      ",\"status\":\"" + history::StatusName(t.streak.status) +
                      "\",\"since\":" + Real(t.streak.since) +
                      ",\"runs\":" + std::to_string(t.streak.runs) + ",\"previous\":";
    if (t.streak.previous) {
        out += '"';
        out += history::StatusName(*t.streak.previous);
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"last_ok\":" + nullable(t.streak.lastOk) + ",\"ok_share\":{";
    for (std::size_t i = 0; i < std::size(kSpans); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        out += kSpans[i].key;
        out += "\":";
        out += nullable(t.shares[i]);
    }
    out += "},\"flaky\":" + std::string(t.changes > history::kFlakyChanges ? "true" : "false") +
           ",\"recent\":[";
    for (std::size_t i = 0; i < t.recent.size(); ++i) {
        const history::PastResult& r = t.recent[i];
        if (i > 0)
            out += ',';
        out += "{\"judged\":" + Real(r.judged) + ",\"status\":\"" + history::StatusName(r.status) +
               "\",\"outcome\":" + JsonString(r.outcome) +
               ",\"result_text\":" + JsonString(r.resultText) + ",\"http_status\":" +
               (r.httpStatus > 0 ? std::to_string(r.httpStatus) : std::string("null")) +
               ",\"seconds\":" + Real(r.seconds) + "}";
    }
    return out + "]}\n";
}

}  // namespace

// Reads the folder's history without changing it, sorts the tests by title then URL, keeps only
// the titles given (all when none), and prints each test in turn.
int Command::History() {
    history::Problem problem;
    const std::unique_ptr<history::Store> store =
        history::Store::OpenForReading(history::kFileName, problem);
    if (!store)
        return Refuse(problem.text);
    std::vector<history::Store::TestStreak> tests = store->AllStreaks();
    std::sort(tests.begin(), tests.end(), [](const auto& a, const auto& b) {
        return a.title != b.title ? a.title < b.title : a.url < b.url;
    });
    if (!m_args.operands.empty()) {
        // A title given twice counts once; a refusal names the first missing title in the order
        // given, before anything is printed.
        const std::set<std::string> wanted(m_args.operands.begin(), m_args.operands.end());
        std::set<std::string> found;
        std::erase_if(tests, [&](const auto& t) {
            if (!wanted.contains(t.title))
                return true;
            found.insert(t.title);
            return false;
        });
        for (const std::string& title : m_args.operands)
            if (!found.contains(title))
                return Refuse("no test titled \"" + EscapeForTerminal(title) + "\" in the history");
    }
    const double now = Now();
    const int runs = m_args.runs.value_or(kDefaultRuns);
    for (const auto& test : tests) {
        Shown shown{test.title, test.url, test.streak, {}, {}, 0};
        // Reversed so the strip reads oldest first, as TextOf's "(last N runs, oldest first)"
        // says.
        shown.recent = store->Recent(test.title, test.url, runs);
        std::reverse(shown.recent.begin(), shown.recent.end());
        for (std::size_t i = 0; i < std::size(kSpans); ++i)
            shown.shares[i] = store->OkShare(test.title, test.url, now - kSpans[i].days * kDay);
        shown.changes = store->Changes(test.title, test.url, history::kFlakyWindow);
        // Each test is written once it is built, so a failing write refuses after the tests before
        // it were printed.
        if (const std::string why = WriteOutput(m_out, m_args.json ? JsonOf(shown) : TextOf(shown));
            !why.empty())
            return Refuse("cannot write the history: " + why);
    }
    return kTestsDone;
}

int Command::Merge() {
    history::Problem problem;
    // Opened with Open, not OpenForReading, since merging writes into the folder's history.
    const std::unique_ptr<history::Store> store = history::Store::Open(history::kFileName, problem);
    if (!store)
        return Refuse(problem.text);
    for (const std::string& other : m_args.operands) {
        // The histories are merged in the order given; a negative count stops at that one, with
        // those merged before it kept in the store.
        const int added = store->Merge(other, problem);
        if (added < 0)
            return Refuse(problem.text);
        const std::string line =
            "merged " + Runs(added) + " from " + EscapeForTerminal(other) + "\n";
        if (const std::string why = WriteOutput(m_out, line); !why.empty())
            return Refuse("cannot write what was merged: " + why);
    }
    return kTestsDone;
}

}  // namespace check::tests
