// What recording the history costs sitequill-check: the same catalogue of quick pages checked
// with the history and with --no-history, turn about in the same run, and the database's size
// per result recorded. SQBENCH_HISTORY_TESTS sets the catalogue's size (100,000 by default).
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "tests/support/ThreadedServer.h"

using namespace sqbench;
using sqtest::ThreadedServer;

namespace {

constexpr const char* kNeeded = "Add to basket";
constexpr double kTarget = 1.1;
constexpr int kRounds = 3;

std::string Ratio(double a, double b) {
    return FormatNumber(a / b, 2) + "x";
}

/// The processor time this process's children have used so far, in seconds.
double ChildrenCpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
    std::vector<double> wall;
    std::vector<double> cpu;  ///< user and system time of the command
};

void Check(int count, bool history, Figures* figures) {
    std::filesystem::remove("tester.log");
    std::filesystem::remove("report.htm");
    // SQBENCH_CHECK sets another build of the command, to compare two builds over the same site.
    const char* other = std::getenv("SQBENCH_CHECK");
    const double cpu = ChildrenCpu();
    const auto start = Clock::now();
    RunShell(std::string("'") + (other ? other : SQBENCH_CHECK_PROGRAM) + "' --quiet" +
             (history ? "" : " --no-history") + " >/dev/null");
    const double seconds = Seconds(start, Clock::now());
    CheckAllGood(count);
    if (figures) {
        figures->wall.push_back(seconds);
        figures->cpu.push_back(ChildrenCpu() - cpu);
    }
}

double FileBytes(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

void Run() {
    const char* size = std::getenv("SQBENCH_HISTORY_TESTS");
    const int count = size ? std::atoi(size) : 100'000;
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
    Figures off;
    Figures on;
    for (int round = 0; round < kRounds; ++round) {
        Check(count, false, &off);
        Check(count, true, &on);
    }
    const std::string base = "sitequill-check, " + std::to_string(count) + " tests of one site";
    const double offWall = Median(off.wall);
    const double onWall = Median(on.wall);
    PrintRow({base + ", --no-history", FormatSeconds(offWall), "", "", "", kRounds});
    PrintRow({base + ", history recorded", FormatSeconds(onWall), "", "", "", kRounds});
    PrintRow({base + ": history / --no-history", "", Ratio(onWall, offWall), "<= 1.1x",
              Verdict(onWall <= kTarget * offWall), kRounds});
    // The processor time too: on a machine shared with other work it varies less.
    const double offCpu = Median(off.cpu);
    const double onCpu = Median(on.cpu);
    PrintRow({base + ", --no-history, processor time", FormatSeconds(offCpu), "", "", "", kRounds});
    PrintRow(
        {base + ", history recorded, processor time", FormatSeconds(onCpu), "", "", "", kRounds});
    PrintRow({base + ": history / --no-history, processor time", "", Ratio(onCpu, offCpu), "", "",
              kRounds});
    const double results = static_cast<double>(count) * (kRounds + 1);
    const double bytes =
        FileBytes("sitequill-history.sqlite") + FileBytes("sitequill-history.sqlite-wal");
    PrintRow({base + ": history database per result", FormatNumber(bytes / results, 0) + " bytes",
              "", "", "", 1});
}

}  // namespace

int main() {
    try {
        const ScratchDir dir;
        Run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "HistoryBench: %s\n", e.what());
        return 1;
    }
}
