// What sitequill-check prints on stdout and stderr.
#include "check/Terminal.h"

#include <cstdio>

#include "check/Monitoring.h"
#include "check/Options.h"
#include "check/OutputFile.h"
#include "check/OutputFormats.h"
#include "check/Text.h"

namespace check {

void Terminal::Judged(const run::JudgedRow& row) {
    if (m_quiet)
        return;
    ClearProgress();
    // A test over a limit says so as its result, whichever limit it is (its reasons say which);
    // the log keeps the page's own result.
    const run::Status status = row.status;
    const std::string result = status == run::Status::OverLimit ? run::WordsOf(status).printed
                                                                : EscapeForTerminal(row.resultText);
    std::string text = result + "  " + EscapeForTerminal(row.test.title) + "  " +
                       EscapeForTerminal(row.test.url) + "\n";
    for (const std::string& line : ReasonsOf(row))
        text += "    " + line + "\n";
    WriteStdout(text);
}

void Terminal::Progress(int judged, int total, double elapsedSeconds, bool force) {
    if (!m_progress || m_quiet || (!force && m_shown && elapsedSeconds - m_lastDrawn < 0.1))
        return;
    std::fprintf(stderr, "\r\033[K[%d/%d] %.1f s", judged, total, elapsedSeconds);
    std::fflush(stderr);
    m_shown = true;
    m_lastDrawn = elapsedSeconds;
}

void Terminal::ClearProgress() {
    if (!m_shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}

void Terminal::Error(const std::string& text) {
    ClearProgress();
    std::fprintf(stderr, "sitequill-check: %s\n", text.c_str());
    std::fflush(stderr);
}

void Terminal::Summary(const Tally& tally, double seconds, bool stopped, const std::string& scope) {
    ClearProgress();
    char counts[160];
    if (stopped)
        std::snprintf(counts, sizeof counts, "Stopped after %d of %d tests: ", tally.judged,
                      tally.total);
    else
        std::snprintf(counts, sizeof counts, "%d test%s: ", tally.total,
                      tally.total == 1 ? "" : "s");
    // Each status's count in its word, but not OK is "failed" here, as scripts that read this
    // line have always found it; a run with no test over a limit says nothing of limits.
    std::string line = scope + counts;
    const char* comma = "";
    for (const run::StatusWords& words : run::kStatusWords) {
        const int n = tally.Of(words.status);
        if (words.status == run::Status::OverLimit && n == 0)
            continue;
        line += comma + std::to_string(n) + " " +
                (words.status == run::Status::NotOk ? "failed" : words.printed);
        comma = ", ";
    }
    char secondsText[40];
    std::snprintf(secondsText, sizeof secondsText, ", %.2f s\n", seconds);
    WriteStdout(line + secondsText);
}

bool TerminalReporter::Finish(const RunEnd& run, std::string& /*error*/) {
    // A line that cannot be written is found when standard output is closed.
    const RunReport& report = run.report;
    if (m_summary)
        m_terminal.Summary(report.tally, report.seconds, report.stopped,
                           report.shard.empty() ? "" : "Shard " + report.shard + ": ");
    return true;
}

OutputFormat TerminalOutput() {
    return {
        .place = 0,
        // Each test's line and reasons as it is judged; the summary line at the end, but for
        // --nagios or a report on standard output.
        .open = [](const OutputTarget& target,
                   std::string& /*error*/) -> std::unique_ptr<Reporter> {
            const bool summary = !target.options.nagios && !ReportToStdout(target.options);
            return std::make_unique<TerminalReporter>(target.terminal, summary);
        },
    };
}

}  // namespace check
