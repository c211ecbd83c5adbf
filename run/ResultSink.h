// The one face of every output of a run: told when the run begins, given each judged row as it
// is judged, and told when the run ends with its counts. The log and the report, the command's
// outputs and the window's list each implement it.
#pragma once

#include <cstddef>
#include <string_view>

#include "run/Counts.h"
#include "run/JudgedRow.h"

namespace run {

class IResultSink {
public:
    virtual ~IResultSink() = default;
    /// A run of `total` rows begins.
    virtual void Begin(std::size_t /*total*/) {}
    /// One judged row, in run order, with the page it was judged from ("" when none was
    /// downloaded); neither lives beyond the call.
    virtual void Judged(const JudgedRow& row, std::string_view page) = 0;
    /// The run is over: its counts; `stopped` when a stop cut it short.
    virtual void End(const Counts& /*counts*/, bool /*stopped*/) {}
};

}  // namespace run
