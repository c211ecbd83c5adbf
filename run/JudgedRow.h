// The record of one judged row: the verdict, its status against the run's limits, the download's
// facts, and what the reasons for the result need from the page, taken while the page was still
// in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

struct JudgedRow {
    int row = -1;    ///< the list's row when it was judged
    TestEntry test;  ///< the test's texts as judged
    Verdict verdict;
    Standing standing;  ///< against the limits of the run (none in the window)
    /// Decided once, by StatusOf, when the row is judged; every output reads it from here.
    Status status = Status::NotDownloaded;
    std::string resultText;  ///< as the log and the report carry it
    std::string time;        ///< the result line's time stamp
    engine::DownloadInfo download;
    PageFacts page;
};

/// What the reasons for `verdict` need from `page` (nothing for OK or a page not downloaded).
PageFacts FactsOf(std::string_view page, const TestEntry& test, const Verdict& verdict);

}  // namespace run
