// Opening documents and web addresses in the user's viewer or browser.
#pragma once

#include <functional>
#include <string>

namespace platform::wx {

/// Opens a document or web address; tests replace it so no viewer starts.
std::function<void(const std::string& target, int showCommand)>& ShellOpenSeam();
/// The system's handling of a document or web address (the viewer or browser).
void LaunchDefault(const std::string& target);

}  // namespace platform::wx
