// The one face of every output of sitequill-check (the terminal, JUnit, JSON, Nagios,
// Prometheus): each judged test in, as it is judged; the run's summary in at the end; whether
// the output could be written out.
#pragma once

#include <string>

namespace check {

struct JudgedTest;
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

class Reporter {
public:
    virtual ~Reporter() = default;
    /// One judged test, in list order. Nothing of it (nor of its row) is to be kept beyond what
    /// the summary needs.
    virtual void Judged(const JudgedTest& test) = 0;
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
