// The outputs of the window's runs: the log and the report (through the dialog's own appends),
// each row's result in the list, and the folder's history. One row each in the table below.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/ReportFiles.h"
#include "ui/RowResult.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"

namespace {

/// tester.log and report.htm, written through the dialog's AppendToLog and AppendToReport.
class WindowFiles final : public run::ReportFiles {
public:
    WindowFiles(CSitequillDlg& dlg, run::IRunEvents& events) : ReportFiles(events), m_dlg(dlg) {}

private:
    void AppendToReport(const std::string& text) override { m_dlg.AppendToReport(text); }
    void AppendToLog(const std::string& text) override { m_dlg.AppendToLog(text); }
    CSitequillDlg& m_dlg;
};

/// The result shown on the row being checked, with since when its tone has held.
class ListResults final : public run::IResultSink {
public:
    ListResults(platform::CListCtrl& list, const int& row, const run::Limits& limits)
        : m_list(list), m_row(row), m_limits(limits) {}
    void Judged(const run::JudgedRow& judged, std::string_view /*page*/) override {
        if (m_row < 0)
            return;
        const double now = ui::Now();
        platform::RowResult shown = ui::RowResultOf(judged, m_limits);
        for (const std::string& line : ui::PastReasons(judged))
            shown.reasons += (shown.reasons.empty() ? "" : "\n") + line;
        // The row's earlier result is read in place: it is replaced at once.
        ui::SetSince(shown, ui::SinceOf(m_list, m_row, shown.tone, now), now);
        m_list.TakeRowResult(m_row, std::move(shown));
    }

private:
    platform::CListCtrl& m_list;
    const int& m_row;  ///< the list row being checked (-1: none)
    const run::Limits& m_limits;
};

/// Every result recorded in the folder's history, each run as one; each row given what the
/// history knows of its test before the other outputs are handed it.
class HistoryResults final : public run::IResultSink {
public:
    explicit HistoryResults(ui::WindowHistory& history) : m_history(history) {}
    void Begin(std::size_t /*total*/) override { m_history.Begin(ui::Now()); }
    void Annotate(run::JudgedRow& judged, std::string_view page) override {
        m_history.Record(judged, page, ui::Now());
    }
    void Judged(const run::JudgedRow& /*judged*/, std::string_view /*page*/) override {}
    void End(const run::Counts& counts, bool /*stopped*/) override {
        m_history.End(counts, ui::Now());
    }

private:
    ui::WindowHistory& m_history;
};

}  // namespace

std::vector<std::unique_ptr<run::IResultSink>> CSitequillDlg::MakeOutputs() {
    std::vector<std::unique_ptr<run::IResultSink>> outputs;
    run::IRunEvents& events = *this;
    outputs.push_back(std::make_unique<WindowFiles>(*this, events));
    outputs.push_back(std::make_unique<HistoryResults>(*m_history));
    outputs.push_back(std::make_unique<ListResults>(m_testList, m_runRow, m_limits));
    return outputs;
}
