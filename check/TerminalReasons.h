// The reasons for a judged test as sitequill-check prints them on a terminal, and the host a URL
// names.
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

/// The host named by a URL ("" when it names none), without port, user or brackets.
std::string HostOf(std::string_view url);

}  // namespace check
