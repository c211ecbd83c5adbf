// Opening documents and web addresses in the user's viewer or browser.
#pragma once

#include <functional>
#include <string>

namespace platform::wx {

/// Opens a document or web address: LaunchDefault, unless a test has replaced it.
void ShellOpen(const std::string& target, int showCommand);
/// For tests: what ShellOpen does instead, so that no viewer starts (empty: LaunchDefault).
void SetShellOpenForTesting(std::function<void(const std::string& target, int showCommand)> open);
/// The system's handling of a document or web address (the viewer or browser, through
/// xdg-open). When nothing can show it, a message box says so and names it.
void LaunchDefault(const std::string& target);

}  // namespace platform::wx
