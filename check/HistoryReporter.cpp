// The history reporter: judged tests into history::Store as they come, in the store's batches,
// and each test's streak read back for its reasons and the outputs after it.
#include "check/HistoryReporter.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <ctime>

#include "check/Monitoring.h"
#include "check/Terminal.h"
#include "history/HistoryStore.h"
#include "platform/LocalTime.h"
#include "run/JudgedRow.h"

namespace check {

namespace {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

double Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The test's status (decided by the run library) as the history stores it.
history::Status StatusOf(const JudgedTest& test) {
    switch (test.Status()) {
        case run::Status::Ok:
            return history::Status::Ok;
        case run::Status::NotOk:
            return history::Status::NotOk;
        case run::Status::NotDownloaded:
            return history::Status::NotDownloaded;
        case run::Status::OverLimit:
            break;
    }
    return history::Status::OverLimit;
}

std::string Runs(int n) {
    return std::to_string(n) + (n == 1 ? " run" : " runs");
}

}  // namespace

HistoryReporter::HistoryReporter(std::unique_ptr<history::Store> store, std::int64_t run,
                                 int retentionDays, Terminal& terminal)
    : m_store(std::move(store)), m_run(run), m_retentionDays(retentionDays), m_terminal(terminal) {}

HistoryReporter::~HistoryReporter() = default;

std::unique_ptr<HistoryReporter> HistoryReporter::Open(const std::string& shard, int retentionDays,
                                                       Terminal& terminal) {
    history::Problem problem;
    std::unique_ptr<history::Store> store = history::Store::Open(history::kFileName, problem);
    std::int64_t run = 0;
    if (store)
        run = store->BeginRun({"command", HostName(), shard, Now()}, problem);
    if (!store || run == 0) {
        terminal.Error(problem.text + " The run goes on without a history.");
        return nullptr;
    }
    return std::unique_ptr<HistoryReporter>(
        new HistoryReporter(std::move(store), run, retentionDays, terminal));
}

void HistoryReporter::Judged(const JudgedTest& test, const run::JudgedRow& row) {
    if (!m_store)
        return;
    history::Result r;
    r.title = test.title;
    r.url = test.url;
    r.outcome = run::CodeOf(test.outcome);
    r.resultText = test.resultText;
    r.status = StatusOf(test);
    r.httpStatus = test.httpStatus;
    r.seconds = test.seconds;
    r.bytes = static_cast<std::int64_t>(test.bytes);
    if (test.chainNotAfter > 0)
        r.certificateEnd = static_cast<double>(test.chainNotAfter);
    r.finalUrl = row.download.finalUrl;
    for (const std::string& line : test.reason)
        r.reasons += (r.reasons.empty() ? "" : "\n") + line;
    r.judged = Now();
    history::Problem problem;
    if (!m_store->Record(m_run, r, problem))
        GiveUp(problem.text);
}

void HistoryReporter::Recall(JudgedTest& test, const run::JudgedRow& row) {
    Judged(test, row);
    if (!m_store)
        return;
    const std::optional<history::Streak> streak = m_store->StreakOf(test.title, test.url);
    if (!streak)
        return;
    test.past = JudgedTest::Past{};
    JudgedTest::Past& past = *test.past;
    past.since = streak->since;
    past.runs = streak->runs;
    past.previousOutcome = streak->previousOutcome;
    past.wasOk = streak->previous == history::Status::Ok;
    past.lastOk = streak->lastOk.value_or(0);
    // The last kFlakyWindow results change at most once per result outside the present streak:
    // a test that never had another status, or whose streak is long, cannot be flaky, and its
    // recent results need not be read.
    if (streak->previous && history::kFlakyWindow - streak->runs > history::kFlakyChanges)
        past.changes = m_store->Changes(test.title, test.url, history::kFlakyWindow);

    const history::Status now = StatusOf(test);
    const bool failing = now == history::Status::NotOk || now == history::Status::NotDownloaded;
    if (failing && past.wasOk)
        test.reason.push_back(
            "failing since " +
            platform::FormatLocalTime(static_cast<std::time_t>(std::floor(past.since))) + " (" +
            Runs(past.runs) + "); OK before");
    if (past.changes > history::kFlakyChanges)
        test.reason.push_back("flaky: its result changed " + std::to_string(past.changes) +
                              " times in its last " + Runs(history::kFlakyWindow));
}

bool HistoryReporter::Finish(const RunEnd& run, std::string& /*error*/) {
    if (!m_store)
        return true;
    const Tally& tally = run.report.tally;
    const history::RunCounts counts{tally.judged, tally.ok, tally.notOk, tally.notDownloaded,
                                    tally.overLimit};
    history::Problem problem;
    if (!m_store->EndRun(m_run, Now(), counts, problem)) {
        GiveUp(problem.text);
        return true;
    }
    if (m_store->Prune(m_retentionDays, Now(), problem) < 0)
        GiveUp(problem.text);
    return true;
}

// Said once; the run goes on and its outputs are written as without a history.
void HistoryReporter::GiveUp(const std::string& problem) {
    m_terminal.Error(std::string("the history ") + history::kFileName +
                     " could not be written: " + problem + "; the run goes on without it");
    m_store.reset();
}

}  // namespace check
