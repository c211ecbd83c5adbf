// The download engine at scale: sitequill-check over 10,000 and 100,000 tests of one quick site
// beside curl; the window's Test All over 100,000 tests; 1,000 pages after 50 ms on one HTTP/2
// site beside curl, which multiplexes as browsers do; 10,000 quick pages of one HTTPS site over
// HTTP/1.1 beside curl, where each page's certificate ends are recorded; and the peak memory of
// compressed pages that arrive ahead of a slow first row and each decode to more than the budget.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/DownloadRun.h"
#include "tests/support/Gzip.h"
#include "tests/support/H2Server.h"
#include "tests/support/ThreadedServer.h"
#ifdef SQBENCH_WINDOW
#include "WindowSupport.h"
#endif

using namespace sqbench;
using sqtest::H2Server;
using sqtest::ServerOptions;
using sqtest::ThreadedServer;

namespace {

constexpr const char* kNeeded = "Add to basket";
// The largest ratio to curl that still passes; each row's target text is written out beside it as
// "<= 1.3x".
constexpr double kTarget = 1.3;

std::string Ratio(double a, double b) {
    // For example, 13 s against 10 s gives "1.30x", rounded to two places.
    return FormatNumber(a / b, 2) + "x";
}

bool Wanted(const std::string& name) {
    const char* only = std::getenv("SQBENCH_ONLY");
    // With SQBENCH_ONLY unset every section runs; otherwise a section runs when its name contains
    // the value, so "HTTP" selects both "HTTP/2" and "HTTPS".
    return !only || name.find(only) != std::string::npos;
}

/// Rows of `count` tests whose URLs `url` makes, and curl's config for the same URLs.
Rows MakeRows(int count, const std::function<std::string(int)>& url) {
    // Each row holds a title, the URL, the text the page must contain and four empty fields.
    Rows rows;
    std::string config;
    for (int i = 0; i < count; ++i) {
        rows.push_back({"Item " + std::to_string(i), url(i), kNeeded, "", "", "", ""});
        // curl reads this config and writes each page to /dev/null, so it fetches exactly the URLs
        // that sitequill-check tests.
        config += "url = \"" + rows.back()[1] + "\"\noutput = \"/dev/null\"\n";
    }
    // Both files are rewritten on every call, so the next check or curl run reads only the latest
    // rows.
    WriteBytes("sq.dat", CatalogueFileBytes(rows));
    WriteBytes("urls.cfg", config);
    return rows;
}

/// What the engine does over `rows` under the present limits, run on its own.
engine::DownloadStats EngineStats(const Rows& rows) {
    std::vector<std::string> urls;
    for (const auto& row : rows)
        urls.push_back(row[1]);
    engine::DownloadRun run(urls, "Sitequill 1.0 Agent", "Accept: */*\r\n\r\n", nullptr, nullptr);
    // Waits for each row in catalogue order and releases it before the next, as a consumer of
    // results would; Stats is read only after every row is released.
    for (std::size_t r = 0; r < urls.size(); ++r) {
        run.Wait(r);
        run.Release(r);
    }
    return run.Stats();
}

/// Resets this process's peak resident memory, so that the next figure is its own.
void ResetPeak() {
    // The stream is a temporary, so it is flushed and closed by the end of the statement, before
    // PeakKiB is next read.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void Scale() {
    const std::string page =
        "<html><body><p>An item.</p><button>" + std::string(kNeeded) + "</button></body></html>\n";
    ThreadedServer server(ThreadedServer::Always(page));
    double perTest10k = 0;
    // The 10,000 run only records its time per test. For example, 5 s over 10,000 gives 0.5 ms, so
    // the 100,000 run passes at up to 0.6 ms a test, or 60 s.
    for (const int count : {10'000, 100'000}) {
        // The server answers every path with the same page, so the catalogue grows without any new
        // server.
        MakeRows(count, [&](int i) { return server.Url("/item/" + std::to_string(i)); });
        const double check = RunCheckCommand(SQBENCH_CHECK_PROGRAM, count);
        const double perTest = check / count;
        const std::string base = std::string("sitequill-check, ") +
                                 (count == 10'000 ? "10,000" : "100,000") + " tests of one site";
        PrintRow({base, FormatSeconds(check), "", "", "", 1});
        if (count == 10'000) {
            perTest10k = perTest;
            // curl and the window are measured only at 100,000 tests.
            continue;
        }
        PrintRow({base + ": time per test / that at 10,000", "", Ratio(perTest, perTest10k),
                  "<= 1.2x", Verdict(perTest <= 1.2 * perTest10k), 1});
        const double curl = RunCurlParallel(6, "", count);
        PrintRow({base + ": curl --parallel --parallel-immediate --parallel-max 6",
                  FormatSeconds(curl), "", "", "", 1});
        PrintRow({base + ": sitequill-check / curl", "", Ratio(check, curl), "<= 1.3x",
                  Verdict(check <= kTarget * curl), 1});
#ifdef SQBENCH_WINDOW
        ResetPeak();
        // The baseline is taken right after the reset, so the difference is the window run's own
        // growth.
        const long before = PeakKiB();
        const double window = RunTestAllInWindow(count);
        const double peak = static_cast<double>(PeakKiB() - before) / 1024.0;
        PrintRow({"Window (Xvfb), Test All over 100,000 tests of one site", FormatSeconds(window),
                  "", "", "", 1});
        PrintRow({"Window (Xvfb), Test All over 100,000 tests: peak memory beyond the baseline",
                  FormatNumber(peak, 1) + " MiB", "", "", "", 1});
#endif
    }
}

// Declared here because Http2 needs it before its definition below.
std::string CheckTrusting(const sqtest::TestCertificates& certs);

void Http2(const sqtest::TestCertificates& certs) {
    H2Server::Options options;
    options.certFile = certs.certFile;
    options.keyFile = certs.keyFile;
    // Every response waits 50 ms, and one connection may carry up to 128 streams, so the time
    // depends on how many requests are in flight at once.
    options.delay = std::chrono::milliseconds(50);
    options.maxStreams = 128;
    const std::string page =
        "<html><body><button>" + std::string(kNeeded) + "</button></body></html>";
    // Every request gets the same page: the copy is meant.
    options.page = [page](const std::string&) {
        return page;  // NOLINT(performance-no-automatic-move): served again on the next request
    };
    H2Server server(options);
    constexpr int kTests = 1'000;
    MakeRows(kTests, [&](int i) { return server.Url("/item/" + std::to_string(i)); });
    const std::string base = "1,000 pages after 50 ms, one HTTP/2 site";
    std::string connections;
    auto checkServer = [&](const char* who) {
        // Each client must have made exactly kTests requests since the previous check. The throw
        // ends every remaining section and lands in main's catch as a MISS.
        if (server.Count().requests != kTests)
            throw std::runtime_error(std::string(who) + ": the server answered " +
                                     std::to_string(server.Count().requests.load()));
        // Both counters go back to zero here, since exchange(0) reads the connections and clears
        // them, so the next client is counted from nothing.
        server.Count().requests = 0;
        connections += std::string(connections.empty() ? "" : ", ") + who + " " +
                       std::to_string(server.Count().connections.exchange(0));
    };
    const double curl = RunCurlParallel(16, "--cacert " + certs.caFile, kTests);
    checkServer("curl");
    PrintRow({base + ": curl --parallel --parallel-immediate --parallel-max 16 --cacert",
              FormatSeconds(curl), "", "", "", 1});
    // sitequill-check trusts the system's store: in a mount namespace of its own, that store
    // is the benchmark's authority.
    const double check = RunCheckCommand(CheckTrusting(certs), kTests);
    checkServer("sitequill-check");
    PrintRow({base + ": sitequill-check", FormatSeconds(check), "", "", "", 1});
    PrintRow({base + ": sitequill-check / curl", "", Ratio(check, curl), "<= 1.3x",
              Verdict(check <= kTarget * curl), 1});
#ifdef SQBENCH_WINDOW
    const double window = RunTestAllInWindow(kTests);
    checkServer("window");
    PrintRow({base + ": window (Xvfb)", FormatSeconds(window), "", "", "", 1});
    PrintRow({base + ": window / curl", "", Ratio(window, curl), "<= 1.3x",
              Verdict(window <= kTarget * curl), 1});
#endif
    // maxInFlight is never reset, so it is the highest number of requests at once across all the
    // clients above.
    PrintRow(
        {base + ": connections opened (" + connections + "); the server's most requests at once",
         std::to_string(server.Count().maxInFlight.load()), "", "", "", 1});
}

/// sitequill-check trusting the benchmark's authority as its system's store, in a mount
/// namespace of its own.
std::string CheckTrusting(const sqtest::TestCertificates& certs) {
    std::string program = std::filesystem::absolute("check-with-bench-ca").string();
    // unshare -m gives the command a private mount namespace, so the bind mount over the system
    // bundle reaches only this process. "$@" passes the check's arguments through, with sh as $0.
    WriteBytes(program, "#!/bin/sh\nexec unshare -m sh -c 'mount --bind " + certs.caFile +
                            " /etc/ssl/certs/ca-certificates.crt && exec " + SQBENCH_CHECK_PROGRAM +
                            " \"$@\"' sh \"$@\"\n");
    // Replaces the mode with read, write and execute for the owner, so the script can be run by
    // its path.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
}

void Https(const sqtest::TestCertificates& certs) {
    ServerOptions options;
    options.certFile = certs.certFile;
    options.keyFile = certs.keyFile;
    const std::string page =
        "<html><body><p>An item.</p><button>" + std::string(kNeeded) + "</button></body></html>\n";
    ThreadedServer server(ThreadedServer::Always(page), options);
    constexpr int kTests = 10'000;
    MakeRows(kTests, [&](int i) { return server.Url("/item/" + std::to_string(i)); });
    const std::string base = "10,000 quick pages of one HTTPS site over HTTP/1.1";
    const double curl = RunCurlParallel(6, "--http1.1 --cacert " + certs.caFile, kTests);
    PrintRow({base + ": curl --parallel --parallel-immediate --parallel-max 6 --http1.1 --cacert",
              FormatSeconds(curl), "", "", "", 1});
    // The same wrapper file is written again, over the one Http2 left.
    const double check = RunCheckCommand(CheckTrusting(certs), kTests);
    PrintRow({base + ": sitequill-check (each page's certificate ends recorded)",
              FormatSeconds(check), "", "", "", 1});
    PrintRow({base + ": sitequill-check / curl", "", Ratio(check, curl), "<= 1.3x",
              Verdict(check <= kTarget * curl), 1});
}

void CompressedAhead() {
    auto& limits = engine::CurrentInternetLimits();
    // The extra 16 MiB (16 << 20 bytes) makes each decoded page larger than the whole ahead budget
    // on its own.
    const std::size_t page = limits.aheadBudgetBytes + (16u << 20);  // 80 MiB decoded
    // The needed text comes last, so a page passes only once it is fully decoded. The decoded size
    // is page − 64 + 13 = page − 51 bytes, still beyond the budget.
    const std::string gzipped = sqtest::Gzip(std::string(page - 64, '.') + kNeeded);
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
        std::to_string(gzipped.size()) + "\r\n\r\n" + gzipped;
    ThreadedServer pages([&](const std::string&) {
        return response;  // NOLINT(performance-no-automatic-move): served again on every request
    });
    ServerOptions slowOptions;
    slowOptions.delay = std::chrono::milliseconds(3000);
    // The first row answers after 3 s. Rows are taken in order, so the 23 large pages after it
    // finish first and must be held or spilled.
    ThreadedServer slow(ThreadedServer::Always(std::string("Slow ") + kNeeded), slowOptions);
    const Rows rows = MakeRows(24, [&](int i) {
        return i == 0 ? slow.Url("/slow") : pages.Url("/big/" + std::to_string(i));
    });
    const double budgetMiB = static_cast<double>(limits.aheadBudgetBytes) / 1048576.0;
    const double pageMiB = static_cast<double>(page) / 1048576.0;
    // At 100 transfers all 23 large pages can download at once; at 16 only some can.
    for (const int jobs : {16, 100}) {
        limits.maxTransfers = jobs;
        ResetPeak();
        const long before = PeakKiB();
        RunTestAllInMemory(rows);
        const double peak = static_cast<double>(PeakKiB() - before) / 1024.0;
        // With 256 KiB a transfer, as the row's label states, 16 transfers allow 4 MiB and 100
        // allow 25 MiB.
        const double allowance =
            static_cast<double>(engine::kTransferAllowanceBytes * static_cast<std::size_t>(jobs)) /
            1048576.0;
        // Runs after the peak is read, so its own memory is not counted; its figures only fill in
        // the label.
        const engine::DownloadStats stats = EngineStats(rows);
        PrintRow({"Slow first row, then 23 gzip pages of " + FormatNumber(pageMiB, 0) +
                      " MiB decoded, " + std::to_string(jobs) +
                      " transfers: peak memory beyond the baseline (" +
                      std::to_string(stats.spilledRows) +
                      " pages went to the temporary file; most held ahead " +
                      FormatNumber(static_cast<double>(stats.peakHeldAhead) / 1048576.0, 1) +
                      " MiB)",
                  FormatNumber(peak, 1) + " MiB", "",
                  "<= " + FormatNumber(budgetMiB + allowance + pageMiB, 1) +
                      " MiB (budget + 256 KiB a transfer + page judged)",
                  Verdict(peak <= budgetMiB + allowance + pageMiB), 1});
    }
    // Puts back the default limits so that the HTTP/2, HTTPS and scale sections run under them.
    limits = engine::InternetLimits{};
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SQBENCH_WINDOW
    StartWindowToolkit(argc, argv);
#else
    (void)argc;
    (void)argv;
#endif
    // As the programs do at their start.
    engine::InternetStartup();
    int rc = 0;
    try {
        ScratchDir dir;
        WriteBytes("Header.htm", "<html><body>\n");
        WriteBytes("Footer.htm", "\n</body></html>\n");
        // The memory section runs first, before any HTTPS setup.
        if (Wanted("memory"))
            CompressedAhead();
        if (Wanted("HTTP/2") || Wanted("HTTPS")) {
            const sqtest::TestCertificates certs(std::filesystem::current_path().string());
            // Points the engine in this process at the benchmark's authority; the window's Test
            // All in Http2 runs here.
            engine::UseCaFileForTesting(certs.caFile);
            if (Wanted("HTTP/2"))
                Http2(certs);
            if (Wanted("HTTPS"))
                Https(certs);
            // Undone once both HTTPS sections are over.
            engine::UseCaFileForTesting("");
        }
        if (Wanted("scale"))
            Scale();
    } catch (const std::exception& e) {
        // One failure skips every section after it and reports a single MISS row; the exit status
        // becomes 1.
        PrintRow({"Download engine", std::string("failed: ") + e.what(), "", "", "MISS", 0});
        rc = 1;
    }
#ifdef SQBENCH_WINDOW
    StopWindowToolkit();
#endif
    return rc;
}
