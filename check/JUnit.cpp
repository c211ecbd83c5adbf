// The JUnit XML report of a run.
#include "check/JUnit.h"

#include <cstdio>

#include "check/Monitoring.h"
#include "check/OutputFormats.h"
#include "check/Text.h"

namespace check {

namespace {

// Closes the testsuite element; Finish writes it last, after the head and every case.
constexpr const char* kTail = "</testsuite>\n";

// Returns the value already in its double quotes, escaped by EscapeForXml with its second argument
// true, so callers can put it straight after "name=".
std::string Attr(std::string_view bytes) {
    // Appended piece by piece: GCC 12 at -O3 warns wrongly (-Wrestrict) on "literal" + string&&.
    std::string out = "\"";
    out += EscapeForXml(bytes, true);
    out += '"';
    return out;
}

// Gives three decimals with the quotes included, as an attribute value: 2.5 gives "2.500" in
// quotes.
std::string Seconds(double s) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "\"%.3f\"", s);
    return buffer;
}

// Each line is followed by a newline, the last one too, and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

/// The XML declaration and the testsuite's start tag, with the counts of the whole run.
std::string Head(const SuiteInfo& suite, const Tally& tally) {
    // Tests that were selected but never judged count as skipped: with 10 in total and 7 judged, 3
    // are skipped. Failures are NotOk plus OverLimit, and errors are the pages not downloaded.
    const int skipped = tally.total - tally.judged;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=" + Attr(suite.name) +
           " tests=\"" + std::to_string(tally.total) + "\" failures=\"" +
           std::to_string(tally.notOk + tally.overLimit) + "\" errors=\"" +
           std::to_string(tally.notDownloaded) + "\" skipped=\"" + std::to_string(skipped) +
           "\" time=" + Seconds(suite.seconds) + " timestamp=" + Attr(suite.timestamp) + ">\n";
}

// A case the run never reached: no time spent, and a skipped child in place of a failure.
std::string SkippedCase(std::string_view title, std::string_view url) {
    return "  <testcase name=" + Attr(title) + " classname=" + Attr(ClassnameOf(url)) +
           " time=\"0.000\">\n" +
           "    <skipped message=\"not run: the run ended before it\"/>\n  </testcase>\n";
}

std::string JudgedCase(const run::JudgedRow& row, const std::vector<std::string>& reasons) {
    std::string xml = "  <testcase name=" + Attr(row.test.title) +
                      " classname=" + Attr(ClassnameOf(row.test.url)) +
                      " time=" + Seconds(row.download.seconds);
    // Every case that is not Ok gets a failure element, except NotDownloaded, which switches it to
    // error.
    const char* element = "failure";
    const char* type = nullptr;
    std::string message = row.resultText;
    switch (row.status) {
        case run::Status::Ok:
            // A passing case closes at once with no child, so any reasons it was given are not
            // written.
            return xml + "/>\n";
        case run::Status::NotOk:
            type = row.verdict.outcome == Outcome::NegativeFound ? "negative text found"
                                                                 : "positive text missing";
            break;
        case run::Status::NotDownloaded:
            element = "error";
            type = "page not downloaded";
            break;
        case run::Status::OverLimit:
            // The status's word, then which limits and by how much; the type names the first.
            message = std::string(run::WordsOf(run::Status::OverLimit).printed) + ": " +
                      LimitSummary(row);
            // Only one type is named, in this order: an HTTP error first, then a certificate that
            // is not Ok, and otherwise the page's time.
            type = row.standing.httpError           ? "HTTP error status"
                   : row.standing.cert != Level::Ok ? "certificate ends soon"
                                                    : "page too slow";
            break;
    }
    // The child's text is the URL line and then each reason on its own line.
    return xml + ">\n    <" + element + " message=" + Attr(message) + " type=\"" + type + "\">" +
           EscapeForXml("URL: " + row.test.url + "\n", false) +
           EscapeForXml(Joined(reasons), false) + "</" + element + ">\n  </testcase>\n";
}

}  // namespace

// Every dot in the host from HostOf becomes an underscore, so "a.b.c" gives "a_b_c".
std::string ClassnameOf(std::string_view url) {
    std::string host = HostOf(url);
    for (char& c : host)
        if (c == '.')
            c = '_';
    return host;
}

// The target file opens first, and the cases go to a store in that file's folder. The head needs
// counts that are known only at Finish, so the cases wait there until then.
bool JUnitWriter::Open(const std::filesystem::path& target, std::string& error) {
    m_target = target;
    return m_file.Open(target, error) &&
           m_cases.Open(std::filesystem::path(m_file.Target()).parent_path(), error);
}

void JUnitWriter::Judged(const run::JudgedRow& row, std::string_view /*page*/) {
    // A test that passed has no failure to give reasons in.
    Add(row, row.status == run::Status::Ok ? std::vector<std::string>() : ReasonsOf(row));
}

// Cases are kept in the order they were judged, and the tally grows with each one.
void JUnitWriter::Add(const run::JudgedRow& row, const std::vector<std::string>& reasons) {
    m_tally.Add(row);
    m_cases.Write(JudgedCase(row, reasons));
}

bool JUnitWriter::Finish(const SuiteInfo& suite, const TestList& selected, std::string& error) {
    // Judged rows are taken to be the first of the selection: with 10 selected and 7 judged, rows
    // 7 to 9 are written as skipped.
    m_tally.total = static_cast<int>(selected.Size());
    for (std::size_t i = static_cast<std::size_t>(m_tally.judged); i < selected.Size(); ++i)
        m_cases.Write(SkippedCase(selected.Title(i), selected.Url(i)));
    // The head comes before the cases in the file but is written only now, once the tally is
    // final.
    m_file.Write(Head(suite, m_tally));
    m_file.Append(m_cases);
    m_file.Write(kTail);
    return m_file.Commit(error);
}

bool JUnitWriter::Finish(const RunEnd& run, std::string& error) {
    if (Finish(run.suite, run.selected, error))
        return true;
    // The path is escaped for the terminal before it goes into the message.
    error = "cannot write " + EscapeForTerminal(m_target.string()) + ": " + error;
    return false;
}

OutputFormat JUnitOutput() {
    return {
        .option = "--junit",
        .usage = "      --junit FILE     also write a JUnit XML report to FILE\n",
        .usageAfter = "--jobs",
        .dashIsStdout = false,
        .place = 2,
        .open = [](const OutputTarget& target, std::string& error) -> std::unique_ptr<Reporter> {
            auto writer = std::make_unique<JUnitWriter>();
            // When the file cannot be opened, nullptr is returned and `error` says why.
            if (!writer->Open(target.path, error))
                return nullptr;
            return writer;
        },
    };
}

}  // namespace check
