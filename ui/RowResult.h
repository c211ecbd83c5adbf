// How a judged row shows on its row of the list: the one place where a record becomes the Result
// cell's kind, text and reasons.
#pragma once

#include "platform/ListCtrl.h"
#include "run/JudgedRow.h"

namespace ui {

platform::RowResult RowResultOf(const run::JudgedRow& record);

}  // namespace ui
