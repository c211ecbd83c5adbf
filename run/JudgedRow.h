// The record of one judged row: the verdict, its status against the run's limits (and those
// limits), the download's facts, what the reasons for the result need from the page, taken while
// the page was still in memory, and what the folder's history knows of the test.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/TestEntry.h"
#include "engine/DownloadRun.h"
#include "run/Status.h"
#include "run/Verdict.h"

namespace run {

/// A piece of the page, with where it was cut from.
struct Excerpt {
    std::size_t from = 0;  ///< the byte it starts at
    std::string bytes;     ///< at most kExcerptBytes of the page
    bool more = false;     ///< the page goes on after it
};

/// What the reasons say about the page. Taken only for a result other than OK.
struct PageFacts {
    static constexpr std::size_t kExcerptBytes = 80;
    /// Bytes shown before a forbidden text, so that what leads to it shows too.
    static constexpr std::size_t kLeadBytes = 30;

    std::size_t size = 0;  ///< the page's length in bytes
    /// The page's <title>, white space folded, at most kExcerptBytes; none when it has none.
    std::optional<std::string> title;
    Excerpt start;   ///< the page's first bytes
    Excerpt around;  ///< NegativeFound: from a little before the forbidden text
    /// PositiveMissing: where a missing POS1 / POS2 is on the page with other letter case.
    std::optional<Excerpt> pos1OtherCase;
    std::optional<Excerpt> pos2OtherCase;
    std::size_t scripts = 0;  ///< PositiveMissing: how many <script> elements the page has
};

/// What the folder's history knows of a judged row's test, this result included.
struct Past {
    double since = 0;  ///< when its present status began, in seconds since 1970
    int runs = 0;      ///< its results with that status, this one included
    /// Its outcome before that status (run::CodeOf's words); "" when it had none.
    std::string previousOutcome;
    bool wasOk = false;  ///< its status before was OK
    double lastOk = 0;   ///< when it last passed (0: never)
    int changes = 0;     ///< how often its status changed over its last runs
    bool flaky = false;  ///< so often that its result is not to be trusted
    /// The page's lines that changed since its last pass, as unified diff hunks (not escaped),
    /// for a test that passed before and now misses a needed text or shows a forbidden one;
    /// none otherwise.
    std::vector<std::string> pageChange;
};

struct JudgedRow {
    int row = -1;    ///< the list's row when it was judged
    TestEntry test;  ///< the test's texts as judged
    Verdict verdict;
    Limits limits;      ///< what the run held it to besides its texts
    Standing standing;  ///< against those limits
    /// Decided once, by StatusOf, when the row is judged; every output reads it from here.
    Status status = Status::NotDownloaded;
    std::string resultText;  ///< as the log and the report carry it
    std::string time;        ///< the result line's time stamp
    engine::DownloadInfo download;
    PageFacts page;
    /// Filled by the history, when the run keeps one, before any output is handed the row.
    std::optional<Past> past;
};

/// What the reasons for `verdict` need from `page` (nothing for OK or a page not downloaded).
PageFacts FactsOf(std::string_view page, const TestEntry& test, const Verdict& verdict);

}  // namespace run
