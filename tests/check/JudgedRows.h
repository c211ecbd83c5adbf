// Judged rows made by hand for the command's outputs: the record the run would have made of a
// row, its status decided from its outcome and standing as the run decides it.
#pragma once

#include <string>
#include <utility>

#include "run/JudgedRow.h"
#include "run/Status.h"

namespace sqtest {

/// Decides the row's status again, after its outcome or standing was changed.
inline void Decide(::run::JudgedRow& row) {
    row.status = ::run::StatusOf(row.verdict.outcome, row.standing);
}

/// A row with `outcome`, held to no limit.
inline ::run::JudgedRow JudgedRow(std::string title, std::string url, ::run::Outcome outcome,
                                  std::string resultText = {}, double seconds = 0) {
    ::run::JudgedRow row;
    row.test.title = std::move(title);
    row.test.url = std::move(url);
    row.verdict.outcome = outcome;
    row.resultText = std::move(resultText);
    row.download.seconds = seconds;
    Decide(row);
    return row;
}

}  // namespace sqtest
