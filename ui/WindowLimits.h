// The limits the window holds each test to besides its texts, as the user set them in
// $XDG_CONFIG_HOME/sitequill/limits. Without the file the window sets none.
#pragma once

#include <string>

#include "run/LimitReasons.h"
#include "run/Status.h"

namespace ui {

/// The setting's lines: "certificate-days=14" (a certificate ending within 14 days),
/// "max-time=5" (a page taking 5 s or more), "fail-on-http-error=yes" (a status of 400 or
/// above). Other lines, and values out of range, are left out.
/// `configHome`: where the settings live ("" for $XDG_CONFIG_HOME or ~/.config).
run::Limits ReadLimitSettings(const std::string& configHome = {});

/// How the reasons name each limit: as the setting's lines do.
inline constexpr run::LimitNames kSettingNames{"certificate-days", "certificate-days", "max-time",
                                               "max-time", "fail-on-http-error"};

}  // namespace ui
