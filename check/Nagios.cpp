// The Nagios plugin line of a run.
#include "check/Nagios.h"

#include <algorithm>

#include "check/Options.h"
#include "check/OutputFile.h"
#include "check/OutputFormats.h"
#include "check/TextFormats.h"

namespace check {

namespace {

constexpr std::size_t kTitleChars = 60;

}  // namespace

void NagiosSummary::Add(const run::JudgedRow& row) {
    m_slowest = std::max(m_slowest, row.download.seconds);
    if (row.download.chainNotAfter != 0) {
        const long days = row.standing.certDaysLeft;
        m_fewestDays = m_https ? std::min(m_fewestDays, days) : days;
        m_https = true;
    }
    m_worst = std::max(m_worst, WorstOf(row));
    if (!run::NeedsAttention(row.status) || ++m_needingAttention > kNagiosTitlesShown)
        return;
    m_named += (m_needingAttention > 1 ? ", " : "") + NagiosText(row.test.title, kTitleChars);
    if (const std::string why = LimitSummary(row); !why.empty())
        m_named += " (" + NagiosText(why, kTitleChars) + ")";
}

std::string NagiosSummary::PerformanceData(const RunReport& run) const {
    const Tally& t = run.tally;
    std::string data =
        "time=" + Fixed(run.seconds, 3) + "s;;;0 tests=" + std::to_string(t.total) + ";;;0";
    // A count per status, labelled with its word for scripts, so that they add up to tests.
    for (const run::StatusWords& words : run::kStatusWords)
        data +=
            std::string(" ") + words.machine + "=" + std::to_string(t.Of(words.status)) + ";;;0";
    const Limits& limits = run.limits;
    // The slowest page, against the limits for one page (the run's own time is "time").
    if (limits.TimeSet())
        data += " page_time=" + Fixed(m_slowest, 3) + "s;" + LimitText(limits.timeWarnSeconds) +
                ";" + LimitText(limits.timeCritSeconds) + ";0";
    // The fewest days left of any certificate; fewer than the limit is the alert ("14:").
    if (limits.CertSet() && m_https) {
        const auto range = [](int days) { return days < 0 ? "" : std::to_string(days) + ":"; };
        data += " cert_days=" + std::to_string(m_fewestDays) + ";" + range(limits.certWarnDays) +
                ";" + range(limits.certCritDays);
    }
    return data;
}

std::string NagiosSummary::Line(const RunReport& run, int& status) const {
    const Tally& t = run.tally;
    const std::string shard = run.shard.empty() ? "" : "shard " + run.shard + ": ";
    std::string text;
    if (run.stopped) {
        status = kNagiosUnknown;
        text = "UNKNOWN - " + shard + "stopped after " + std::to_string(t.judged) + " of " +
               std::to_string(t.total) + " tests";
    } else if (!run.problem.empty()) {
        status = kNagiosUnknown;
        text = "UNKNOWN - " + shard + "the tests ran, but " + NagiosText(run.problem, 200);
    } else if (t.ok == t.total) {
        status = kNagiosOk;
        text =
            "OK - " + shard + std::to_string(t.ok) + " of " + std::to_string(t.total) + " tests OK";
    } else {
        // CRITICAL for a failed test or a critical limit; WARNING when only warnings remain.
        const Level worst = t.notOk > 0 || t.notDownloaded > 0 ? Level::Critical : m_worst;
        status = worst == Level::Critical ? kNagiosCritical : kNagiosWarning;
        text = std::string(worst == Level::Critical ? "CRITICAL" : "WARNING") + " - " + shard +
               std::to_string(t.NeedingAttention()) + " of " + std::to_string(t.total) +
               " not OK: " + m_named;
        if (m_needingAttention > kNagiosTitlesShown)
            text += " and " + std::to_string(m_needingAttention - kNagiosTitlesShown) + " more";
    }
    return "SITEQUILL " + text + " | " + PerformanceData(run) + "\n";
}

std::string NagiosUnknownLine(const std::string& why) {
    return "SITEQUILL UNKNOWN - " + NagiosText(why, 400) + "\n";
}

bool NagiosReporter::Finish(const RunEnd& run, std::string& /*error*/) {
    // A line that cannot be written is found when standard output is closed.
    WriteStdout(m_summary.Line(run.report, m_status));
    return true;
}

int NagiosReporter::ExitStatus(int status) const {
    return status == kCouldNotRun ? kNagiosUnknown : m_status;
}

OutputFormat NagiosOutput() {
    return {
        .place = 5,
        .open = [](const OutputTarget& target,
                   std::string& /*error*/) -> std::unique_ptr<Reporter> {
            if (!target.options.nagios)
                return nullptr;
            return std::make_unique<NagiosReporter>();
        },
    };
}

}  // namespace check
