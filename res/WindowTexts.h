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
/// Tests over a limit, when there are any, are counted after the OK ones: "9 OK, 1 over a
/// limit, ...".
std::string RunProgress(int judged, int total, int ok, int notOk, int notDownloaded,
                        long elapsedSeconds, int overLimit = 0);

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
/// ... the same item with several rows selected: their URLs, one per line.
inline constexpr const char* kCopyAllItem = "&Copy URLs\tCtrl+C";
/// Checks the selected rows in one run, in catalogue order; removes them (after one question).
inline constexpr const char* kTestSelectedItem = "&Test Selected\tCtrl+T";
inline constexpr const char* kRemoveSelectedItem = "&Remove Selected\tDelete";
inline constexpr const char* kNextFailureItem = "&Next Not OK\tF8";
inline constexpr const char* kPreviousFailureItem = "&Previous Not OK\tShift+F8";
inline constexpr const char* kOnlyNotOkItem = "Show Only Not O&K\tCtrl+Shift+N";
/// The filters beside it: the rows of one site (the host of their URL) or of one kind of result.
inline constexpr const char* kSiteMenu = "Show Sit&e";
inline constexpr const char* kAllSitesItem = "&All Sites";
inline constexpr const char* kResultMenu = "Show Res&ults";
inline constexpr const char* kAllResultsItem = "&All Results";
inline constexpr const char* kOkResultsItem = "&OK";
inline constexpr const char* kNotOkResultsItem = "&Not OK";
inline constexpr const char* kNotDownloadedResultsItem = "Not &Downloaded";
inline constexpr const char* kNotRunResultsItem = "Not &Run";
/// Writes the rows shown, with their results, to a file of comma-separated values; the file
/// chooser's title, the name it suggests, and what a write that failed says.
inline constexpr const char* kExportItem = "E&xport to CSV...";
inline constexpr const char* kExportTitle = "Export the Tests Shown";
inline constexpr const char* kExportName = "tests.csv";
inline constexpr const char* kExportFailed = "The tests shown could not be written to:";
/// During a run, after the list was scrolled away from the row being checked: back to it, and
/// the list follows the run again.
inline constexpr const char* kFollowRunItem = "Fo&llow the Run\tCtrl+G";
inline constexpr const char* kFindItem = "&Find...\tCtrl+F";
inline constexpr const char* kSortMenu = "&Sort By";
inline constexpr const char* kCatalogueOrderItem = "&Catalogue Order";

/// What Test One's and Test All's button reads while its run goes on: a click stops the run.
inline constexpr const char* kStopLabel = "Stop";

/// How a run came out, for the title: "Done: 42 OK, 18 not OK, 3 not downloaded", or "Stopped: "
/// and the same when it ended before its last row.
/// Tests over a limit are counted as in RunProgress.
std::string RunSummary(int ok, int notOk, int notDownloaded, bool finished, int overLimit = 0);

}  // namespace res
