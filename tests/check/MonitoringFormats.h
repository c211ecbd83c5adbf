// What the monitoring systems make of sitequill-check's outputs: the Nagios plugin format's
// rules, and the Prometheus client library's parser.
#pragma once

#include <filesystem>
#include <string>

namespace sqtest {

/// What is wrong with a plugin's output under the Nagios plugin guidelines, given its exit
/// status; "" when nothing is. One line: "SITEQUILL STATUS - text", then optionally " | " and
/// performance data, space-separated 'label'=value[UOM];[warn];[crit];[min];[max].
std::string PluginFormatProblem(const std::string& out, int status);

/// The samples of a Prometheus text file as the Prometheus client library's parser reads them,
/// one "name {labels} value" line each, labels sorted; the parser's error when it refuses the
/// file, or when two samples have one name and the same labels.
std::string ParsedByPrometheus(const std::filesystem::path& file);

}  // namespace sqtest
