// What recording the history costs: the same catalogue of quick pages checked by sitequill-check
// with the history and with --no-history, and by Test All in the window with the history kept and
// not kept (its setting), turn about in the same run, and the database's size per result
// recorded. SQBENCH_HISTORY_TESTS sets the catalogue's size (100,000 by default),
// SQBENCH_HISTORY_ROUNDS the turns of each (3); SQBENCH_HISTORY_ONLY=window measures the window
// alone.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "tests/support/ThreadedServer.h"
#ifdef SQBENCH_WINDOW
#include "WindowSupport.h"
#endif

using namespace sqbench;
using sqtest::ThreadedServer;

namespace {

constexpr const char* kNeeded = "Add to basket";
constexpr double kTarget = 1.1;
/// Turns of each, 3 unless SQBENCH_HISTORY_ROUNDS says (more for a steadier median).
int Rounds() {
    const char* rounds = std::getenv("SQBENCH_HISTORY_ROUNDS");
    return rounds ? std::max(1, std::atoi(rounds)) : 3;
}
const int kRounds = Rounds();

std::string Ratio(double a, double b) {
    return FormatNumber(a / b, 2) + "x";
}

struct Figures {
    std::vector<double> wall;
    std::vector<double> cpu;  ///< user and system time of the command
    /// The window's runs: the whole process's, every thread of it (the window's, the downloads',
    /// the history writer's, and this benchmark's page server, the same with and without).
    std::vector<double> processCpu;
};

void Check(int count, bool history, Figures* figures) {
    std::filesystem::remove("tester.log");
    std::filesystem::remove("report.htm");
    // SQBENCH_CHECK sets another build of the command, to compare two builds over the same site.
    const char* other = std::getenv("SQBENCH_CHECK");
    const double cpu = CpuSeconds(CpuOf::Children);
    const auto start = Clock::now();
    RunShell(std::string("'") + (other ? other : SQBENCH_CHECK_PROGRAM) + "' --quiet" +
             (history ? "" : " --no-history") + " >/dev/null");
    const double seconds = Seconds(start, Clock::now());
    CheckAllGood(count);
    if (figures) {
        figures->wall.push_back(seconds);
        figures->cpu.push_back(CpuSeconds(CpuOf::Children) - cpu);
    }
}

double FileBytes(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

/// The ratio's rows for one pair of figures: the clock (the target) and the processor time.
void PrintPair(const std::string& base, const std::string& offName, const std::string& onName,
               const Figures& off, const Figures& on, const std::string& cpuName) {
    const double offWall = Median(off.wall);
    const double onWall = Median(on.wall);
    PrintRow({base + ", " + offName, FormatSeconds(offWall), "", "", "", kRounds});
    PrintRow({base + ", " + onName, FormatSeconds(onWall), "", "", "", kRounds});
    PrintRow({base + ": " + onName + " / " + offName, "", Ratio(onWall, offWall), "<= 1.1x",
              Verdict(onWall <= kTarget * offWall), kRounds});
    // The processor time too: on a machine shared with other work it varies less.
    const double offCpu = Median(off.cpu);
    const double onCpu = Median(on.cpu);
    PrintRow({base + ", " + offName + ", " + cpuName, FormatSeconds(offCpu), "", "", "", kRounds});
    PrintRow({base + ", " + onName + ", " + cpuName, FormatSeconds(onCpu), "", "", "", kRounds});
    PrintRow({base + ": " + onName + " / " + offName + ", " + cpuName, "", Ratio(onCpu, offCpu), "",
              "", kRounds});
    if (off.processCpu.empty())
        return;
    // What the history adds to the machine's work, whichever thread does it: on 2 cores the
    // writer's share competes with the run's own threads.
    const std::string process = "process's processor time, every thread";
    const double offProcess = Median(off.processCpu);
    const double onProcess = Median(on.processCpu);
    PrintRow(
        {base + ", " + offName + ", " + process, FormatSeconds(offProcess), "", "", "", kRounds});
    PrintRow(
        {base + ", " + onName + ", " + process, FormatSeconds(onProcess), "", "", "", kRounds});
    PrintRow({base + ": " + onName + " / " + offName + ", " + process, "",
              Ratio(onProcess, offProcess), "", "", kRounds});
}

#ifdef SQBENCH_WINDOW
/// Test All in the window over the catalogue, the history kept or not by the window's setting
/// file (in a configuration folder of the benchmark's own).
void TestAll(int count, bool history, Figures* figures) {
    std::filesystem::create_directories("config/sitequill");
    WriteBytes("config/sitequill/history", history ? "keep=yes\n" : "keep=no\n");
    ClickCpu cpu;
    const double seconds = RunTestAllInWindow(count, &cpu);
    if (figures) {
        figures->wall.push_back(seconds);
        figures->cpu.push_back(cpu.thread);
        figures->processCpu.push_back(cpu.process);
    }
}
#endif

void Run(bool withWindow) {
    const char* size = std::getenv("SQBENCH_HISTORY_TESTS");
    const int count = size ? std::atoi(size) : 100'000;
    const char* only = std::getenv("SQBENCH_HISTORY_ONLY");
    const bool windowOnly = only && std::string(only) == "window";
    const std::string page =
        "<html><body><p>An item.</p><button>" + std::string(kNeeded) + "</button></body></html>\n";
    ThreadedServer server(ThreadedServer::Always(page));
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({"Item " + std::to_string(i), server.Url("/item/" + std::to_string(i)),
                        kNeeded, "", "", "", ""});
    WriteBytes("sq.dat", CatalogueFileBytes(rows));

    // The first run makes the history; the runs measured then find every test in it, as a
    // catalogue checked every night does.
    Check(count, true, nullptr);
    const std::string base = std::to_string(count) + " tests of one site";
    if (!windowOnly) {
        Figures off;
        Figures on;
        for (int round = 0; round < kRounds; ++round) {
            Check(count, false, &off);
            Check(count, true, &on);
        }
        PrintPair("sitequill-check, " + base, "--no-history", "history recorded", off, on,
                  "processor time");
        const double results = static_cast<double>(count) * (kRounds + 1);
        const double bytes =
            FileBytes("sitequill-history.sqlite") + FileBytes("sitequill-history.sqlite-wal");
        PrintRow({"sitequill-check, " + base + ": history database per result",
                  FormatNumber(bytes / results, 0) + " bytes", "", "", "", 1});
    }
#ifdef SQBENCH_WINDOW
    if (withWindow) {
        // The window's settings in a folder of the benchmark's own, not the user's.
        const std::string config = std::filesystem::current_path().string() + "/config";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        Figures off;
        Figures on;
        for (int round = 0; round < kRounds; ++round) {
            TestAll(count, false, &off);
            TestAll(count, true, &on);
        }
        PrintPair("Test All in the window (Xvfb), " + base, "history not kept", "history kept", off,
                  on, "window's thread, processor time");
    }
#else
    (void)withWindow;
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SQBENCH_WINDOW
    const bool withWindow = StartWindowToolkit(argc, argv);
#else
    (void)argc;
    (void)argv;
    const bool withWindow = false;
#endif
    try {
        const ScratchDir dir;
        Run(withWindow);
#ifdef SQBENCH_WINDOW
        if (withWindow)
            StopWindowToolkit();
#endif
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "HistoryBench: %s\n", e.what());
        return 1;
    }
}
