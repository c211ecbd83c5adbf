// The Prometheus textfile of a run.
#include "check/Prometheus.h"

#include "check/OutputFormats.h"
#include "check/Text.h"
#include "check/TextFormats.h"

namespace check {

namespace {

/// A metric family with a series per judged test: its name, help, which tests have a series
/// and the series' value.
struct TestFamily {
    const char* name;
    const char* help;
    // `has` decides whether a row gets a line in this family at all. `value` is called only after
    // `has` returned true, so a family may read data that `has` checked first, such as `t.past`.
    bool (*has)(const run::JudgedRow& t);
    std::string (*value)(const run::JudgedRow& t);
};

// The `has` of the families in which every judged test has a series.
bool Every(const run::JudgedRow&) {
    return true;
}

// Entry f is tied to spool `m_families[f]` in Judged and Finish, so this order is also the order
// of the families in the file.
const TestFamily kFamilies[kTestFamilies] = {
    {"sitequill_test_success",
     "1 when the page passed its check and every limit asked for, 0 when it did not.", Every,
     [](const run::JudgedRow& t) {
         // A status that run::NeedsAttention flags gives 0; any other status gives 1.
         return std::string(run::NeedsAttention(t.status) ? "0" : "1");
     }},
    {"sitequill_test_duration_seconds", "Time the page took to download.", Every,
     [](const run::JudgedRow& t) { return Fixed(t.download.seconds, 6); }},
    {"sitequill_test_http_status", "HTTP status of the page's final response (0: no response).",
     Every, [](const run::JudgedRow& t) { return std::to_string(t.download.status); }},
    {"sitequill_test_bytes", "Bytes of the page received (decoded).", Every,
     [](const run::JudgedRow& t) { return std::to_string(t.download.received); }},
    // Only the tests whose page came over HTTPS have a certificate.
    {"sitequill_test_tls_cert_expiry_timestamp_seconds",
     "When the earliest of the certificates the page's server sent ends, in seconds since 1970.",
     [](const run::JudgedRow& t) { return t.download.chainNotAfter != 0; },
     [](const run::JudgedRow& t) { return std::to_string(t.download.chainNotAfter); }},
    // From the folder's history: only the tests that have passed once.
    {"sitequill_test_last_success_timestamp_seconds",
     "When the page last passed its check, in seconds since 1970 (from the folder's history).",
     [](const run::JudgedRow& t) { return t.past && t.past->lastOk > 0; },
     [](const run::JudgedRow& t) { return Fixed(t.past->lastOk, 3); }},
};

// Written once per family, before its series. For example, ("x", "h") gives "# HELP x h\n# TYPE x
// gauge\n".
std::string Heading(const char* name, const char* help) {
    return "# HELP " + std::string(name) + " " + help + "\n# TYPE " + name + " gauge\n";
}

// Starts with a comma so that it can follow the url label. For example, "2/4" gives
// `,shard="2/4"`, with the value escaped.
std::string ShardLabel(const std::string& shard) {
    return shard.empty() ? "" : ",shard=\"" + PrometheusLabelValue(shard) + "\"";
}

/// A test's labels; `repeat` (2 and up) tells a test whose title and URL came before from
/// them, so that no two series have the same labels.
std::string Labels(const run::JudgedRow& test, const std::string& shardLabel, int repeat) {
    return "{title=\"" + PrometheusLabelValue(test.test.title) + "\",url=\"" +
           PrometheusLabelValue(test.test.url) + "\"" + shardLabel +
           (repeat > 1 ? ",repeat=\"" + std::to_string(repeat) + "\"" : "") + "}";
}

/// The run's own families, after the tests'.
std::string RunFamilies(const RunReport& run) {
    std::string out;
    // The run's gauges carry only the shard label, in braces of their own, or no braces at all.
    const std::string runLabels = run.shard.empty() ? "" : "{shard=\"" + run.shard + "\"}";
    const auto gauge = [&](const char* name, const char* help, const std::string& value) {
        out += Heading(name, help);
        out += name + runLabels + " " + value + "\n";
    };
    gauge("sitequill_run_timestamp_seconds", "When the last run ended, in seconds since 1970.",
          std::to_string(static_cast<long long>(run.finished)));
    gauge("sitequill_run_duration_seconds", "How long the last run took.", Fixed(run.seconds, 3));
    // 0 when the run was stopped or recorded a problem.
    gauge("sitequill_run_complete", "1 when the last run judged every test and wrote its files.",
          run.stopped || !run.problem.empty() ? "0" : "1");

    const Tally& t = run.tally;
    // Ends with a comma because the result label follows inside the same braces.
    const std::string inner = run.shard.empty() ? "" : "shard=\"" + run.shard + "\",";
    out += Heading("sitequill_run_tests", "Tests of the last run by result.");
    const auto count = [&](const char* result, int n) {
        out += "sitequill_run_tests{" + inner + "result=\"" + result + "\"} " + std::to_string(n) +
               "\n";
    };
    // One series per status word, under its machine name. not_run then counts the tests that were
    // never judged: for example, 10 tests with 7 judged give not_run 3.
    for (const run::StatusWords& words : run::kStatusWords)
        count(words.machine, t.Of(words.status));
    count("not_run", t.total - t.judged);
    return out;
}

}  // namespace

// The report file is opened first, because the spools go in the folder of its resolved target,
// beside the file they are later appended to. If a spool fails, the writer is destroyed and the
// target is left as it was.
bool PrometheusWriter::Open(const std::filesystem::path& target, const TestList& selected,
                            const std::string& shard, std::string& error) {
    m_target = target;
    m_shardLabel = ShardLabel(shard);
    if (!m_file.Open(target, error))
        return false;
    const std::filesystem::path folder = std::filesystem::path(m_file.Target()).parent_path();
    for (TempFile& spool : m_families)
        if (!spool.Open(folder, error))
            return false;
    // The pairs are read strictly in order by Judged, one judged row at a time.
    m_repeats = RepeatedTests(selected);
    return true;
}

void PrometheusWriter::Judged(const run::JudgedRow& row, std::string_view /*page*/) {
    int repeat = 1;
    // For example, with m_repeats {(4, 2)}, the fifth judged row (m_judged 4) gets repeat 2 and
    // every other row gets 1.
    if (m_nextRepeat < m_repeats.size() && m_repeats[m_nextRepeat].first == m_judged)
        repeat = m_repeats[m_nextRepeat++].second;
    ++m_judged;
    const std::string labels = Labels(row, m_shardLabel, repeat);
    // Each family's line goes to that family's own spool, so all of its series end up together
    // beneath a single heading.
    for (std::size_t f = 0; f < kTestFamilies; ++f)
        if (kFamilies[f].has(row))
            m_families[f].Write(kFamilies[f].name + labels + " " + kFamilies[f].value(row) + "\n");
}

bool PrometheusWriter::Finish(const RunEnd& run, std::string& error) {
    // Append flushes the spool and copies it from the start. A failure in Write or Append is kept
    // by m_file, and Commit reports it.
    for (std::size_t f = 0; f < kTestFamilies; ++f) {
        m_file.Write(Heading(kFamilies[f].name, kFamilies[f].help));
        m_file.Append(m_families[f]);
    }
    m_file.Write(RunFamilies(run.report));
    if (m_file.Commit(error))
        return true;
    // Names the target as it was given, escaped for the terminal.
    error = "cannot write " + EscapeForTerminal(m_target.string()) + ": " + error;
    return false;
}

OutputFormat PrometheusOutput() {
    return {
        .option = "--prometheus",
        .usage =
            "      --prometheus FILE  also write the results for Prometheus's node exporter\n"
            "                       (textfile collector) to FILE, in one step\n",
        .usageAfter = "--nagios",
        .dashIsStdout = false,
        // Last, so that its file can tell whether the others were written.
        .place = 4,
        .open = [](const OutputTarget& target, std::string& error) -> std::unique_ptr<Reporter> {
            // On failure this returns nullptr with `error` set. The writer is destroyed with its
            // files, and the target is untouched.
            auto writer = std::make_unique<PrometheusWriter>();
            if (!writer->Open(target.path, target.selected, target.shard, error))
                return nullptr;
            return writer;
        },
    };
}

}  // namespace check
