// The string table, the site name and the copyright notice.
#pragma once

#include <string>

namespace res {

/// The text of a string resource, or "" for a number that has none.
std::string LoadString(int id);

/// The name of the product's web site (the caption, the product line and the help address).
std::string SiteName();
/// The copyright notice with its year.
std::string Copyright();

}  // namespace res
