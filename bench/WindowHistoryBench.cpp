// The history of runs in the window: start-up with 100,000 tests and a history of one run against
// none (each row's last result read in one query), and at 100,000 tests x 30 runs the Since
// column's fill (every row's last result and streak) and the History view's queries for one test.
// SQBENCH_START_UP_ONLY=1 measures the start-up alone (for profiling it, SQBENCH_OPENS=N opens
// each window N times rather than 3).
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "history/HistoryStore.h"
#include "platform/memory/MemoryBackend.h"
#include "res/Resource.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"
#ifdef SQBENCH_WINDOW
#include "bench/WindowSupport.h"
#endif

using namespace sqbench;

namespace {

constexpr int kTests = 100'000;
constexpr int kRuns = 30;

std::string Title(int i) {
    return "Test page " + std::to_string(i);
}
std::string Url(int i) {
    return "http://127.0.0.1:9/page/" + std::to_string(i);
}

/// `runs` runs over every test, a day apart, every 7th test failing in the last three.
void WriteHistory(int runs) {
    history::Problem problem;
    std::unique_ptr<history::Store> store = history::Store::Open(history::kFileName, problem);
    if (!store)
        throw std::runtime_error(problem.text);
    const double now = ui::Now();
    for (int n = runs; n > 0; --n) {
        const double when = now - n * 86400.0;
        const std::int64_t run = store->BeginRun({"command", "bench", "", when}, problem);
        for (int i = 0; i < kTests; ++i) {
            history::Result r;
            r.title = Title(i);
            r.url = Url(i);
            const bool bad = i % 7 == 0 && n <= 3;
            r.status = bad ? history::Status::NotOk : history::Status::Ok;
            r.outcome = bad ? "positive_missing" : "ok";
            r.resultText = bad ? "Bad - Test String x Not Found" : "OK";
            r.httpStatus = 200;
            r.seconds = 0.05 + (i % 13) * 0.01;
            r.judged = when + i * 0.001;
            if (!store->Record(run, r, problem))
                throw std::runtime_error(problem.text);
        }
        if (!store->EndRun(run, when + 600, {}, problem))
            throw std::runtime_error(problem.text);
    }
}

Rows Catalogue() {
    Rows rows;
    for (int i = 0; i < kTests; ++i)
        rows.push_back({Title(i), Url(i), "OK", "", "", "", ""});
    return rows;
}

/// The processor time of the last open measured (the history's reading thread included): on a
/// shared machine it moves far less than the time on the clock. And the window's thread's share.
double g_processor = 0;
double g_windowThread = 0;

/// Seconds from the dialog's start to its list filled, on the memory backend.
double OpenInMemory() {
    CSitequillDlg dlg;
    platform::MemoryBackend backend{res::IDC_TEST_LIST};
    backend.recordWrites = false;
    dlg.SetBackend(&backend);
    const double processor = CpuSeconds(CpuOf::Process);
    const double thread = CpuSeconds(CpuOf::Thread);
    const Clock::time_point start = Clock::now();
    dlg.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
    const double seconds = Seconds(start, Clock::now());
    g_processor = CpuSeconds(CpuOf::Process) - processor;
    g_windowThread = CpuSeconds(CpuOf::Thread) - thread;
    if (backend.list.GetItemCount() != kTests)
        throw std::runtime_error("the list did not load");
    dlg.SetBackend(nullptr);
    return seconds;
}

#ifdef SQBENCH_WINDOW
double OpenInWindow() {
    CSitequillDlg dlg;
    BenchWindow window(dlg);
    const double processor = CpuSeconds(CpuOf::Process);
    const double thread = CpuSeconds(CpuOf::Thread);
    const Clock::time_point start = Clock::now();
    window.Open();
    const double seconds = Seconds(start, Clock::now());
    g_processor = CpuSeconds(CpuOf::Process) - processor;
    g_windowThread = CpuSeconds(CpuOf::Thread) - thread;
    window.Close();
    return seconds;
}
#endif

template <typename F>
double MedianOf(int runs, F f) {
    std::vector<double> figures;
    for (int r = 0; r < runs; ++r)
        figures.push_back(f());
    return Median(figures);
}

void StartUp(bool inWindow) {
    const std::string where = inWindow ? "window (Xvfb)" : "memory backend";
    std::vector<double> processor;
    std::vector<double> windowThread;
    const auto open = [&] {
#ifdef SQBENCH_WINDOW
        const double seconds = inWindow ? OpenInWindow() : OpenInMemory();
#else
        const double seconds = OpenInMemory();
#endif
        processor.push_back(g_processor);
        windowThread.push_back(g_windowThread);
        return seconds;
    };
    const char* opens = std::getenv("SQBENCH_OPENS");
    const int times = opens && std::atoi(opens) > 0 ? std::atoi(opens) : 3;
    std::filesystem::remove(history::kFileName);
    const double without = MedianOf(times, open);
    const double processorWithout = Median(processor);
    const double threadWithout = Median(windowThread);
    processor.clear();
    windowThread.clear();
    WriteHistory(1);
    const double with = MedianOf(times, open);
    const double processorWith = Median(processor);
    const double threadWith = Median(windowThread);
    std::filesystem::remove(history::kFileName);
    const double ratio = with / without;
    PrintRow({"Start-up, 100,000 tests, no history, " + where, FormatSeconds(without), "", "", "",
              times});
    PrintRow({"Start-up, 100,000 tests, history of 1 run, " + where, FormatSeconds(with),
              FormatNumber(ratio, 2) + "x", "", "", times});
    PrintRow({"Start-up, 100,000 tests, no history, " + where + ", processor time",
              FormatSeconds(processorWithout), "", "", "", times});
    PrintRow({"Start-up, 100,000 tests, history of 1 run, " + where + ", processor time",
              FormatSeconds(processorWith), FormatNumber(processorWith / processorWithout, 2) + "x",
              "", "", times});
    PrintRow({"Start-up, 100,000 tests, no history, " + where + ", window's thread processor time",
              FormatSeconds(threadWithout), "", "", "", times});
    PrintRow(
        {"Start-up, 100,000 tests, history of 1 run, " + where + ", window's thread processor time",
         FormatSeconds(threadWith), FormatNumber(threadWith / threadWithout, 2) + "x", "", "",
         times});
}

void Queries() {
    WriteHistory(kRuns);
    const double now = ui::Now();
    // The Since column's fill: every test's last result and streak in one query, kept for the
    // rows as the window keeps them as it reads them; the query's share told apart, read alone.
    std::size_t filled = 0;
    std::vector<double> queries;
    const double since = MedianOf(5, [&] {
        {
            history::Problem problem;
            const Clock::time_point start = Clock::now();
            const std::unique_ptr<history::Store> store =
                history::Store::OpenForReading(history::kFileName, problem);
            if (!store)
                throw std::runtime_error(problem.text);
            std::size_t read = 0;
            store->EachShownResult([&read](const history::Store::ShownView&) { ++read; });
            queries.push_back(Seconds(start, Clock::now()));
            if (read != static_cast<std::size_t>(kTests))
                throw std::runtime_error("the query missed tests");
        }
        const Clock::time_point start = Clock::now();
        ui::WindowHistory history;
        const ui::LastResultsRead lasts = history.LastResults();
        const double seconds = Seconds(start, Clock::now());
        const ui::EarlierResults& earlier = *lasts.results;
        // Each kept result made whole afterwards, as the list makes those it shows.
        filled = 0;
        for (std::size_t i = 0; i < earlier.Size(); ++i)
            filled += earlier.Make(i).details.size() == 3 ? 1 : 0;
        return seconds;
    });
    if (filled != static_cast<std::size_t>(kTests))
        throw std::runtime_error("the fill missed tests");
    PrintRow({"Since column fill, 100,000 tests x 30 runs", FormatSeconds(since), "", "< 0.1 s",
              Verdict(since < 0.1), 5});
    PrintRow({"  the query alone (read without keeping)", FormatSeconds(Median(queries)), "", "",
              "", 5});
    // The History view of one test (its last 30 results, streak, three OK shares), the file
    // opened for each view, as a window that has not run yet opens it.
    ui::WindowHistory history;
    history.ChartOf(Title(0), Url(0), now);  // the file opened and its pages warm
    std::mt19937 random(7);
    const double view = MedianOf(21, [&] {
        const int i = static_cast<int>(random() % kTests);
        const Clock::time_point start = Clock::now();
        const platform::HistoryChart chart = history.ChartOf(Title(i), Url(i), now);
        const double seconds = Seconds(start, Clock::now());
        if (chart.runs.size() != static_cast<std::size_t>(kRuns))
            throw std::runtime_error("the view missed runs");
        return seconds;
    });
    PrintRow({"History view queries, one test, 100,000 tests x 30 runs", FormatSeconds(view), "",
              "< 0.1 s", Verdict(view < 0.1), 21});
}

}  // namespace

int main(int argc, char** argv) {
    ScratchDir dir;
    WriteBytes("sq.dat", CatalogueFileBytes(Catalogue()));
    try {
        StartUp(false);
#ifdef SQBENCH_WINDOW
        if (StartWindowToolkit(argc, argv)) {
            StartUp(true);
            StopWindowToolkit();
        }
#else
        (void)argc;
        (void)argv;
#endif
        if (!std::getenv("SQBENCH_START_UP_ONLY"))
            Queries();
    } catch (const std::exception& e) {
        PrintRow({"History in the window", std::string("failed: ") + e.what(), "", "", "MISS", 0});
        return 1;
    }
    return 0;
}
