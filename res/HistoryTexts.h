// The window's words for the history of runs: the Since column, an earlier result's note, the
// History view, and what is said when the history cannot be written.
#pragma once

#include <ctime>
#include <string>

namespace res {

/// The heading of the column that says how long each row has had its present result.
inline constexpr const char* kSinceHeading = "Since";
/// How long, in the largest unit that fits: "40 s", "5 min", "3 h", "2 d"; "—" when not known.
std::string SinceText(double seconds);

/// The first line of an earlier result's reasons: "Earlier result, judged 07 Mar 2006 09:05:03".
std::string EarlierResultNote(std::time_t judged);

/// The context menu's item for the marked row's History view, with its key.
inline constexpr const char* kHistoryItem = "&History...\tCtrl+H";
/// The context menu's check item that keeps a history of runs (or not) from the next run on.
inline constexpr const char* kKeepHistoryItem = "&Keep History";
/// The setting could not be written; it holds until the window closes. `path`: the setting file.
std::string KeepHistoryNotSaved(const std::string& path);
/// The History view's axes, and what it says of a test with no recorded run.
inline constexpr const char* kHistoryTimeAxis = "Time (s)";
inline constexpr const char* kHistoryRunsAxis = "Runs, oldest to newest";
inline constexpr const char* kHistoryNone = "No run of this test is in the history.";

/// A past result's status in words: "OK", "not OK", "not downloaded".
const char* HistoryStatusWord(bool ok, bool downloaded);

/// A row's reasons after a run, from what the history knows of its test: since when it fails,
/// "failing since 07 Mar 2006 09:05:03 (2 runs); OK before".
std::string FailingSince(std::time_t since, int runs);
/// The line before what changed on the page since the test last passed.
inline constexpr const char* kChangedSinceLastPass = "changed on the page since it last passed:";
/// One line of that change (a unified diff's line), indented, a removed line led by
/// kRemovedLead and an added one by kAddedLead, so that a reader hears which it is.
std::string ChangedLine(const std::string& line);
inline constexpr const char* kRemovedLead = "  - removed: ";
inline constexpr const char* kAddedLead = "  + added: ";
/// "flaky: its result changed 5 times in its last 10 runs".
std::string FlakyNote(int changes, int runs);

/// The history could not be written or read; the run went on. `why`: the store's words.
std::string HistoryProblem(const std::string& why);

}  // namespace res
