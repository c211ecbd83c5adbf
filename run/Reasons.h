// Why a judged row came out as it did: the lines that explain a result other than OK, made from
// the row's record alone. The window shows them; sitequill-check prints them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/JudgedRow.h"

namespace run {

/// How bytes that come from the page, the catalogue or the network are put into a line.
using ShowBytes = std::string (*)(std::string_view bytes);

/// Bytes as a text box shows them: valid UTF-8 on one line. Control characters are written out
/// in plain ASCII, as C writes them (\n, \r, \t, and \x followed by two hex digits for the
/// others and DEL), which every font shows; C1 controls and bytes that are not valid UTF-8
/// become U+FFFD. Everything else stays as it is.
std::string ShowInWindow(std::string_view bytes);

/// A time since 1970 as "2026-12-18 08:56:23 UTC".
std::string UtcText(std::int64_t seconds);

/// The reasons for the row's result, one line each; none for OK. Every byte taken from the page,
/// the test or the download goes through `show`.
std::vector<std::string> ReasonLines(const JudgedRow& row, ShowBytes show);

/// The reasons as the window shows them: the lines of ReasonLines with ShowInWindow, each ended
/// by a line feed but the last.
std::string ReasonsForWindow(const JudgedRow& row);

}  // namespace run
