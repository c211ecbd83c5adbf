// What the monitoring systems make of sitequill-check's outputs.
#include "MonitoringFormats.h"

#include <gtest/gtest.h>

#include <regex>

#include "Subprocess.h"

namespace sqtest {

/// What is wrong with a plugin's output under the Nagios plugin guidelines, given its exit
/// status; "" when nothing is. One line: "SITEQUILL STATUS - text", then optionally " | " and
/// performance data, space-separated 'label'=value[UOM];[warn];[crit];[min];[max].
std::string PluginFormatProblem(const std::string& out, int status) {
    static const char* const kStatus[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    if (status < 0 || status > 3)
        return "exit status " + std::to_string(status) + " is not 0 to 3";
    if (out.empty() || out.back() != '\n' || out.find_first_of("\r\n") != out.size() - 1)
        return "not exactly one line";
    const std::string line = out.substr(0, out.size() - 1);
    const std::string head = std::string("SITEQUILL ") + kStatus[status] + " - ";
    if (!line.starts_with(head))
        return "does not begin with '" + head + "'";
    const auto bar = line.find('|');
    if (bar == std::string::npos)
        return status == 3 ? "" : "no performance data";
    if (line.find('|', bar + 1) != std::string::npos)
        return "more than one '|'";
    if (bar == 0 || line[bar - 1] != ' ')
        return "no space before '|'";
    // Thresholds are ranges: "10", "10:", "~:10", "10:20", "@10:20".
    static const std::regex datum(
        R"(('[^'=]+'|[^' =]+)=-?[0-9]+(\.[0-9]+)?(us|ms|s|%|B|KB|MB|TB|c)?)"
        R"((;(@?((-?[0-9.]+|~):)?(-?[0-9.]+)?)?){0,2}(;(-?[0-9.]+)?){0,2})");
    std::string data = line.substr(bar + 1);
    if (!data.starts_with(' ') || data.size() < 2)
        return "no performance data after '|'";
    data.erase(0, 1);
    std::size_t start = 0;
    while (start <= data.size()) {
        const auto end = data.find(' ', start);
        const std::string token = data.substr(start, end - start);
        if (!std::regex_match(token, datum))
            return "bad performance datum '" + token + "'";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

/// The samples of a Prometheus text file as the Prometheus client library's parser reads them,
/// one "name {labels} value" line each, labels sorted; the parser's error when it refuses the
/// file, or when two samples have one name and the same labels.
std::string ParsedByPrometheus(const std::filesystem::path& file) {
    const ProcessResult r =
        RunProcess({"/usr/bin/python3", "-c",
                    "import sys\n"
                    "from prometheus_client.parser import text_string_to_metric_families\n"
                    "text = open(sys.argv[1], encoding='utf-8', errors='strict').read()\n"
                    "seen = set()\n"
                    "for family in text_string_to_metric_families(text):\n"
                    "    assert family.type == 'gauge', family.name\n"
                    "    for s in family.samples:\n"
                    "        key = (s.name, tuple(sorted(s.labels.items())))\n"
                    "        assert key not in seen, key\n"
                    "        seen.add(key)\n"
                    "        print(s.name, sorted(s.labels.items()), s.value)\n",
                    file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

}  // namespace sqtest
