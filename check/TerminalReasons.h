// The reasons for a judged test as sitequill-check prints them on a terminal (and JUnit carries
// them), each a function of the judged row, and the host a URL names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/JudgedRow.h"
#include "run/Verdict.h"

namespace check {

using Outcome = run::Outcome;

/// The reasons for the row's result, as lines ready for a terminal: every byte from the page,
/// the catalogue or the network is escaped. None for OK.
std::vector<std::string> ReasonLines(const run::JudgedRow& row);
/// ReasonLines, then the limits the row is over, named by the command's options: the reasons of
/// the result itself, as the history keeps them.
std::vector<std::string> ResultReasons(const run::JudgedRow& row);
/// What the history adds (row.past): since when it fails when it was OK before, what changed on
/// its page since it last passed, whether its result keeps changing. None without a history.
std::vector<std::string> PastLines(const run::JudgedRow& row);
/// Every reason the command gives for the row: ResultReasons, then PastLines.
std::vector<std::string> ReasonsOf(const run::JudgedRow& row);

/// The host named by a URL ("" when it names none), without port, user or brackets.
std::string HostOf(std::string_view url);

}  // namespace check
