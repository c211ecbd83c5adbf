// The history reporter: judged rows handed to history::Recorder as they come, and what it knows
// of each test given back in the row for the outputs' reasons.
#include "check/HistoryReporter.h"

#include <ctime>

#include "check/Monitoring.h"
#include "check/Options.h"
#include "check/OutputFormats.h"
#include "check/Terminal.h"
#include "check/TerminalReasons.h"
#include "history/Recorder.h"
#include "run/HistoryStatus.h"
#include "run/JudgedRow.h"

namespace check {

namespace {

double Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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

void HistoryReporter::Annotate(run::JudgedRow& row, std::string_view page) {
    std::string reasons;
    for (const std::string& line : ResultReasons(row))
        reasons += (reasons.empty() ? "" : "\n") + line;
    row.past = run::RecordAndRecall(*m_recorder, row, std::move(reasons), page, Now());
    if (std::optional<std::string> problem = m_recorder->NewProblem())
        Say(*problem);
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

OutputFormat HistoryOutput() {
    return {
        .place = 1,
        // One that cannot be opened is said, and the run goes on without it.
        .open = [](const OutputTarget& target,
                   std::string& /*error*/) -> std::unique_ptr<Reporter> {
            if (target.options.noHistory)
                return nullptr;
            return HistoryReporter::Open(target.shard, target.options.historyDays, target.terminal);
        },
    };
}

}  // namespace check
