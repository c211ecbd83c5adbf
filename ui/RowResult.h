// How a judged row shows on its row of the list: the one place where a record becomes the Result
// cell's tone, text and reasons, and where a status becomes a tone.
#pragma once

#include "platform/ListCtrl.h"
#include "run/JudgedRow.h"
#include "run/Status.h"

namespace ui {

/// The tone the list shows a status in: only OK is Good, so the list's NeedsAttention is
/// run::NeedsAttention. A test over a limit is shown as not OK.
platform::RowTone ToneOf(run::Status status);

/// The row's Result cell. `limits`: what the run held it to; the reasons end with the lines of
/// each limit it is over.
platform::RowResult RowResultOf(const run::JudgedRow& record, const run::Limits& limits = {});

}  // namespace ui
