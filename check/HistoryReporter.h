// sitequill-check's run written into the folder's history (sitequill-history.sqlite) through a
// history::Recorder: the run, each judged test as it is judged, the counts at the end, and
// results past the retention pruned. Each judged row is given what the history knows of its test
// (row.past) before the other outputs are handed it. A history that cannot be written is said
// once and never fails the check.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "check/Reporter.h"

namespace history {
class Recorder;
}

namespace check {

class Terminal;

class HistoryReporter final : public Reporter {
public:
    /// The history of the working folder. `retentionDays`: results older than this are pruned
    /// when the run ends. When it cannot be opened, says so on `terminal` and returns nullptr:
    /// the run goes on without it.
    static std::unique_ptr<HistoryReporter> Open(const std::string& shard, int retentionDays,
                                                 Terminal& terminal);
    ~HistoryReporter() override;

    /// Records the row with its `page` ("" when not downloaded), then gives it what the history
    /// knows of its test (row.past), with what changed on its page since it last passed.
    void Annotate(run::JudgedRow& row, std::string_view page) override;
    void Judged(const run::JudgedRow& /*row*/, std::string_view /*page*/) override {}
    bool Finish(const RunEnd& run, std::string& error) override;
    const char* What() const override { return "the history"; }

private:
    HistoryReporter(std::unique_ptr<history::Recorder> recorder, int retentionDays,
                    Terminal& terminal);
    void Say(const std::string& problem);

    std::unique_ptr<history::Recorder> m_recorder;
    int m_retentionDays;
    Terminal& m_terminal;
};

struct OutputFormat;
/// The history's row in the outputs' table: there unless --no-history, after the terminal.
OutputFormat HistoryOutput();

}  // namespace check
