// What a run tells its caller as it goes, and what it asks of it: the window and sitequill-check
// each answer these in their own way.
#pragma once

#include <string>
#include <string_view>

#include <cstddef>

#include "platform/Messages.h"
#include "run/Counts.h"
#include "run/JudgedRow.h"

namespace run {

/// Every event has a default that does nothing, so a caller answers only those it needs.
class IRunEvents {
public:
    virtual ~IRunEvents() = default;

    /// A run of `total` rows begins; nothing has been written yet.
    virtual void Started(std::size_t /*total*/) {}
    /// The header is in the report; the pages are about to be requested.
    virtual void Downloading() {}
    /// Row `index` (of the run, from 0) is next: its page is being waited for.
    virtual void RowStarting(std::size_t /*index*/) {}
    /// The page's response has begun; its body is still arriving.
    virtual void PageOpened() {}
    /// The page is here whole and is about to be searched.
    virtual void Searching() {}
    /// The row was judged and its result line written. The run keeps nothing of the record
    /// afterwards: the caller may move from it.
    virtual void RowJudged(JudgedRow& /*row*/) {}
    /// RowJudged, with the text of the page judged ("" when none was downloaded), which lives
    /// only during the call: for a caller that keeps something of the page itself.
    virtual void RowJudgedFrom(JudgedRow& row, std::string_view /*page*/) { RowJudged(row); }
    /// The footer is written. `stopped`: a stop was requested during the run.
    virtual void Ended(const Counts& /*counts*/, bool /*stopped*/) {}
    /// Something the run could not do (a file it could not read or write), by its notice; the
    /// run goes on.
    virtual void Problem(const platform::Notice& /*notice*/) {}
    /// As Problem, for a file the run could not read: its name and the reason in words. Told as
    /// the notice alone unless the caller says more.
    virtual void FileProblem(const platform::Notice& notice, const std::string& /*fileName*/,
                             const std::string& /*why*/) {
        Problem(notice);
    }
    /// Called regularly while the run waits for a page, so that the caller stays responsive.
    virtual void KeepAlive() {}
    /// Asked as often as KeepAlive and before each row: true ends the run soon.
    virtual bool StopRequested() { return false; }
};

}  // namespace run
