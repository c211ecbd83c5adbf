// Nagios and Prometheus output of sitequill-check.
#include "check/Monitoring.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "check/TextFormats.h"
#include "run/Reasons.h"

namespace check {

namespace {

constexpr std::size_t kTitleChars = 60;

std::string Fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

constexpr std::int64_t kDay = 86400;

/// A limit as the command line gave it ("" when unset): "1", "0.5".
std::string LimitText(double value) {
    if (value < 0)
        return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string DaysText(long days) {
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

std::string PerformanceData(const RunReport& run, const std::vector<JudgedTest>& judged) {
    const Tally& t = run.tally;
    std::string data = "time=" + Fixed(run.seconds, 3) + "s;;;0 tests=" + std::to_string(t.total) +
                       ";;;0 ok=" + std::to_string(t.ok) +
                       ";;;0 failed=" + std::to_string(t.failed) +
                       ";;;0 not_downloaded=" + std::to_string(t.notDownloaded) + ";;;0";
    const Limits& limits = run.limits;
    // The slowest page, against the limits for one page (the run's own time is "time").
    if (limits.TimeSet()) {
        double slowest = 0;
        for (const JudgedTest& test : judged)
            slowest = std::max(slowest, test.seconds);
        data += " page_time=" + Fixed(slowest, 3) + "s;" + LimitText(limits.timeWarnSeconds) + ";" +
                LimitText(limits.timeCritSeconds) + ";0";
    }
    // The fewest days left of any certificate; fewer than the limit is the alert ("14:").
    bool https = false;
    long fewest = 0;
    for (const JudgedTest& test : judged)
        if (test.chainNotAfter != 0) {
            fewest = https ? std::min(fewest, test.certDaysLeft) : test.certDaysLeft;
            https = true;
        }
    if (limits.CertSet() && https) {
        const auto range = [](int days) { return days < 0 ? "" : std::to_string(days) + ":"; };
        data += " cert_days=" + std::to_string(fewest) + ";" + range(limits.certWarnDays) + ";" +
                range(limits.certCritDays);
    }
    return data;
}

Level Higher(Level level, double value, double warn, double crit) {
    if (crit >= 0 && value > crit)
        return Level::Critical;
    if (warn >= 0 && value > warn)
        return std::max(level, Level::Warning);
    return level;
}

}  // namespace

void Assess(JudgedTest& test, const Limits& limits, std::time_t now) {
    test.httpError = limits.failOnHttpError && test.httpStatus >= 400;
    if (test.chainNotAfter != 0) {
        const std::int64_t left = test.chainNotAfter - static_cast<std::int64_t>(now);
        // Whole days, rounded down (an ended certificate has a negative count).
        test.certDaysLeft =
            static_cast<long>(left >= 0 ? left / kDay : -((-left + kDay - 1) / kDay));
        // "Ends within DAYS days": less than that much time left.
        test.cert = Level::Ok;
        if (limits.certCritDays >= 0 && left < limits.certCritDays * kDay)
            test.cert = Level::Critical;
        else if (limits.certWarnDays >= 0 && left < limits.certWarnDays * kDay)
            test.cert = Level::Warning;
    }
    test.time = Higher(Level::Ok, test.seconds, limits.timeWarnSeconds, limits.timeCritSeconds);
}

std::vector<std::string> LimitLines(const JudgedTest& test, const Limits& limits) {
    std::vector<std::string> lines;
    if (test.httpError)
        lines.push_back("answered HTTP " + std::to_string(test.httpStatus) +
                        ": --fail-on-http-error fails a status of 400 or above");
    if (test.cert != Level::Ok) {
        const bool critical = test.cert == Level::Critical;
        const bool chain = test.chainNotAfter < test.certNotAfter;
        lines.push_back(
            std::string(critical ? "CRITICAL: " : "WARNING: ") +
            (chain ? "a certificate of the server's chain" : "the server's certificate") +
            " ends in " + DaysText(test.certDaysLeft) + ", " + run::UtcText(test.chainNotAfter) +
            " (" +
            (critical ? "--cert-crit " + std::to_string(limits.certCritDays)
                      : "--cert-warn " + std::to_string(limits.certWarnDays)) +
            ")");
    }
    if (test.time != Level::Ok) {
        const bool critical = test.time == Level::Critical;
        lines.push_back(std::string(critical ? "CRITICAL: " : "WARNING: ") + "the page took " +
                        Fixed(test.seconds, 3) + " s (" +
                        (critical ? "--time-crit " + LimitText(limits.timeCritSeconds)
                                  : "--time-warn " + LimitText(limits.timeWarnSeconds)) +
                        ")");
    }
    return lines;
}

std::string LimitSummary(const JudgedTest& test) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (test.httpError)
        add("answered HTTP " + std::to_string(test.httpStatus));
    if (test.cert != Level::Ok)
        add("certificate ends in " + DaysText(test.certDaysLeft));
    if (test.time != Level::Ok)
        add("took " + Fixed(test.seconds, 2) + " s");
    return text;
}

std::string NagiosLine(const RunReport& run, const std::vector<JudgedTest>& judged, int& status) {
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
        Level worst = Level::Warning;
        for (const JudgedTest& test : judged)
            worst = std::max(worst, test.Worst());
        if (t.failed > 0 || t.notDownloaded > 0)
            worst = Level::Critical;
        status = worst == Level::Critical ? kNagiosCritical : kNagiosWarning;
        text = std::string(worst == Level::Critical ? "CRITICAL" : "WARNING") + " - " + shard +
               std::to_string(t.total - t.ok) + " of " + std::to_string(t.total) + " not OK: ";
        std::size_t named = 0;
        std::size_t notOk = 0;
        for (const JudgedTest& test : judged) {
            if (test.Worst() == Level::Ok)
                continue;
            if (++notOk > kNagiosTitlesShown)
                continue;
            text += (named++ > 0 ? ", " : "") + NagiosText(test.title, kTitleChars);
            if (const std::string why = LimitSummary(test); !why.empty())
                text += " (" + NagiosText(why, kTitleChars) + ")";
        }
        if (notOk > kNagiosTitlesShown)
            text += " and " + std::to_string(notOk - kNagiosTitlesShown) + " more";
    }
    return "SITEQUILL " + text + " | " + PerformanceData(run, judged) + "\n";
}

std::string NagiosUnknownLine(const std::string& why) {
    return "SITEQUILL UNKNOWN - " + NagiosText(why, 400) + "\n";
}

std::string PrometheusText(const RunReport& run, const std::vector<JudgedTest>& judged) {
    const std::string shardLabel =
        run.shard.empty() ? "" : ",shard=\"" + PrometheusLabelValue(run.shard) + "\"";
    // Each test's labels; a test whose title and URL came before gets a "repeat" label, so that
    // no two series have the same labels.
    std::map<std::pair<std::string, std::string>, int> seen;
    std::vector<std::string> labels;
    for (const JudgedTest& test : judged) {
        const int n = ++seen[{test.title, test.url}];
        labels.push_back("{title=\"" + PrometheusLabelValue(test.title) + "\",url=\"" +
                         PrometheusLabelValue(test.url) + "\"" + shardLabel +
                         (n > 1 ? ",repeat=\"" + std::to_string(n) + "\"" : "") + "}");
    }

    std::string out;
    const auto family = [&](const char* name, const char* help, auto value) {
        out += "# HELP " + std::string(name) + " " + help + "\n";
        out += "# TYPE " + std::string(name) + " gauge\n";
        for (std::size_t i = 0; i < judged.size(); ++i)
            out += name + labels[i] + " " + value(judged[i]) + "\n";
    };
    family("sitequill_test_success", "1 when the page passed its check, 0 when it did not.",
           [](const JudgedTest& t) { return std::string(t.Failed() ? "0" : "1"); });
    family("sitequill_test_duration_seconds", "Time the page took to download.",
           [](const JudgedTest& t) { return Fixed(t.seconds, 6); });
    family("sitequill_test_http_status",
           "HTTP status of the page's final response (0: no response).",
           [](const JudgedTest& t) { return std::to_string(t.httpStatus); });
    family("sitequill_test_bytes", "Bytes of the page received (decoded).",
           [](const JudgedTest& t) { return std::to_string(t.bytes); });
    // Only the tests whose page came over HTTPS have a certificate.
    const char* expiry = "sitequill_test_tls_cert_expiry_timestamp_seconds";
    out += "# HELP " + std::string(expiry) +
           " When the earliest of the certificates the page's server sent ends, in seconds since "
           "1970.\n";
    out += "# TYPE " + std::string(expiry) + " gauge\n";
    for (std::size_t i = 0; i < judged.size(); ++i)
        if (judged[i].chainNotAfter != 0)
            out += expiry + labels[i] + " " + std::to_string(judged[i].chainNotAfter) + "\n";

    const std::string runLabels = run.shard.empty() ? "" : "{shard=\"" + run.shard + "\"}";
    const auto gauge = [&](const char* name, const char* help, const std::string& value) {
        out += "# HELP " + std::string(name) + " " + help + "\n";
        out += "# TYPE " + std::string(name) + " gauge\n";
        out += name + runLabels + " " + value + "\n";
    };
    gauge("sitequill_run_timestamp_seconds", "When the last run ended, in seconds since 1970.",
          std::to_string(static_cast<long long>(run.finished)));
    gauge("sitequill_run_duration_seconds", "How long the last run took.", Fixed(run.seconds, 3));
    gauge("sitequill_run_complete", "1 when the last run judged every test and wrote its files.",
          run.stopped || !run.problem.empty() ? "0" : "1");

    const Tally& t = run.tally;
    const std::string inner = run.shard.empty() ? "" : "shard=\"" + run.shard + "\",";
    out += "# HELP sitequill_run_tests Tests of the last run by result.\n";
    out += "# TYPE sitequill_run_tests gauge\n";
    const std::pair<const char*, int> counts[] = {
        {"ok", t.ok},
        {"failed", t.failed},
        {"not_downloaded", t.notDownloaded},
        {"over_limit", t.overLimit},
        {"not_run", t.total - t.judged},
    };
    for (const auto& [result, count] : counts)
        out += "sitequill_run_tests{" + inner + "result=\"" + result + "\"} " +
               std::to_string(count) + "\n";
    return out;
}

}  // namespace check
