// Where the user's settings of this program live: $XDG_CONFIG_HOME/sitequill/NAME, or
// ~/.config/sitequill/NAME, one small file a setting (history, limits, window).
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The path of the settings file `name`; "" when neither an absolute XDG_CONFIG_HOME nor an
/// absolute HOME is set. `configHome` stands for XDG_CONFIG_HOME when not empty (tests).
std::string SettingsFile(std::string_view name, const std::string& configHome = {});

/// Writes a settings file whole, through the safe replace, making its folder (and the config
/// folder above it) first. false when it could not be written.
bool WriteSettingsFile(const std::string& path, const std::string& bytes);

}  // namespace platform
