// How a judged row shows on its row of the list: the one place where a record becomes the Result
// cell's tone, text and reasons, and where a status becomes a tone.
#pragma once

#include "platform/ListCtrl.h"
#include "run/JudgedRow.h"

namespace ui {

/// The tone the list shows a status in: only OK is Good, so the list's NeedsAttention is
/// run::NeedsAttention. A test over a limit is shown as not OK.
platform::RowTone ToneOf(run::Status status);

platform::RowResult RowResultOf(const run::JudgedRow& record);

}  // namespace ui
