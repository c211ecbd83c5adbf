// A run's results as JSON Lines.
#include "check/JsonResults.h"

#include <charconv>

#include "check/OutputFormats.h"
#include "check/Text.h"
#include "check/TextFormats.h"
#include "run/Verdict.h"

namespace check {

namespace {

/// A JSON value, as its text.
using Json = std::string;

Json String(std::string_view bytes) {
    return JsonString(bytes);
}

Json Number(long long n) {
    return std::to_string(n);
}

Json Real(double x) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 6);
    return ec == std::errc() ? Json(buffer, end) : Json("null");
}

Json Bool(bool b) {
    return b ? "true" : "false";
}

constexpr const char* kNull = "null";

/// How a limit's state is named in "cert_state", "time_state" and "state".
const char* LevelName(Level level) {
    switch (level) {
        case Level::Ok:
            return "ok";
        case Level::Warning:
            return "warning";
        case Level::Critical:
            return "critical";
    }
    return "unknown";
}

/// Seconds since 1970, or null where there is no such time (0: a page without a certificate).
Json Timestamp(std::int64_t seconds) {
    return seconds != 0 ? Number(seconds) : kNull;
}

/// The needed texts that a PositiveMissing verdict names, as a JSON array.
Json Missing(const run::Verdict& v) {
    std::string out = "[";
    if (v.pos1Missing)
        out += "\"POS1\"";
    if (v.pos2Missing)
        out += v.pos1Missing ? ",\"POS2\"" : "\"POS2\"";
    return out + "]";
}

/// One key of a test's object and how its value is made. The keys' order is the objects' order.
struct TestField {
    const char* key;
    Json (*value)(const run::JudgedRow& t);
};

const TestField kTestFields[] = {
    {"title", [](const run::JudgedRow& t) { return String(t.test.title); }},
    {"url", [](const run::JudgedRow& t) { return String(t.test.url); }},
    {"outcome", [](const run::JudgedRow& t) { return String(run::CodeOf(t.verdict.outcome)); }},
    {"result", [](const run::JudgedRow& t) { return String(t.resultText); }},
    {"http_status",
     [](const run::JudgedRow& t) {
         return t.download.status > 0 ? Number(t.download.status) : kNull;
     }},
    {"final_url",
     [](const run::JudgedRow& t) {
         // A page that never got a response has no URL after redirects, only the one asked for.
         const engine::DownloadInfo& d = t.download;
         const bool none = !d.opened && d.status == 0 && d.finalUrl == t.test.url;
         return none || d.finalUrl.empty() ? Json(kNull) : String(d.finalUrl);
     }},
    {"bytes",
     [](const run::JudgedRow& t) { return Number(static_cast<long long>(t.download.received)); }},
    {"announced_bytes",
     [](const run::JudgedRow& t) {
         return t.download.announcedLength >= 0 ? Number(t.download.announcedLength) : kNull;
     }},
    {"seconds", [](const run::JudgedRow& t) { return Real(t.download.seconds); }},
    {"curl_error",
     [](const run::JudgedRow& t) {
         return t.download.error != 0 ? Number(t.download.error) : kNull;
     }},
    {"curl_error_text",
     [](const run::JudgedRow& t) {
         return t.download.error != 0 ? String(t.download.errorText) : kNull;
     }},
    {"found",
     [](const run::JudgedRow& t) {
         const run::TestText found = t.verdict.found;
         return found != run::TestText::None ? String(run::NameOf(found)) : kNull;
     }},
    {"found_at",
     [](const run::JudgedRow& t) {
         return t.verdict.found != run::TestText::None
                    ? Number(static_cast<long long>(t.verdict.foundAt))
                    : kNull;
     }},
    {"missing", [](const run::JudgedRow& t) { return Missing(t.verdict); }},
    {"retried", [](const run::JudgedRow& t) { return Bool(t.download.retried); }},
    // From the folder's history: since when the test has had its present status (seconds since
    // 1970), and its outcome before that; null without a history or before any other outcome.
    {"since", [](const run::JudgedRow& t) { return t.past ? Real(t.past->since) : Json(kNull); }},
    {"previous_outcome",
     [](const run::JudgedRow& t) {
         return t.past && !t.past->previousOutcome.empty() ? String(t.past->previousOutcome)
                                                           : Json(kNull);
     }},
    // What changed on the page since it last passed, as unified diff lines; null when nothing
    // is known of it.
    {"page_change",
     [](const run::JudgedRow& t) {
         if (!t.past || t.past->pageChange.empty())
             return Json(kNull);
         Json out = "[";
         for (const std::string& line : t.past->pageChange) {
             if (out.size() > 1)
                 out += ',';
             out += String(line);
         }
         out += ']';
         return out;
     }},
    {"tls_cert_not_after",
     [](const run::JudgedRow& t) { return Timestamp(t.download.certNotAfter); }},
    {"tls_chain_not_after",
     [](const run::JudgedRow& t) { return Timestamp(t.download.chainNotAfter); }},
    {"tls_cert_days_left",
     [](const run::JudgedRow& t) {
         return t.download.chainNotAfter != 0 ? Number(t.standing.certDaysLeft) : kNull;
     }},
    {"http_error", [](const run::JudgedRow& t) { return Bool(t.standing.httpError); }},
    {"cert_state", [](const run::JudgedRow& t) { return String(LevelName(t.standing.cert)); }},
    {"time_state", [](const run::JudgedRow& t) { return String(LevelName(t.standing.time)); }},
    {"state", [](const run::JudgedRow& t) { return String(LevelName(WorstOf(t))); }},
};

/// One key of the summary object and how its value is made.
struct SummaryField {
    const char* key;
    Json (*value)(const RunReport& r);
};

/// The summary's keys before the count of each status (under its word), and after them.
const SummaryField kSummaryHead[] = {
    {"tests", [](const RunReport& r) { return Number(r.tally.total); }},
    {"judged", [](const RunReport& r) { return Number(r.tally.judged); }},
};

const SummaryField kSummaryTail[] = {
    {"not_run", [](const RunReport& r) { return Number(r.tally.total - r.tally.judged); }},
    {"seconds", [](const RunReport& r) { return Real(r.seconds); }},
    {"finished", [](const RunReport& r) { return Number(static_cast<long long>(r.finished)); }},
    {"shard", [](const RunReport& r) { return r.shard.empty() ? Json(kNull) : String(r.shard); }},
    {"stopped", [](const RunReport& r) { return Bool(r.stopped); }},
};

/// ",\"key\":value" for each field, in order.
template <typename Field, std::size_t N, typename From>
std::string Members(const Field (&fields)[N], const From& from) {
    std::string out;
    for (const Field& field : fields) {
        out += ",\"";
        out += field.key;
        out += "\":";
        out += field.value(from);
    }
    return out;
}

std::string Object(const char* type, const std::string& members) {
    std::string out = "{\"type\":\"";
    out += type;
    out += '"';
    return out + members + "}\n";
}

}  // namespace

std::string JsonTestLine(const run::JudgedRow& row) {
    return Object("test", Members(kTestFields, row));
}

std::string JsonSummaryLine(const RunReport& run) {
    std::string members = Members(kSummaryHead, run);
    for (const run::StatusWords& words : run::kStatusWords)
        members += std::string(",\"") + words.machine + "\":" + Number(run.tally.Of(words.status));
    return Object("summary", members + Members(kSummaryTail, run));
}

bool JsonWriter::Open(const std::string& name, const std::filesystem::path& path,
                      std::string& error) {
    m_stdout = name == "-";
    m_path = path;
    return m_stdout || m_file.Open(path, error);
}

void JsonWriter::Write(const std::string& line) {
    if (!m_stdout)
        m_file.Write(line);
    else if (!m_stdoutFailed)
        m_stdoutFailed = !WriteStdout(line);
}

void JsonWriter::Judged(const run::JudgedRow& row, std::string_view /*page*/) {
    Write(JsonTestLine(row));
}

bool JsonWriter::Finish(const RunReport& run, std::string& error) {
    Write(JsonSummaryLine(run));
    if (!m_stdout)
        return m_file.Commit(error);
    if (m_stdoutFailed)
        error = "standard output could not be written";
    return !m_stdoutFailed;
}

bool JsonWriter::Finish(const RunEnd& run, std::string& error) {
    if (Finish(run.report, error))
        return true;
    error = m_stdout ? std::string()
                     : "cannot write " + EscapeForTerminal(m_path.string()) + ": " + error;
    return false;
}

OutputFormat JsonOutput() {
    return {
        .option = "--json",
        .usage =
            "      --json FILE      also write the results as JSON Lines to FILE (-: standard\n"
            "                       output, instead of the per-test lines and the summary)\n",
        .usageAfter = "--prometheus",
        .dashIsStdout = true,
        .place = 3,
        .open = [](const OutputTarget& target, std::string& error) -> std::unique_ptr<Reporter> {
            auto writer = std::make_unique<JsonWriter>();
            if (!writer->Open(target.name, target.path, error))
                return nullptr;
            return writer;
        },
    };
}

}  // namespace check
