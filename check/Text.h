// Bytes from catalogues and pages made safe to show: on a terminal, and inside XML.
#pragma once

#include <string>
#include <string_view>

namespace check {

/// `s` for a terminal: control characters (C0, DEL, C1), bytes that are not valid UTF-8 and the
/// backslash are written as escapes (\n, \r, \t, \\, \xNN for each byte); everything else stays.
std::string EscapeForTerminal(std::string_view s);

/// `s` as XML character data (`attribute`: as a double-quoted attribute value). Markup
/// characters become references; characters that XML 1.0 cannot carry at all (most controls,
/// NUL included, U+FFFE, U+FFFF) and bytes that are not valid UTF-8 become U+FFFD.
std::string EscapeForXml(std::string_view s, bool attribute);

}  // namespace check
