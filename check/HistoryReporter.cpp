// The history reporter: judged tests into history::Store as they come, in the store's batches.
#include "check/HistoryReporter.h"

#include <unistd.h>

#include <climits>
#include <ctime>

#include "check/Monitoring.h"
#include "check/Terminal.h"
#include "history/HistoryStore.h"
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

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return "ok";
        case Outcome::NegativeFound:
            return "neg_found";
        case Outcome::PositiveMissing:
            return "pos_missing";
        case Outcome::NotDownloaded:
            return "not_downloaded";
    }
    return "not_downloaded";
}

// The test's status, in the same groups as the run's counts (Tally::Add).
history::Status StatusOf(const JudgedTest& test) {
    if (test.outcome == Outcome::NotDownloaded)
        return history::Status::NotDownloaded;
    if (test.Failed())
        return history::Status::NotOk;
    if (test.Worst() != Level::Ok)
        return history::Status::OverLimit;
    return history::Status::Ok;
}

class HistoryReporter final : public Reporter {
public:
    HistoryReporter(std::unique_ptr<history::Store> store, std::int64_t run, int retentionDays,
                    Terminal& terminal)
        : m_store(std::move(store)),
          m_run(run),
          m_retentionDays(retentionDays),
          m_terminal(terminal) {}

    void Judged(const JudgedTest& test, const run::JudgedRow& row) override {
        if (!m_store)
            return;
        history::Result r;
        r.title = test.title;
        r.url = test.url;
        r.outcome = OutcomeName(test.outcome);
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
            GiveUp(problem);
    }

    bool Finish(const RunEnd& run, std::string& /*error*/) override {
        if (!m_store)
            return true;
        const Tally& tally = run.report.tally;
        const history::RunCounts counts{tally.judged, tally.ok, tally.notOk, tally.notDownloaded,
                                        tally.overLimit};
        history::Problem problem;
        if (!m_store->EndRun(m_run, Now(), counts, problem)) {
            GiveUp(problem);
            return true;
        }
        if (m_store->Prune(m_retentionDays, Now(), problem) < 0)
            GiveUp(problem);
        return true;
    }

    const char* What() const override { return "the history"; }

private:
    // Said once; the run goes on and its outputs are written as without a history.
    void GiveUp(const history::Problem& problem) {
        m_terminal.Error(std::string("the history ") + history::kFileName +
                         " could not be written: " + problem.text + "; the run goes on without it");
        m_store.reset();
    }

    std::unique_ptr<history::Store> m_store;
    std::int64_t m_run;
    int m_retentionDays;
    Terminal& m_terminal;
};

}  // namespace

std::unique_ptr<Reporter> OpenHistory(const std::string& shard, int retentionDays,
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
    return std::make_unique<HistoryReporter>(std::move(store), run, retentionDays, terminal);
}

}  // namespace check
