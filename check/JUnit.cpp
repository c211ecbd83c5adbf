// The JUnit XML report of a run.
#include "check/JUnit.h"

#include <cstdio>

#include "check/Monitoring.h"
#include "check/Text.h"

namespace check {

namespace {

std::string Attr(std::string_view bytes) {
    // Appended piece by piece: GCC 12 at -O3 warns wrongly (-Wrestrict) on "literal" + string&&.
    std::string out = "\"";
    out += EscapeForXml(bytes, true);
    out += '"';
    return out;
}

std::string Seconds(double s) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "\"%.3f\"", s);
    return buffer;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

std::string JUnitReport(const SuiteInfo& suite, const std::vector<TestEntry>& selected,
                        const std::vector<JudgedTest>& judged) {
    Tally tally;
    tally.total = static_cast<int>(selected.size());
    for (const JudgedTest& test : judged)
        tally.Add(test);
    const int skipped = tally.total - tally.judged;

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuite name=" + Attr(suite.name) + " tests=\"" + std::to_string(tally.total) +
           "\" failures=\"" + std::to_string(tally.failed + tally.overLimit) + "\" errors=\"" +
           std::to_string(tally.notDownloaded) + "\" skipped=\"" + std::to_string(skipped) +
           "\" time=" + Seconds(suite.seconds) + " timestamp=" + Attr(suite.timestamp) + ">\n";
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (i >= judged.size()) {
            xml += "  <testcase name=" + Attr(selected[i].title) +
                   " classname=" + Attr(HostOf(selected[i].url)) + " time=\"0.000\">\n" +
                   "    <skipped message=\"not run: the run ended before it\"/>\n  </testcase>\n";
            continue;
        }
        const JudgedTest& test = judged[i];
        xml += "  <testcase name=" + Attr(test.title) + " classname=" + Attr(HostOf(test.url)) +
               " time=" + Seconds(test.seconds);
        const char* element = nullptr;
        const char* type = nullptr;
        std::string message = test.resultText;
        switch (test.outcome) {
            case Outcome::Ok:
                // The page passed; what the command line asked besides may fail it.
                if (test.httpError) {
                    element = "failure";
                    type = "HTTP error status";
                } else if (test.cert != Level::Ok) {
                    element = "failure";
                    type = "certificate ends soon";
                } else if (test.time != Level::Ok) {
                    element = "failure";
                    type = "page too slow";
                }
                if (element)
                    message = LimitSummary(test);
                break;
            case Outcome::NegativeFound:
                element = "failure";
                type = "negative text found";
                break;
            case Outcome::PositiveMissing:
                element = "failure";
                type = "positive text missing";
                break;
            case Outcome::NotDownloaded:
                element = "error";
                type = "page not downloaded";
                break;
        }
        if (!element) {
            xml += "/>\n";
            continue;
        }
        xml += ">\n    <" + std::string(element) + " message=" + Attr(message) + " type=\"" + type +
               "\">" + EscapeForXml("URL: " + test.url + "\n", false) +
               EscapeForXml(Joined(test.reason), false) + "</" + element + ">\n  </testcase>\n";
    }
    xml += "</testsuite>\n";
    return xml;
}

}  // namespace check
