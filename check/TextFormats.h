// The catalogue and a run's results in the text formats of other programs: tab-separated values,
// JSON, the Nagios plugin line and the Prometheus text format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/TestEntry.h"

namespace check {

/// `s` when it is valid UTF-8; otherwise its bytes read as Latin-1, as the window shows such a
/// text (so no byte is lost or turned into something else).
std::string AsUtf8(std::string_view s);

/// The rows, one a line, the seven fields separated by tabs; a backslash, tab, CR or LF inside a
/// field is written \\, \t, \r, \n.
std::string CatalogueAsTsv(const std::vector<TestEntry>& rows);
/// The rows as a JSON array of objects with the seven fields ("title", "url", "pos1", "pos2",
/// "neg1", "neg2", "description").
std::string CatalogueAsJson(const std::vector<TestEntry>& rows);

/// `s` as a JSON string, quotes included.
std::string JsonString(std::string_view s);
/// `s` inside a Prometheus label value (between its quotes): \\, \" and \n escaped.
std::string PrometheusLabelValue(std::string_view s);
/// `s` in a Nagios plugin's status text: "|" (which starts the performance data) becomes "/",
/// every control character a space, and a text longer than `maxChars` characters is cut with
/// "...".
std::string NagiosText(std::string_view s, std::size_t maxChars);

}  // namespace check
