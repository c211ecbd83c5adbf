// The test list's views over 100,000 rows: showing only the rows not OK, sorting by Result, Time
// and Title, finding a text, and back. Measured twice: in the list control alone, from the call
// to the control holding its new rows; and in the real window as a user meets them, from the key
// or the heading's click handed to the toolkit to the toolkit's own drawing of the rows, without
// and then with the accessibility bridge and a listener on it, as a screen reader has it.
// Targets: each within 0.2 s, and within 0.5 s with the bridge.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/frame.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/WindowSupport.h"
#include "platform/wx/WxListCtrl.h"
#include "ui/SitequillDlg.h"

extern char** environ;

using namespace sqbench;
using platform::RowResult;
using platform::RowTone;

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 5;
constexpr double kTarget = 0.2;
constexpr double kBridgeTarget = 0.5;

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
    PrintRow({"List view, control alone, 100,000 rows: " + what, FormatSeconds(seconds), "",
              "<= " + FormatSeconds(kTarget), Verdict(seconds <= kTarget), kRuns});
}

/// A listener on the accessibility bus for every event a screen reader follows in a list.
constexpr const char* kListener = R"(import pyatspi, sys
def heard(event):
    pass
pyatspi.Registry.registerEventListener(
    heard, "object:children-changed", "object:state-changed", "object:property-change",
    "object:active-descendant-changed", "object:selection-changed", "object:text-changed",
    "object:visible-data-changed", "focus:", "window:")
open(sys.argv[1], "w").close()
pyatspi.Registry.start()
)";

/// Starts the listener in the scratch folder; its process id, once it listens.
pid_t StartListener() {
    WriteBytes("listener.py", kListener);
    const std::string ready = (std::filesystem::current_path() / "listening").string();
    std::string python = "/usr/bin/python3", script = "listener.py";
    std::vector<char*> args = {python.data(), script.data(), const_cast<char*>(ready.c_str()),
                               nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, python.c_str(), nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("the accessibility listener could not start");
    for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!std::filesystem::exists(ready))
        throw std::runtime_error("the accessibility listener did not start listening");
    return pid;
}

/// The window over kRows tests with the results of Fill's run; the list's views, each timed
/// from the key to the drawn rows, kRuns times from the view `reset` leaves.
bool MeasureInWindow(bool bridge) {
    ScratchDir dir;
    Rows rows;
    rows.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        const std::string n = std::to_string((r * 7919) % kRows);
        rows.push_back({"Page " + n, "https://site" + std::to_string(r % 97) + ".example/p/" + n,
                        "Welcome", "", "", "", ""});
    }
    WriteBytes("sq.dat", CatalogueFileBytes(rows));
    // The listener goes with the measurement, however it ends.
    struct Listener {
        pid_t pid = 0;
        ~Listener() {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    } listener{bridge ? StartListener() : 0};
    bool met = true;
    {
        CSitequillDlg dlg;
        BenchWindow window(dlg);
        window.Open();
        if (window.RowCount() != kRows)
            throw std::runtime_error("the window loaded " + std::to_string(window.RowCount()) +
                                     " tests");
        window.SetResults([](int r) {
            const std::string time = std::to_string((r * 31) % 5000 / 1000.0).substr(0, 5) + " s";
            if (r % 16 == 0)
                return RowResult(RowTone::Unreachable, "404", "refused");
            if (r % 8 == 0)
                return RowResult(RowTone::Bad, "Error String Found:Fatal", "why", {time, "200"});
            return RowResult(RowTone::Good, "OK", "", {time, "200"});
        });
        const double target = bridge ? kBridgeTarget : kTarget;
        const std::string where =
            bridge ? "window with a screen reader's bridge, 100,000 rows, key to drawn rows: "
                   : "window, 100,000 rows, key to drawn rows: ";
        const auto time = [&](const std::string& what, const auto& reset, const auto& step) {
            std::vector<double> runs;
            for (int i = 0; i < kRuns; ++i) {
                reset();
                runs.push_back(step());
            }
            const double seconds = Median(runs);
            PrintRow({"List view, " + where + what, FormatSeconds(seconds), "",
                      "<= " + FormatSeconds(target), Verdict(seconds <= target), kRuns});
            met = met && seconds <= target;
        };
        using Key = BenchWindow::ViewKey;
        const auto plain = [&] { window.SetView(false, -1, true, ""); };
        time("only not OK on (Ctrl+Shift+N)", plain,
             [&] { return window.KeyToRepaint(Key::OnlyNotOk); });
        time(
            "only not OK off (Ctrl+Shift+N)", [&] { window.SetView(true, -1, true, ""); },
            [&] { return window.KeyToRepaint(Key::OnlyNotOk); });
        time("sort by Result (heading)", plain,
             [&] { return window.HeadingToRepaint(window.ResultColumn()); });
        time("sort by Time (heading)", plain,
             [&] { return window.HeadingToRepaint(window.TimeColumn()); });
        time("sort by Title (heading)", plain, [&] { return window.HeadingToRepaint(0); });
        time(
            "catalogue's order again (heading, third click)",
            [&] { window.SetView(false, 0, false, ""); },
            [&] { return window.HeadingToRepaint(0); });
        time("Find, one character typed", plain, [&] { return window.TypeInFindToRepaint('7'); });
        time(
            "Find cleared (Escape)", [&] { window.SetView(false, -1, true, "7"); },
            [&] { return window.KeyToRepaint(Key::Escape); });
        if (window.ShownRowCount() != kRows || window.SortColumn() != -1)
            throw std::runtime_error("the views did not come back to every row");
    }
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    // "--bridge": the window's part again with the accessibility bridge on (run on a session
    // bus of its own by the first part, as `dbus-run-session -- ListViewBench --bridge`).
    const bool bridge = argc > 1 && std::string(argv[1]) == "--bridge";
    if (bridge) {
        setenv("NO_AT_BRIDGE", "0", 1);
        if (!StartWindowToolkit(1, argv))
            return 1;
        int rc = 0;
        try {
            MeasureInWindow(true);
        } catch (const std::exception& e) {
            PrintRow({"List view, window with a screen reader's bridge",
                      std::string("failed: ") + e.what(), "", "", "MISS", 0});
            rc = 1;
        }
        StopWindowToolkit();
        return rc;
    }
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
    // A run's end over every row: each row's result changed since the control was last told,
    // which it then is in one Flush.
    {
        const auto rerun = [&](int r) {
            return r % 8 == 0 ? RowResult(RowTone::Good, "OK", "", {"0.100 s", "200"})
                              : RowResult(RowTone::Bad, "Error String Found:Fatal", "why",
                                          {"0.200 s", "200"});
        };
        std::vector<double> runs;
        for (int i = 0; i < kRuns; ++i) {
            for (int r = 0; r < kRows; ++r)
                list->Backend().SetRowResult(r, rerun(r + i));
            const auto start = Clock::now();
            list->Flush();
            runs.push_back(Seconds(start, Clock::now()));
        }
        report("every row's result changed, told at once", Median(runs));
    }
    // Remove Selected over half the rows, every other one: the rows go in one pass.
    {
        std::vector<int> every;
        for (int r = 0; r < kRows; r += 2)
            every.push_back(r);
        list->Flush();
        const auto start = Clock::now();
        list->Backend().DeleteItems(every);
        list->Flush();
        const double seconds = Seconds(start, Clock::now());
        if (list->RowCount() != kRows / 2)
            std::fprintf(stderr, "ListViewBench: %d rows left\n", list->RowCount());
        PrintRow({"List view, control alone: 50,000 of 100,000 rows removed at once",
                  FormatSeconds(seconds), "", "<= " + FormatSeconds(kTarget),
                  Verdict(seconds <= kTarget), 1});
    }
    frame->Destroy();
    int rc = 0;
    // SQBENCH_ONLY=control: the list control alone, not the window.
    if (const char* only = std::getenv("SQBENCH_ONLY"); only && std::string(only) == "control") {
        StopWindowToolkit();
        return rc;
    }
    try {
        met = MeasureInWindow(false) && met;
    } catch (const std::exception& e) {
        PrintRow({"List view, window", std::string("failed: ") + e.what(), "", "", "MISS", 0});
        rc = 1;
    }
    StopWindowToolkit();
    // The same in a process of its own with the bridge on: GTK loads it at start-up only.
    std::fflush(stdout);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // The session's own services write to its standard output too: only the table's rows go on
    // to ours, the rest to standard error.
    FILE* child = popen(("dbus-run-session -- '" + self + "' --bridge").c_str(), "r");
    if (!child)
        return 1;
    char line[4096];
    while (std::fgets(line, sizeof line, child))
        std::fputs(line, line[0] == '|' ? stdout : stderr);
    if (pclose(child) != 0)
        rc = 1;
    // A MISS is in the table; the exit status says only whether everything could be measured.
    (void)met;
    return rc;
}
