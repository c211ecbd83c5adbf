// The result lines of tester.log and report.htm split into their fields, so that a test checks
// a line's result rather than searching a whole file for a text that a port, a time stamp or a
// path can also hold.
#pragma once

#include <string>
#include <vector>

namespace sqtest {

/// One result line: "\r\n", the time stamp, " ", the URL, " ", the result text (and "<br>" in the
/// report, which is not part of the result).
struct ResultLine {
    std::string stamp;
    std::string url;
    std::string result;
};

/// The result lines of a log or of a report's result lines, in order. The URL is taken to hold no
/// space (the tests' URLs do not). Text before the first line break (a report's header) and a
/// piece that is no result line (a footer) give no line.
std::vector<ResultLine> ResultLines(const std::string& text);

/// The result texts of ResultLines, in order.
std::vector<std::string> ResultTexts(const std::string& text);

}  // namespace sqtest
