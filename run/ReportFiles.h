// The log and the report as an output of a run: the header fragment appended to report.htm when
// the run begins, each judged row's result line appended to tester.log and, with "<br>", to
// report.htm, and the footer fragment when the run ends.
#pragma once

#include <optional>
#include <string>

#include "run/ResultSink.h"
#include "run/RunEvents.h"

namespace run {

/// "\n<time> <url> <result>", the line the log carries; the report's adds "<br>".
std::string ResultLine(const JudgedRow& row);

/// Appends `text` to the report, or to the log; a failure is the log notice's problem.
void AppendToReport(const std::string& text, IRunEvents& events);
void AppendToLog(const std::string& text, IRunEvents& events);

/// A fragment's whole text; nullopt when it cannot be read (a missing one is created empty).
std::optional<std::string> ReadFragment(const std::string& fileName, std::string* why = nullptr);
/// ReadFragment, with a fragment that cannot be read reported (its name and why) as nullopt.
std::optional<std::string> LoadFragmentOrSay(const std::string& fileName, IRunEvents& events);
/// LoadFragmentOrSay, with a fragment that cannot be read taken as "".
std::string LoadFragment(const std::string& fileName, IRunEvents& events);

class ReportFiles : public IResultSink {
public:
    /// Problems with the files are told to `events`; the run goes on.
    explicit ReportFiles(IRunEvents& events) : m_events(events) {}

    /// The header, when it can be read. A block of the report is framed whole or not at all:
    /// without its header, the footer is left out too.
    void Begin(std::size_t total) override;
    /// The row's result line, to the log and then to the report.
    void Judged(const JudgedRow& row, std::string_view page) override;
    /// The footer, when the header was written.
    void End(const Counts& counts, bool stopped) override;

protected:
    /// Where the lines go: the two files, unless a caller routes them through its own.
    virtual void AppendToReport(const std::string& text);
    virtual void AppendToLog(const std::string& text);

private:
    IRunEvents& m_events;
    bool m_framed = false;
};

}  // namespace run
