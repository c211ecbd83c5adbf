// A run over rows: the header appended to report.htm, every row's page requested at once and
// downloaded ahead, each row judged in order with its result line written, the footer. The
// caller hands in the rows one at a time and hears of the run through its events.
#pragma once

#include <cstddef>
#include <string>

#include "catalogue/TestEntry.h"
#include "run/RunEvents.h"
#include "run/Status.h"

namespace run {

/// The rows of a run, asked for one at a time, so that the caller's rows are not copied whole.
class IRowSource {
public:
    virtual ~IRowSource() = default;
    virtual std::size_t Count() const = 0;
    /// Row `index`'s URL: asked when the downloads come to the row, perhaps more than once.
    virtual std::string Url(std::size_t index) const = 0;
    /// Row `index`'s texts: asked when it is judged, after RowStarting.
    virtual TestEntry Entry(std::size_t index) const = 0;
};

/// Runs the rows from the top. Keeps no record of a judged row once RowJudged has returned:
/// what it holds is the downloads' and one page at a time.
class RowRun {
public:
    /// `page`: where each page is held while it is judged; it holds the last one afterwards.
    /// `limits`: what each row is held to besides its texts (the window sets none).
    RowRun(const IRowSource& rows, IRunEvents& events, std::string& page, Limits limits = {})
        : m_rows(rows), m_events(events), m_page(page), m_limits(limits) {}

    /// The whole run; its counts.
    Counts Run();

private:
    const IRowSource& m_rows;
    IRunEvents& m_events;
    std::string& m_page;
    Limits m_limits;
};

}  // namespace run
