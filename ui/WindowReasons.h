// The reasons for a judged row's result as the window shows them.
#pragma once

#include <string>
#include <string_view>

#include "run/JudgedRow.h"

namespace ui {

/// Bytes as a text box shows them: valid UTF-8 on one line. Control characters are written out
/// in plain ASCII, as C writes them (\n, \r, \t, and \x followed by two hex digits for the
/// others and DEL), which every font shows; C1 controls and bytes that are not valid UTF-8
/// become U+FFFD. Everything else stays as it is.
std::string ShowInWindow(std::string_view bytes);

/// The reasons as the window shows them: the lines of run::ReasonLines with ShowInWindow, each
/// ended by a line feed but the last.
std::string ReasonsForWindow(const run::JudgedRow& row);

}  // namespace ui
