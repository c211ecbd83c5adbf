// What sitequill-check asks of each of its outputs (the terminal, the history, JUnit, JSON,
// Prometheus, Nagios) besides what every output of a run is told: the run's summary at the end,
// whether the output could be written out, and what that makes the command's exit status.
#pragma once

#include <string>

#include "run/ResultSink.h"

namespace check {

struct RunReport;
class TestList;

/// sitequill-check's exit statuses (a Nagios line has its own).
inline constexpr int kAllOk = 0;
inline constexpr int kNotAllOk = 1;
inline constexpr int kCouldNotRun = 2;

/// The run as a JUnit test suite names it.
struct SuiteInfo {
    std::string name;       ///< the folder the catalogue is in
    std::string timestamp;  ///< when the run started, as YYYY-MM-DDTHH:MM:SS (local time)
    double seconds = 0;
};

/// What an output is told when the run has ended.
struct RunEnd {
    /// The counts, times and state of the run. `problem` holds what the outputs finished
    /// before this one could not write, as the Nagios line names it.
    const RunReport& report;
    const SuiteInfo& suite;
    /// The tests that were to run, in order: the first report.tally.judged of them were
    /// judged, the rest were not run.
    const TestList& selected;
};

/// An output of the command: handed each judged row as the run judges it (Judged: nothing of
/// the row or its page is to be kept beyond what the summary needs), then finished.
class Reporter : public run::IResultSink {
public:
    /// Ends the output. false when it could not be written whole, with `error` saying why (""
    /// when that has been said already).
    virtual bool Finish(const RunEnd& run, std::string& error) = 0;
    /// The output in a few words, for the Nagios line's problem ("the JUnit report").
    virtual const char* What() const = 0;
    /// The command's exit status once this output has finished, from the status the run and the
    /// outputs before it gave.
    virtual int ExitStatus(int status) const { return status; }
};

}  // namespace check
