// The window's own words beside the template: the list's extra headings and menu items, and how
// a run's counts read in the title.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace res {

/// The heading of the list's column of results, right after Title.
inline constexpr const char* kResultHeading = "Result";
/// A run's progress while it goes on: "12 of 300 - 10 OK, 1 not OK, 1 not downloaded - 0:07".
std::string RunProgress(int judged, int total, int ok, int notOk, int notDownloaded,
                        long elapsedSeconds);

/// The headings of the result's details, after Result: the time the page took and the HTTP
/// status it answered.
inline constexpr const char* kTimeHeading = "Time";
inline constexpr const char* kStatusHeading = "Status";
/// The cells of those columns for a row's download: "0.253 s" and "200"; both empty for a page
/// not downloaded.
std::vector<std::string> DownloadDetails(bool downloaded, double seconds, long status);
/// The values those cells sort by: the time to the millisecond it shows, the status; none for
/// an empty cell.
std::vector<std::optional<double>> DownloadDetailValues(bool downloaded, double seconds,
                                                        long status);
/// The reasons of a passing row: its status and time, as a failing row's reasons give them.
std::string PassingReasons(double seconds, long status);

/// The context menu's item that shows why the marked row came out as it did.
inline constexpr const char* kWhyItem = "&Why?";
/// The context menu's items for the list; the text after a tab names the key that does the same.
inline constexpr const char* kOpenItem = "&Open Page in Browser";
inline constexpr const char* kCopyItem = "&Copy URL\tCtrl+C";
inline constexpr const char* kNextFailureItem = "&Next Not OK\tF8";
inline constexpr const char* kPreviousFailureItem = "&Previous Not OK\tShift+F8";
inline constexpr const char* kOnlyNotOkItem = "Show Only Not O&K\tCtrl+Shift+N";
inline constexpr const char* kFindItem = "&Find...\tCtrl+F";
inline constexpr const char* kSortMenu = "&Sort By";
inline constexpr const char* kCatalogueOrderItem = "&Catalogue Order";

/// What Test One's and Test All's button reads while its run goes on: a click stops the run.
inline constexpr const char* kStopLabel = "Stop";

/// How a run came out, for the title: "Done: 42 OK, 18 not OK, 3 not downloaded", or "Stopped: "
/// and the same when it ended before its last row.
std::string RunSummary(int ok, int notOk, int notDownloaded, bool finished);

}  // namespace res
