// The string table, the site name and the copyright notice.
#pragma once

#include <string>

namespace res {

/// The text of a string resource, or "" for a number that has none.
std::string LoadString(int id);

/// The program's name as the user sees it: box captions, the task switcher.
inline constexpr const char* kAppName = "Sitequill";

/// The name of the product's web site, set by the packager (the caption, the product line and
/// the help address); "" when there is none.
std::string SiteName();
/// The copyright notice with its year.
std::string Copyright();

}  // namespace res
