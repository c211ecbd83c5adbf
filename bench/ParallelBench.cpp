// Test All at network speed: 1,000 tests of pages that answer after 50 ms (over four sites, and
// on one site) and of HTTPS pages over four sites, on the memory backend and in the real window,
// beside curl fetching the same URLs in parallel in the same run; and the peak memory of a run
// whose pages arrive faster than they are judged.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/DownloadRun.h"
#include "platform/memory/MemoryBackend.h"
#include "tests/support/ThreadedServer.h"
#include "ui/SitequillDlg.h"
#ifdef SQBENCH_WINDOW
#include "WindowSupport.h"
#endif

using namespace sqbench;
using sqtest::ServerCounter;
using sqtest::ServerOptions;
using sqtest::ThreadedServer;

namespace {

constexpr int kTests = 1'000;
constexpr int kRuns = 3;       // a 50 ms run takes seconds
constexpr int kQuickRuns = 9;  // an HTTPS run on loopback takes a tenth of a second: more runs
constexpr const char* kNeeded = "Add to basket";
constexpr double kTarget = 1.3;
/// The window over HTTPS pages: its rows are shown at the engine's keep-alive, not one by one.
constexpr double kWindowTlsTarget = 1.1;

/// A product page of about 4 KB that carries the needed text.
std::string Page() {
    std::string page = "<!DOCTYPE html>\n<html><head><title>Item</title></head>\n<body>\n";
    for (int i = 0; i < 40; ++i)
        page += "<p>Line " + std::to_string(i) +
                " of the description of this item, with enough words to look real.</p>\n";
    return page + "<button>" + kNeeded + "</button>\n</body></html>\n";
}

std::string Ratio(double a, double b) {
    return FormatNumber(a / b, 2) + "x";
}

struct Scenario {
    std::string name;
    int sites;
    int delayMs;
    bool tls;
    int curlParallel;
    int runs;
};

struct Result {
    std::vector<double> product;
    std::vector<double> command;  ///< sitequill-check, a process of its own
    std::vector<double> window;
    std::vector<double> curl;
    int serverMaxInFlight = 0;
};

Result Measure(const Scenario& s, [[maybe_unused]] bool withWindow,
               const sqtest::TestCertificates* certs) {
    ServerCounter counter;
    std::vector<std::unique_ptr<ThreadedServer>> sites;
    const std::string page = Page();
    for (int i = 0; i < s.sites; ++i) {
        ServerOptions options;
        options.counter = &counter;
        options.delay = std::chrono::milliseconds(s.delayMs);
        if (s.tls) {
            options.certFile = certs->certFile;
            options.keyFile = certs->keyFile;
        }
        // A thread per connection: the server serves every client connection at once.
        sites.push_back(std::make_unique<ThreadedServer>(ThreadedServer::Always(page), options));
    }
    Rows rows;
    std::string config;
    for (int i = 0; i < kTests; ++i) {
        const std::string url = sites[i % s.sites]->Url("/item/" + std::to_string(i) + ".html");
        rows.push_back({"Item " + std::to_string(i), url, kNeeded, "", "", "", ""});
        config += "url = \"" + url + "\"\noutput = \"/dev/null\"\n";
    }
    WriteBytes("sq.dat", CatalogueFileBytes(rows));
    WriteBytes("urls.cfg", config);
    const std::string curlExtra = s.tls ? "--cacert " + certs->caFile : "";

    Result r;
    auto checkServer = [&](int expectedRequests) {
        if (counter.requests != expectedRequests)
            throw std::runtime_error("the server answered " + std::to_string(counter.requests) +
                                     " requests of " + std::to_string(expectedRequests));
        r.serverMaxInFlight = std::max(r.serverMaxInFlight, counter.maxInFlight.load());
        counter.requests = 0;
    };
    for (int run = 0; run < s.runs; ++run) {
        r.product.push_back(RunTestAllInMemory(rows));
        checkServer(kTests);
        // The command trusts only the system's authorities, which do not know the benchmark's.
        if (!s.tls) {
            r.command.push_back(RunCheckCommand(SQBENCH_CHECK_PROGRAM, kTests));
            checkServer(kTests);
        }
#ifdef SQBENCH_WINDOW
        if (withWindow) {
            r.window.push_back(RunTestAllInWindow(kTests));
            checkServer(kTests);
        }
#endif
        r.curl.push_back(RunCurlParallel(s.curlParallel, curlExtra, kTests));
        checkServer(kTests);
    }
    return r;
}

/// Peak memory of a run of 1,000 pages of 256 KiB that arrive far faster than they are judged
/// (each holds its needed text at the end): what downloading ahead holds stays in its budget.
double PeakMiBOfFastBigPages() {
    const std::string page = std::string(256 * 1024 - 64, '.') + kNeeded;
    ThreadedServer server(ThreadedServer::Always(page));
    Rows rows;
    for (int i = 0; i < kTests; ++i)
        rows.push_back({"Big " + std::to_string(i),
                        server.Url("/big/" + std::to_string(i) + ".html"), kNeeded, "", "", "",
                        ""});
    const long before = PeakKiB();
    RunTestAllInMemory(rows);
    return static_cast<double>(PeakKiB() - before) / 1024.0;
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
    int rc = 0;
    try {
        ScratchDir dir;
        WriteBytes("Header.htm", "<html><body>\n");
        WriteBytes("Footer.htm", "\n</body></html>\n");
        // Peak memory first, while this process has not yet grown for anything else.
        const double budgetMiB =
            static_cast<double>(engine::CurrentInternetLimits().aheadBudgetBytes) / 1048576.0;
        const double peak = PeakMiBOfFastBigPages();
        PrintRow(
            {"Test All, 1,000 pages of 256 KiB at loopback speed: peak memory beyond "
             "the process's baseline",
             FormatNumber(peak, 1) + " MiB", "",
             "< " + FormatNumber(budgetMiB, 0) + " MiB budget + largest page",
             Verdict(peak < budgetMiB + 0.25), 1});

        const sqtest::TestCertificates certs(std::filesystem::current_path().string());
        // The product trusts the benchmark's own authority, as curl's --cacert does.
        engine::UseCaFileForTesting(certs.caFile);
        const std::vector<Scenario> scenarios{
            {"pages after 50 ms, four sites", 4, 50, false, 16, kRuns},
            {"pages after 50 ms, one site", 1, 50, false, 6, kRuns},
            {"HTTPS pages, four sites", 4, 0, true, 16, kQuickRuns},
        };
        // SQBENCH_ONLY=HTTPS (say) measures only the scenarios whose name holds that text.
        const char* only = std::getenv("SQBENCH_ONLY");
        for (const Scenario& s : scenarios) {
            if (only && s.name.find(only) == std::string::npos)
                continue;
            const Result r = Measure(s, withWindow, &certs);
            const double product = Median(r.product);
            const double curl = Median(r.curl);
            const std::string base = "Test All, 1,000 " + s.name;
            const std::string curlName = "curl --parallel --parallel-immediate --parallel-max " +
                                         std::to_string(s.curlParallel) +
                                         (s.tls ? " --cacert" : "");
            PrintRow({base + ": memory backend", FormatSeconds(product), "", "", "", s.runs});
            PrintRow({base + ": " + curlName, FormatSeconds(curl), "", "", "", s.runs});
            PrintRow({base + ": memory backend / curl", "", Ratio(product, curl), "<= 1.3x",
                      Verdict(product <= kTarget * curl), s.runs});
            if (!r.command.empty()) {
                const double command = Median(r.command);
                PrintRow({base + ": sitequill-check", FormatSeconds(command), "", "", "", s.runs});
                PrintRow({base + ": sitequill-check / curl", "", Ratio(command, curl), "<= 1.3x",
                          Verdict(command <= kTarget * curl), s.runs});
            }
            if (withWindow) {
                const double window = Median(r.window);
                PrintRow({base + ": window (Xvfb)", FormatSeconds(window), "", "", "", s.runs});
                const double target = s.tls ? kWindowTlsTarget : kTarget;
                PrintRow({base + ": window / curl", "", Ratio(window, curl),
                          s.tls ? "<= 1.1x" : "<= 1.3x", Verdict(window <= target * curl), s.runs});
            }
            PrintRow({base + ": the server's most requests at once",
                      std::to_string(r.serverMaxInFlight), "", "", "", s.runs});
        }
        engine::UseCaFileForTesting("");
    } catch (const std::exception& e) {
        PrintRow(
            {"Test All at network speed", std::string("failed: ") + e.what(), "", "", "MISS", 0});
        rc = 1;
    }
#ifdef SQBENCH_WINDOW
    if (withWindow)
        StopWindowToolkit();
#endif
    return rc;
}
