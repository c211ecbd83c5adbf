// The result lines of tester.log and report.htm split into their fields.
#include "tests/support/ResultLines.h"

#include <regex>

namespace sqtest {

std::vector<ResultLine> ResultLines(const std::string& text) {
    // A line break, a stamp such as "07 Mar 2006 09:05:03", the URL, the result up to the next
    // line break or "<br>".
    static const std::regex line(
        R"(\r\n(\d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d) (\S*) ((?:(?!<br>)[^\r])*))");
    std::vector<ResultLine> lines;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it)
        lines.push_back({(*it)[1].str(), (*it)[2].str(), (*it)[3].str()});
    return lines;
}

std::vector<std::string> ResultTexts(const std::string& text) {
    std::vector<std::string> results;
    for (ResultLine& l : ResultLines(text))
        results.push_back(std::move(l.result));
    return results;
}

}  // namespace sqtest
