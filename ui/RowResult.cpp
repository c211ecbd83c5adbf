// The Result cell of a judged row.
#include "ui/RowResult.h"

#include "run/Reasons.h"
#include "run/Verdict.h"

namespace ui {

platform::RowResult RowResultOf(const run::JudgedRow& record) {
    return {run::KindOf(record.verdict.outcome), record.resultText, run::ReasonsForWindow(record)};
}

}  // namespace ui
