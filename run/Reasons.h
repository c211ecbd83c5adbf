// Why a judged row came out as it did: the lines that explain a result other than OK, made from
// the row's record alone. The window shows them (ui/WindowReasons.h); sitequill-check prints them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/JudgedRow.h"

namespace run {

/// How bytes that come from the page, the catalogue or the network are put into a line.
using ShowBytes = std::string (*)(std::string_view bytes);

/// A time since 1970 as "2026-12-18 08:56:23 UTC".
std::string UtcText(std::int64_t seconds);

/// The reasons for the row's result, one line each; none for OK. Every byte taken from the page,
/// the test or the download goes through `show`.
std::vector<std::string> ReasonLines(const JudgedRow& row, ShowBytes show);

}  // namespace run
