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

/// What the history adds to a judged row's reasons (failing since, what changed on its page,
/// flaky), handed from the history's output to the list's, which comes after it.
using PastLines = std::shared_ptr<std::vector<std::string>>;

/// The result shown on the row being checked, with since when its tone has held.
class ListResults final : public run::IResultSink {
public:
    ListResults(platform::CListCtrl& list, const int& row, const run::Limits& limits,
                PastLines past)
        : m_list(list), m_row(row), m_limits(limits), m_past(std::move(past)) {}
    void Judged(const run::JudgedRow& judged, std::string_view /*page*/) override {
        if (m_row < 0)
            return;
        const double now = ui::Now();
        platform::RowResult shown = ui::RowResultOf(judged, m_limits);
        for (const std::string& line : *m_past)
            shown.reasons += (shown.reasons.empty() ? "" : "\n") + line;
        ui::SetSince(shown, ui::SinceOf(m_list.GetRowResult(m_row), shown.tone, now), now);
        m_list.SetRowResult(m_row, shown);
    }

private:
    platform::CListCtrl& m_list;
    const int& m_row;  ///< the list row being checked (-1: none)
    const run::Limits& m_limits;
    PastLines m_past;
};

/// Every result recorded in the folder's history, each run as one.
class HistoryResults final : public run::IResultSink {
public:
    HistoryResults(ui::WindowHistory& history, const std::string& page, PastLines past)
        : m_history(history), m_page(page), m_past(std::move(past)) {}
    void Begin(std::size_t /*total*/) override { m_history.Begin(ui::Now()); }
    void Judged(const run::JudgedRow& judged, std::string_view /*page*/) override {
        // The page is the dialog's own, the same text the run hands to every output.
        *m_past = m_history.Record(judged, m_page, ui::Now());
    }
    void End(const run::Counts& counts, bool /*stopped*/) override {
        m_history.End(counts, ui::Now());
    }

private:
    ui::WindowHistory& m_history;
    const std::string& m_page;
    PastLines m_past;
};

}  // namespace

std::vector<std::unique_ptr<run::IResultSink>> CSitequillDlg::MakeOutputs() {
    std::vector<std::unique_ptr<run::IResultSink>> outputs;
    run::IRunEvents& events = *this;
    outputs.push_back(std::make_unique<WindowFiles>(*this, events));
    // The history before the list: the row's reasons take the lines the history adds.
    const PastLines past = std::make_shared<std::vector<std::string>>();
    outputs.push_back(std::make_unique<HistoryResults>(*m_history, m_pageText, past));
    outputs.push_back(std::make_unique<ListResults>(m_testList, m_runRow, m_limits, past));
    return outputs;
}
