// What a judged test came to, and why: the lines that explain a result other than "OK".
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CSitequillDlg;

namespace check {

enum class Outcome {
    Ok,               ///< "OK"
    NegativeFound,    ///< "Error String Found:..."
    PositiveMissing,  ///< "Bad - Test String text Not Found"
    NotDownloaded,    ///< "404"
};

/// The outcome that a result text stands for.
Outcome OutcomeOf(std::string_view resultText);

/// The reason for the result of the test that the dialog has just judged, from its members (the
/// test's texts, the page judged, the last download), as lines ready for a terminal: every byte
/// from the page or the catalogue is escaped. None for "OK".
std::vector<std::string> ReasonLines(const CSitequillDlg& dlg);

/// The host named by a URL ("" when it names none), without port, user or brackets.
std::string HostOf(std::string_view url);

}  // namespace check
