// The history reporter: judged tests handed to history::Recorder as they come, and what it knows
// of each test given back for its reasons and the outputs after it.
#include "check/HistoryReporter.h"

#include <cmath>
#include <ctime>

#include "check/Monitoring.h"
#include "check/Terminal.h"
#include "check/Text.h"
#include "history/Recorder.h"
#include "platform/LocalTime.h"
#include "run/HistoryStatus.h"
#include "run/JudgedRow.h"

namespace check {

namespace {

double Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string Runs(int n) {
    return std::to_string(n) + (n == 1 ? " run" : " runs");
}

}  // namespace

HistoryReporter::HistoryReporter(std::unique_ptr<history::Recorder> recorder, int retentionDays,
                                 Terminal& terminal)
    : m_recorder(std::move(recorder)), m_retentionDays(retentionDays), m_terminal(terminal) {}

HistoryReporter::~HistoryReporter() = default;

std::unique_ptr<HistoryReporter> HistoryReporter::Open(const std::string& shard, int retentionDays,
                                                       Terminal& terminal) {
    history::Problem problem;
    std::unique_ptr<history::Recorder> recorder = history::Recorder::Start(
        history::kFileName, {"command", history::HostName(), shard, Now()}, problem);
    if (!recorder) {
        terminal.Error(problem.text + " The run goes on without a history.");
        return nullptr;
    }
    return std::unique_ptr<HistoryReporter>(
        new HistoryReporter(std::move(recorder), retentionDays, terminal));
}

void HistoryReporter::Judged(const JudgedTest& test) {
    JudgedTest recalled = test;
    Recall(recalled);
}

void HistoryReporter::Recall(JudgedTest& test, std::string_view page) {
    const run::JudgedRow& row = test.row;
    std::string reasons;
    for (const std::string& line : test.reason)
        reasons += (reasons.empty() ? "" : "\n") + line;
    history::Result r = run::HistoryResultOf(row, std::move(reasons), Now());
    const bool downloaded = row.verdict.outcome != Outcome::NotDownloaded;
    const history::Known known =
        m_recorder->Record(std::move(r), downloaded ? std::optional(page) : std::nullopt);
    if (std::optional<std::string> problem = m_recorder->NewProblem())
        Say(*problem);

    test.past = JudgedTest::Past{};
    JudgedTest::Past& past = *test.past;
    const history::Streak& streak = known.streak;
    past.since = streak.since;
    past.runs = streak.runs;
    past.previousOutcome = streak.previousOutcome;
    past.wasOk = streak.previous == history::Status::Ok;
    past.lastOk = streak.lastOk.value_or(0);
    past.changes = known.changes;

    const history::Status now = streak.status;
    const bool failing = now == history::Status::NotOk || now == history::Status::NotDownloaded;
    if (failing && past.wasOk)
        test.reason.push_back(
            "failing since " +
            platform::FormatLocalTime(static_cast<std::time_t>(std::floor(past.since))) + " (" +
            Runs(past.runs) + "); OK before");
    // What changed on the page since it last passed, near the needed text that went or the
    // forbidden one that came.
    const run::Verdict& verdict = row.verdict;
    const bool passedBefore =
        streak.lastOk.has_value() || streak.previous == history::Status::OverLimit;
    if (passedBefore && (verdict.outcome == Outcome::PositiveMissing ||
                         verdict.outcome == Outcome::NegativeFound)) {
        const bool removed = verdict.outcome == Outcome::PositiveMissing;
        const std::string& text = removed ? (verdict.pos1Missing ? row.test.pos1 : row.test.pos2)
                                          : run::TextOf(row.test, verdict.found);
        past.pageChange =
            m_recorder->ChangeSinceLastPass(row.test.title, row.test.url, page, text, removed);
        if (!past.pageChange.empty()) {
            test.reason.push_back("changed on the page since it last passed:");
            for (const std::string& line : past.pageChange)
                test.reason.push_back("  " + EscapeForTerminal(line));
        }
    }
    if (known.Flaky())
        test.reason.push_back("flaky: its result changed " + std::to_string(past.changes) +
                              " times in its last " + Runs(history::kFlakyWindow));
}

bool HistoryReporter::Finish(const RunEnd& run, std::string& /*error*/) {
    const Tally& tally = run.report.tally;
    const history::RunCounts counts{tally.judged, tally.ok, tally.notOk, tally.notDownloaded,
                                    tally.overLimit};
    history::Problem problem;
    if (!m_recorder->Finish(Now(), counts, m_retentionDays, problem) && problem)
        Say(problem.text);
    return true;
}

// Said once; the run goes on and its outputs are written as without a history.
void HistoryReporter::Say(const std::string& problem) {
    m_terminal.Error(std::string("the history ") + history::kFileName +
                     " could not be written: " + problem + "; the run goes on without it");
}

}  // namespace check
