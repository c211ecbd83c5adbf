// Where the help page lies: the page that ships with the program, or the product's web site.
#pragma once

#include <string>

#include "res/Strings.h"

namespace res {

/// The help page that ships with the program: <executable's folder>/../share/sitequill/help/
/// index.html when installed, else the copy in the source tree.
std::string HelpPagePath();

/// What the Help button opens: "http://<site>/help.htm" when the product has a web site, else
/// the help page that ships with the program.
std::string HelpAddress(const std::string& site = SiteName());

}  // namespace res
