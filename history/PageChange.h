// What changed on a page between two of its checks, as a unified diff of its text's lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace history {

/// The page's text as lines a reader would compare: line ends made one, runs of white space
/// folded to one space, lines trimmed, empty lines dropped, and lines longer than kLongLine broken
/// after each '>' (a page sent as one line of markup still diffs line by line).
std::vector<std::string> TextLines(std::string_view page);
inline constexpr std::size_t kLongLine = 200;

/// The change from `before` to `now`: unified hunks ("@@ -a,b +c,d @@", then lines that begin
/// with "-" for removed, "+" for added, " " for unchanged), three lines of context each side.
/// The hunks that show `near` first: in a removed line when `removed` (a needed text that went),
/// in an added line otherwise (a forbidden text that came); at most `maxLines` lines in all.
/// Empty when the texts do not differ.
std::vector<std::string> PageChange(std::string_view before, std::string_view now,
                                    std::string_view near, bool removed, std::size_t maxLines = 40);

}  // namespace history
