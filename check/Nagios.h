// The Nagios plugin line of a run, made as the run goes from what it needs of each test: the
// worst state, the first failing titles, the slowest page and the fewest certificate days.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "check/Monitoring.h"
#include "check/Reporter.h"

namespace check {

/// What the line needs of the judged tests, gathered one test at a time.
class NagiosSummary {
public:
    void Add(const run::JudgedRow& row);
    /// The plugin's line (ended by LF) for the run, and its exit status in `status`.
    std::string Line(const RunReport& run, int& status) const;

private:
    std::string PerformanceData(const RunReport& run) const;

    Level m_worst = Level::Warning;  ///< of the tests not OK
    std::string m_named;  ///< the first kNagiosTitlesShown of them, as the line names them
    std::size_t m_needingAttention = 0;
    double m_slowest = 0;
    bool m_https = false;  ///< a page came with a certificate
    long m_fewestDays = 0;
};

/// --nagios: the line on standard output at the end, and the plugin's exit status.
class NagiosReporter final : public Reporter {
public:
    void Judged(const run::JudgedRow& row, std::string_view /*page*/) override {
        m_summary.Add(row);
    }
    bool Finish(const RunEnd& run, std::string& error) override;
    const char* What() const override { return "the Nagios line"; }
    int ExitStatus(int status) const override;

private:
    NagiosSummary m_summary;
    int m_status = kNagiosUnknown;
};

struct OutputFormat;
/// The Nagios line's row in the outputs' table: with --nagios, last.
OutputFormat NagiosOutput();

}  // namespace check
