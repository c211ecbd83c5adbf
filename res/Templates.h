// Dialog templates 100 (About box) and 102 (main window) as data, in dialog units.
#pragma once

#include <string>

#include "platform/DialogTemplate.h"

namespace res {

/// The template with that number (IDD_ABOUTBOX or IDD_SITEQUILL_DIALOG), or nullptr.
const platform::DialogTemplate* FindTemplate(int id);

/// The text along the bottom of the main window: site, version and rights notice.
std::string ProductLine();
/// The caption of the main window.
std::string MainCaption();

}  // namespace res
