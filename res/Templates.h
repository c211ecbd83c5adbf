// Dialog templates 100 (About box) and 102 (main window) as data, in dialog units.
#pragma once

#include <string>

#include "platform/DialogTemplate.h"
#include "res/Strings.h"

namespace res {

/// The template with that number (IDD_ABOUTBOX or IDD_SITEQUILL_DIALOG), or nullptr.
const platform::DialogTemplate* FindTemplate(int id);

/// The text along the bottom of the main window: the site (or the program's name when there is
/// none), version and rights notice.
std::string ProductLine(const std::string& site = SiteName());
/// The caption of the main window: "Sitequill", or "Sitequill from <site>".
std::string MainCaption(const std::string& site = SiteName());

}  // namespace res
