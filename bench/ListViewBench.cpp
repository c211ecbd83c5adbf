// The test list's views over 100,000 rows in the real list control: showing only the rows not
// OK, sorting by Result, Time and Title, finding a text, and back, each one user action from the
// call to the control holding its new rows. Target: each within 0.2 s.
#include <wx/frame.h>

#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/WindowSupport.h"
#include "platform/wx/WxListCtrl.h"

using namespace sqbench;
using platform::RowResult;
using platform::RowTone;

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 5;
constexpr double kTarget = 0.2;

/// A list of kRows tests after a mixed run: one in eight not OK, one in sixteen not downloaded.
void Fill(platform::wx::WxListCtrl& list) {
    platform::IListBackend& rows = list.Backend();
    for (const char* heading : {"Title", "URL", "POS1", "POS2", "NEG1", "NEG2", "Description"})
        rows.InsertColumn(rows.GetHeaderItemCount(), heading, platform::LVCFMT_LEFT);
    rows.SetRedraw(false);
    for (int r = 0; r < kRows; ++r) {
        const std::string n = std::to_string((r * 7919) % kRows);
        rows.InsertItem(r, "Page " + n);
        rows.SetItemText(r, 1, "https://site" + std::to_string(r % 97) + ".example/p/" + n);
        rows.SetItemText(r, 2, "Welcome");
    }
    for (int r = 0; r < kRows; ++r) {
        const std::string time = std::to_string((r * 31) % 5000 / 1000.0).substr(0, 5) + " s";
        if (r % 16 == 0)
            rows.SetRowResult(r, {RowTone::Unreachable, "404", "refused"});
        else if (r % 8 == 0)
            rows.SetRowResult(r, {RowTone::Bad, "Error String Found:Fatal", "why", {time, "200"}});
        else
            rows.SetRowResult(r, {RowTone::Good, "OK", "", {time, "200"}});
    }
    rows.SetRedraw(true);
}

/// The median time of `step` (each run starting from the view `reset` leaves), flushed to the
/// control.
template <typename Step, typename Reset>
double Time(platform::wx::WxListCtrl& list, Step step, Reset reset) {
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        reset();
        list.Flush();
        const auto start = Clock::now();
        step();
        list.Flush();
        runs.push_back(Seconds(start, Clock::now()));
    }
    return Median(runs);
}

void Print(const std::string& what, double seconds) {
    PrintRow({"List view, 100,000 rows: " + what, FormatSeconds(seconds), "",
              "<= " + FormatSeconds(kTarget), Verdict(seconds <= kTarget), kRuns});
}

}  // namespace

int main(int argc, char** argv) {
    if (!StartWindowToolkit(argc, argv))
        return 1;
    auto* frame =
        new wxFrame(nullptr, wxID_ANY, "List view benchmark", wxDefaultPosition, wxSize(900, 600));
    auto* list = new platform::wx::WxListCtrl(frame, 1000, wxDefaultPosition, wxSize(900, 600));
    list->SetResultHeadings("Result", {"Time", "Status"});
    list->SetSearchedColumns({0, 1});
    frame->Show();
    Fill(*list);
    list->Flush();

    const auto allRows = [&] {
        list->SetOnlyNeedingAttention(false);
        list->SetFindText("");
        list->SortBy(-1);
    };
    bool met = true;
    const auto report = [&](const std::string& what, double seconds) {
        Print(what, seconds);
        met = met && seconds <= kTarget;
    };
    report("only not OK", Time(
                              *list, [&] { list->SetOnlyNeedingAttention(true); }, allRows));
    report("sort by Result", Time(
                                 *list, [&] { list->SortBy(list->ResultColumn()); }, allRows));
    report("sort by Time", Time(
                               *list, [&] { list->SortBy(list->DetailColumn(0)); }, allRows));
    report("sort by Title", Time(
                                *list, [&] { list->SortBy(0); }, allRows));
    report("find in title or URL",
           Time(
               *list, [&] { list->SetFindText("site42.example/p/9"); }, allRows));
    report("back to the catalogue's order",
           Time(
               *list, [&] { list->SortBy(-1); }, [&] { list->SortBy(0); }));
    report("all rows again", Time(
                                 *list, [&] { list->SetOnlyNeedingAttention(false); },
                                 [&] { list->SetOnlyNeedingAttention(true); }));
    frame->Destroy();
    StopWindowToolkit();
    return met ? 0 : 2;
}
