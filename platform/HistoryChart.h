// A row's past results as a window draws them: a strip of tones, the page's time over the runs,
// and the words that say them, all given by the program.
#pragma once

#include <string>
#include <vector>

#include "platform/ListCtrl.h"

namespace platform {

struct HistoryChart {
    /// One past result, oldest first.
    struct Run {
        RowTone tone = RowTone::None;
        double seconds = -1;  ///< the page's time; below 0 when it was not downloaded
        std::string when;     ///< when it was judged, in the program's words
    };
    std::string caption;    ///< the box's title (the row's)
    std::string summary;    ///< everything the box shows, as text, for reading and copying
    std::vector<Run> runs;  ///< oldest first
    std::string timeAxis;   ///< the plot's vertical axis ("Time (s)")
    std::string runsAxis;   ///< its horizontal axis ("Runs, oldest to newest")
    std::string emptyText;  ///< said instead of a strip and a plot when there are no runs
};

}  // namespace platform
