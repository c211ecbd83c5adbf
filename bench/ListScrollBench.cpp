// The test list in the real window with many tests: opening a catalogue of 1,000 and of 100,000
// tests (start to window shown and drawn), then paging down from the top with Page Down, each
// page drawn, and going to the bottom with End and back with Home. A list that draws only the
// rows in view costs the same per page however long it is.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ui/SitequillDlg.h"
#ifdef SQBENCH_WINDOW
#include "WindowSupport.h"
#endif

using namespace sqbench;

namespace {

/// A catalogue of n product pages, as a shop would keep it.
Rows Catalogue(int n) {
    Rows rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::string id = std::to_string(i);
        rows.push_back({"Product page " + id, "http://127.0.0.1:8080/shop/item/" + id + ".html",
                        "Add to basket", "Item " + id, "Out of stock", "",
                        "Checks that item " + id + " can be bought"});
    }
    return rows;
}

/// "100,000": a test count as the table shows it.
std::string Count(int n) {
    return n >= 1000 ? std::to_string(n / 1000) + ",000" : std::to_string(n);
}

/// Pages moved with Page Down from the top: fewer than the smaller list holds.
constexpr int kPages = 50;

struct Figures {
    std::vector<double> open;
    std::vector<double> page;  ///< one Page Down: the mean of kPages from the top, per run
    std::vector<double> end;
    std::vector<double> home;
};

#ifdef SQBENCH_WINDOW
using Key = BenchWindow::ListKey;

/// Opens the window `runs` times over n tests; in the last window goes kPages pages down from
/// the top with Page Down `runs` times, then End and Home `runs` times.
Figures Measure(int n, int runs) {
    ScratchDir dir;
    WriteBytes("sq.dat", CatalogueFileBytes(Catalogue(n)));
    Figures f;
    for (int run = 0; run < runs; ++run) {
        CSitequillDlg dlg;
        BenchWindow window(dlg);
        const auto start = Clock::now();
        window.Open();
        f.open.push_back(Seconds(start, Clock::now()));
        if (window.RowCount() != n)
            throw std::runtime_error("the window loaded " + std::to_string(window.RowCount()) +
                                     " tests of " + std::to_string(n));
        if (run + 1 < runs)
            continue;
        window.FocusList();
        for (int i = 0; i < runs; ++i) {
            if (i > 0)
                window.PressInList(Key::Home);
            const auto top = Clock::now();
            for (int page = 0; page < kPages; ++page)
                window.PressInList(Key::PageDown);
            f.page.push_back(Seconds(top, Clock::now()) / kPages);
            if (window.MarkedRow() <= 0 || window.MarkedRow() >= n - 1)
                throw std::runtime_error("Page Down went to row " +
                                         std::to_string(window.MarkedRow()));
        }
        for (int i = 0; i < runs; ++i) {
            window.PressInList(Key::Home);
            const auto from = Clock::now();
            window.PressInList(Key::End);
            f.end.push_back(Seconds(from, Clock::now()));
            const auto back = Clock::now();
            window.PressInList(Key::Home);
            f.home.push_back(Seconds(back, Clock::now()));
            window.PressInList(Key::End);
        }
        if (window.MarkedRow() != n - 1)
            throw std::runtime_error("End did not mark the last row");
    }
    return f;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef SQBENCH_WINDOW
    if (!StartWindowToolkit(argc, argv)) {
        PrintRow({"Test list, open and scroll", "not measured: no display", "", "", "MISS", 0});
        return 1;
    }
    int rc = 0;
    try {
        constexpr int kRuns = 5;
        const int small = 1'000, large = 100'000;
        const Figures s = Measure(small, kRuns);
        const Figures l = Measure(large, kRuns);
        const double smallPage = Median(s.page);
        const double largePage = Median(l.page);
        for (const auto& [n, f] : {std::pair<int, const Figures&>{small, s}, {large, l}}) {
            const std::string tests = Count(n) + " tests, window (Xvfb)";
            PrintRow(
                {"Test list, open " + tests, FormatSeconds(Median(f.open)), "", "", "", kRuns});
            PrintRow({"Test list, one Page Down (each drawn, mean of " + std::to_string(kPages) +
                          " from the top), " + tests,
                      FormatSeconds(Median(f.page)), "", "", "", kRuns});
            PrintRow({"Test list, End from the top, " + tests, FormatSeconds(Median(f.end)), "",
                      n == large ? "< 0.1 s" : "", n == large ? Verdict(Median(f.end) < 0.1) : "",
                      kRuns});
            PrintRow({"Test list, Home from the bottom, " + tests, FormatSeconds(Median(f.home)),
                      "", n == large ? "< 0.1 s" : "",
                      n == large ? Verdict(Median(f.home) < 0.1) : "", kRuns});
        }
        // Drawn row by row, a page would cost more the longer the list; a virtual list's does not.
        PrintRow({"Test list, one Page Down, 100,000 / 1,000 tests", "",
                  FormatNumber(largePage / smallPage, 2) + "x", "<= 1.5x",
                  Verdict(largePage <= 1.5 * smallPage), kRuns});
        const double openRatio = Median(l.open) / Median(s.open);
        PrintRow({"Test list, open 100,000 / 1,000 tests (the file is read whole)", "",
                  FormatNumber(openRatio, 2) + "x", "", "", kRuns});
    } catch (const std::exception& e) {
        PrintRow(
            {"Test list, open and scroll", std::string("failed: ") + e.what(), "", "", "MISS", 0});
        rc = 1;
    }
    StopWindowToolkit();
    return rc;
#else
    (void)argc;
    (void)argv;
    PrintRow({"Test list, open and scroll", "not measured: window not built", "", "", "", 0});
    return 0;
#endif
}
