// The window's own words beside the template: the list's extra headings and menu items, and how
// a run's counts read in the title.
#pragma once

#include <string>

namespace res {

/// The heading of the list's column of results, right after Title.
inline constexpr const char* kResultHeading = "Result";
/// The context menu's item that shows why the marked row came out as it did.
inline constexpr const char* kWhyItem = "&Why?";
/// What Test One's and Test All's button reads while its run goes on: a click stops the run.
inline constexpr const char* kStopLabel = "Stop";

/// How a run came out, for the title: "Done: 42 OK, 18 not OK, 3 not downloaded", or "Stopped: "
/// and the same when it ended before its last row.
std::string RunSummary(int ok, int notOk, int notDownloaded, bool finished);

}  // namespace res
