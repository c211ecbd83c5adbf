// What a run tells its caller as it goes, and what it asks of it: the window and sitequill-check
// each answer these in their own way.
#pragma once

#include <string>

#include <cstddef>

#include "run/Counts.h"
#include "run/JudgedRow.h"

namespace run {

/// Something a run could not do with one of its files; the run goes on. The caller decides how
/// to tell it (the window with a message box, sitequill-check with a line on stderr).
struct RunProblem {
    enum class What {
        LogNotWritten = 1,      ///< a line could not be appended to tester.log or report.htm
        FragmentNotLoaded = 2,  ///< Header.htm or Footer.htm could not be read
    };
    What what;
    std::string fileName;  ///< the file concerned
    std::string why;       ///< the reason in words, when the system gave one
};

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
    /// The footer is written. `stopped`: a stop was requested during the run.
    virtual void Ended(const Counts& /*counts*/, bool /*stopped*/) {}
    /// Something the run could not do with one of its files; the run goes on.
    virtual void Problem(const RunProblem& /*problem*/) {}
    /// Called regularly while the run waits for a page, so that the caller stays responsive.
    virtual void KeepAlive() {}
    /// Asked as often as KeepAlive and before each row: true ends the run soon.
    virtual bool StopRequested() { return false; }
};

}  // namespace run
