// A run over rows: every row's page requested at once and downloaded ahead, each row judged in
// order and handed to the run's outputs as it is judged. The caller hands in the rows one at a
// time, hears of the run through its events and names the outputs.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "catalogue/TestEntry.h"
#include "run/ReportFiles.h"
#include "run/ResultSink.h"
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
    /// `outputs`: each told of the run in this order; they must outlive the run.
    /// `limits`: what each row is held to besides its texts.
    RowRun(const IRowSource& rows, IRunEvents& events, std::string& page,
           std::span<IResultSink* const> outputs, Limits limits = {})
        : m_rows(rows), m_events(events), m_page(page), m_outputs(outputs), m_limits(limits) {}
    /// A run whose one output is the log and the report.
    RowRun(const IRowSource& rows, IRunEvents& events, std::string& page, Limits limits = {})
        : m_rows(rows), m_events(events), m_page(page), m_limits(limits) {}
    RowRun(const RowRun&) = delete;
    RowRun& operator=(const RowRun&) = delete;

    /// Downloads the pages on a thread of their own while the caller's thread judges and shows
    /// the rows, for a caller whose own work per row is heavy (the window). Every event is still
    /// told on the caller's thread, KeepAlive as regularly. The rows' URLs are read all at
    /// once, when the run starts.
    void DownloadOnOwnThread() { m_ownThread = true; }

    /// The whole run; its counts.
    Counts Run();

private:
    const IRowSource& m_rows;
    IRunEvents& m_events;
    std::string& m_page;
    ReportFiles m_files{m_events};
    std::array<IResultSink*, 1> m_ownOutputs{&m_files};
    std::span<IResultSink* const> m_outputs{m_ownOutputs};
    Limits m_limits;
    bool m_ownThread = false;
};

}  // namespace run
