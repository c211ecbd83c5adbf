// Nagios and Prometheus output of sitequill-check.
#include "check/Monitoring.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "check/TextFormats.h"

namespace check {

namespace {

constexpr std::size_t kTitleChars = 60;

std::string Fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string PerformanceData(const RunReport& run) {
    const Tally& t = run.tally;
    return "time=" + Fixed(run.seconds, 3) + "s;;;0 tests=" + std::to_string(t.total) +
           ";;;0 ok=" + std::to_string(t.ok) + ";;;0 failed=" + std::to_string(t.failed) +
           ";;;0 not_downloaded=" + std::to_string(t.notDownloaded) + ";;;0";
}

}  // namespace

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
        status = kNagiosCritical;
        text = "CRITICAL - " + shard + std::to_string(t.total - t.ok) + " of " +
               std::to_string(t.total) + " not OK: ";
        std::size_t named = 0;
        std::size_t notOk = 0;
        for (const JudgedTest& test : judged) {
            if (test.outcome == Outcome::Ok)
                continue;
            if (++notOk > kNagiosTitlesShown)
                continue;
            text += (named++ > 0 ? ", " : "") + NagiosText(test.title, kTitleChars);
        }
        if (notOk > kNagiosTitlesShown)
            text += " and " + std::to_string(notOk - kNagiosTitlesShown) + " more";
    }
    return "SITEQUILL " + text + " | " + PerformanceData(run) + "\n";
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
           [](const JudgedTest& t) { return std::string(t.outcome == Outcome::Ok ? "1" : "0"); });
    family("sitequill_test_duration_seconds", "Time the page took to download.",
           [](const JudgedTest& t) { return Fixed(t.seconds, 6); });
    family("sitequill_test_http_status",
           "HTTP status of the page's final response (0: no response).",
           [](const JudgedTest& t) { return std::to_string(t.httpStatus); });
    family("sitequill_test_bytes", "Bytes of the page received (decoded).",
           [](const JudgedTest& t) { return std::to_string(t.bytes); });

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
        {"not_run", t.total - t.judged},
    };
    for (const auto& [result, count] : counts)
        out += "sitequill_run_tests{" + inner + "result=\"" + result + "\"} " +
               std::to_string(count) + "\n";
    return out;
}

}  // namespace check
