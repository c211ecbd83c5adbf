// What sitequill-check prints on stdout and stderr.
#include "check/Terminal.h"

#include <cstdio>

#include "check/OutputFile.h"
#include "check/Text.h"

namespace check {

void Tally::Add(Outcome outcome) {
    ++judged;
    switch (outcome) {
        case Outcome::Ok:
            ++ok;
            break;
        case Outcome::NotDownloaded:
            ++notDownloaded;
            break;
        case Outcome::NegativeFound:
        case Outcome::PositiveMissing:
            ++failed;
            break;
    }
}

void Terminal::Judged(const JudgedTest& test) {
    if (m_quiet)
        return;
    ClearProgress();
    std::string text = EscapeForTerminal(test.resultText) + "  " + EscapeForTerminal(test.title) +
                       "  " + EscapeForTerminal(test.url) + "\n";
    for (const std::string& line : test.reason)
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
    char rest[160];
    std::snprintf(rest, sizeof rest, "%d OK, %d failed, %d not downloaded, %.2f s\n", tally.ok,
                  tally.failed, tally.notDownloaded, seconds);
    WriteStdout(scope + counts + rest);
}

}  // namespace check
