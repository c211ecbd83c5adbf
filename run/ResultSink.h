// The one face of every output of a run: told when the run begins, given each judged row as it
// is judged, and told when the run ends with its counts. The log and the report, the history,
// the command's outputs and the window's list each implement it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "run/Counts.h"
#include "run/JudgedRow.h"

namespace run {

class IResultSink {
public:
    virtual ~IResultSink() = default;
    /// A run of `total` rows begins.
    virtual void Begin(std::size_t /*total*/) {}
    /// Before any output is handed the row: an output that knows more of its test (the history)
    /// adds that to the row here, so that every output's Judged reads it.
    virtual void Annotate(JudgedRow& /*row*/, std::string_view /*page*/) {}
    /// One judged row, in run order, with the page it was judged from ("" when none was
    /// downloaded); neither lives beyond the call.
    virtual void Judged(const JudgedRow& row, std::string_view page) = 0;
    /// The run is over: its counts; `stopped` when a stop cut it short.
    virtual void End(const Counts& /*counts*/, bool /*stopped*/) {}
};

/// Hands a judged row to `outputs`: every Annotate in order, then every Judged in order.
inline void HandOn(std::span<IResultSink* const> outputs, JudgedRow& row, std::string_view page) {
    for (IResultSink* output : outputs)
        output->Annotate(row, page);
    for (IResultSink* output : outputs)
        output->Judged(row, page);
}

}  // namespace run
