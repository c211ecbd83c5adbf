// Test All throughput: 1,000 tests against a page server on 127.0.0.1, on the memory backend,
// in the real window and by the command sitequill-check, beside two baselines measured in the
// same run on the same server and pages: one curl process fetching the 1,000 URLs one after
// another, and a shell loop running curl and grep per URL. Then Test All in the window over
// 100,000 quick pages of one site against sitequill-check over the same catalogue, turn about
// (SQBENCH_LARGE_TESTS sets that catalogue's size, SQBENCH_LARGE_RUNS the number of turns, and
// SQBENCH_ONLY=large measures that part alone).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/memory/MemoryBackend.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ThreadedServer.h"
#include "ui/SitequillDlg.h"
#ifdef SQBENCH_WINDOW
#include "WindowSupport.h"
#endif

using namespace sqbench;

namespace {

constexpr int kTests = 1'000;
constexpr int kRuns = 5;
constexpr int kLoopRuns = 3;  // the shell loop is slow
constexpr const char* kNeeded = "Add to basket";
constexpr const char* kForbidden = "Out of stock";

/// A product page of about 4 KB that carries the needed text and not the forbidden one.
std::string Page(const std::string& id) {
    std::string page = "<!DOCTYPE html>\n<html><head><title>Item " + id +
                       "</title></head>\n<body>\n<h1>Item " + id + "</h1>\n";
    for (int i = 0; i < 40; ++i)
        page += "<p>Line " + std::to_string(i) +
                " of the description of this item, with enough words to look real.</p>\n";
    page += "<button>" + std::string(kNeeded) + "</button>\n</body></html>\n";
    return page;
}

/// The ratio of two figures as "2.35x".
std::string Ratio(double a, double b) {
    return FormatNumber(a / b, 2) + "x";
}

struct Figures {
    std::vector<double> product;
    std::vector<double> window;
    std::vector<double> command;  ///< sitequill-check, from its start to its end
    std::vector<double> curlOne;
    std::vector<double> shellLoop;
};

/// Baseline (a): one curl process, the URLs one after another, a new connection for each.
double RunCurl() {
    const auto start = Clock::now();
    const std::string out =
        Capture("curl -s -H 'Connection: close' --config urls.cfg -w '%{num_connects}\\n'");
    const double seconds = Seconds(start, Clock::now());
    std::istringstream lines(out);
    int connects = 0;
    int transfers = 0;
    for (std::string line; std::getline(lines, line); ++transfers)
        connects += std::stoi(line);
    if (transfers != kTests || connects != kTests)
        throw std::runtime_error("curl made " + std::to_string(connects) + " connections for " +
                                 std::to_string(transfers) + " transfers");
    return seconds;
}

/// Baseline (b): what a user would script, curl and grep once per URL.
double RunShellLoop() {
    std::filesystem::remove("loop.log");
    const auto start = Clock::now();
    RunShell("bash loop.sh");
    const double seconds = Seconds(start, Clock::now());
    std::istringstream log(ReadBytes("loop.log"));
    int good = 0;
    for (std::string line; std::getline(log, line);)
        if (line.ends_with(" OK"))
            ++good;
    if (good != kTests)
        throw std::runtime_error("the shell loop found " + std::to_string(good) + " pages good");
    return seconds;
}

Figures Measure(bool withWindow) {
    sqtest::HttpServer server;
    // One request per connection, answered with "Connection: close": every client, the product
    // and both baselines alike, opens a new connection for every page.
    server.Server().set_keep_alive_max_count(1);
    server.Server().Get(R"(/item/(\d+)\.html)",
                        [](const httplib::Request& req, httplib::Response& res) {
                            // Not a text type: the server would otherwise compress every page
                            // for the product (which asks for it) and not for curl, and become
                            // the bottleneck of the product's runs alone.
                            res.set_content(Page(req.matches[1]), "application/octet-stream");
                        });
    server.Start();

    ScratchDir dir;
    WriteBytes("Header.htm", "<html><body>\n");
    WriteBytes("Footer.htm", "\n</body></html>\n");
    Rows rows;
    std::string config;
    std::string urls;
    for (int i = 0; i < kTests; ++i) {
        const std::string url = server.Url("/item/" + std::to_string(i) + ".html");
        rows.push_back({"Item " + std::to_string(i), url, kNeeded, "", kForbidden, "", ""});
        config += "url = \"" + url + "\"\noutput = \"/dev/null\"\n";
        urls += url + "\n";
    }
    WriteBytes("sq.dat", CatalogueFileBytes(rows));
    WriteBytes("urls.cfg", config);
    WriteBytes("urls.txt", urls);
    WriteBytes("loop.sh", std::string("while read -r url; do\n"
                                      "  if curl -s -H 'Connection: close' \"$url\" | grep -qF '") +
                              kNeeded +
                              "'; then echo \"$url OK\"; else echo \"$url Bad\"; fi\n"
                              "done < urls.txt >> loop.log\n");

    Figures figures;
    // Interleaved, so that a burst of load on the machine touches all three alike.
    for (int run = 0; run < kRuns; ++run) {
        figures.product.push_back(RunTestAllInMemory(rows));
#ifdef SQBENCH_WINDOW
        if (withWindow)
            figures.window.push_back(RunTestAllInWindow(kTests));
#endif
        figures.command.push_back(RunCheckCommand(SQBENCH_CHECK_PROGRAM, kTests));
        figures.curlOne.push_back(RunCurl());
        if (run < kLoopRuns)
            figures.shellLoop.push_back(RunShellLoop());
    }
    return figures;
}

#ifdef SQBENCH_WINDOW
/// Test All in the window over many quick pages of one site and sitequill-check over the same
/// catalogue, turn about; false when the window took more than 1.2 times the command's time.
bool MeasureLarge() {
    const char* size = std::getenv("SQBENCH_LARGE_TESTS");
    const int count = size ? std::atoi(size) : 100'000;
    const char* runs = std::getenv("SQBENCH_LARGE_RUNS");
    const int kLargeRuns = runs ? std::max(1, std::atoi(runs)) : 3;
    const std::string page =
        "<html><body><p>An item.</p><button>" + std::string(kNeeded) + "</button></body></html>\n";
    sqtest::ThreadedServer server(sqtest::ThreadedServer::Always(page));
    ScratchDir dir;
    WriteBytes("Header.htm", "<html><body>\n");
    WriteBytes("Footer.htm", "\n</body></html>\n");
    Rows rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rows.push_back({"Item " + std::to_string(i), server.Url("/item/" + std::to_string(i)),
                        kNeeded, "", kForbidden, "", ""});
    WriteBytes("sq.dat", CatalogueFileBytes(rows));
    std::vector<double> window;
    std::vector<double> command;
    std::vector<double> windowCpu;
    std::vector<double> commandCpu;
    for (int run = 0; run < kLargeRuns; ++run) {
        double cpu = CpuSeconds(CpuOf::Thread);
        window.push_back(RunTestAllInWindow(count));
        windowCpu.push_back(CpuSeconds(CpuOf::Thread) - cpu);
        cpu = CpuSeconds(CpuOf::Children);
        command.push_back(RunCheckCommand(SQBENCH_CHECK_PROGRAM, count));
        commandCpu.push_back(CpuSeconds(CpuOf::Children) - cpu);
    }
    // "100,000": the count as the table shows counts.
    const std::string digits = std::to_string(count);
    std::string base = "Test All, ";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            base.push_back(',');
        base.push_back(digits[i]);
    }
    base.append(" quick pages of one site");
    const double w = Median(window);
    const double c = Median(command);
    PrintRow({base + ", window (Xvfb)", FormatSeconds(w), "", "", "", kLargeRuns});
    PrintRow({base + ", sitequill-check", FormatSeconds(c), "", "", "", kLargeRuns});
    PrintRow({base + ": window / sitequill-check", "", Ratio(w, c), "<= 1.2x",
              Verdict(w <= 1.2 * c), kLargeRuns});
    // Processor time varies less than the clock on a machine busy with other work: the window's
    // thread (judging, the list, the drawing; the downloads have a thread of their own) against
    // the whole command (its history's writer included).
    const double wc = Median(windowCpu);
    const double cc = Median(commandCpu);
    PrintRow(
        {base + ", window's thread, processor time", FormatSeconds(wc), "", "", "", kLargeRuns});
    PrintRow(
        {base + ", sitequill-check, processor time", FormatSeconds(cc), "", "", "", kLargeRuns});
    PrintRow({base + ": processor time, window's thread / sitequill-check", "", Ratio(wc, cc), "",
              "", kLargeRuns});
    return w <= 1.2 * c;
}
#endif

/// The 1,000 tests beside the two baselines; false when a figure could not be had.
bool MeasureThousand(bool withWindow, const char* noWindow) {
    try {
        const Figures f = Measure(withWindow);
        const double product = Median(f.product);
        const double curlOne = Median(f.curlOne);
        const double loop = Median(f.shellLoop);
        PrintRow(
            {"Test All, 1,000 tests, memory backend", FormatSeconds(product), "", "", "", kRuns});
        if (withWindow)
            PrintRow({"Test All, 1,000 tests, window (Xvfb)", FormatSeconds(Median(f.window)), "",
                      "", "", kRuns});
        else
            PrintRow({"Test All, 1,000 tests, window", noWindow, "", "", "", 0});
        const double command = Median(f.command);
        PrintRow({"sitequill-check, 1,000 tests, whole process", FormatSeconds(command), "", "", "",
                  kRuns});
        PrintRow({"Baseline (a): one curl process, 1,000 URLs, new connection each",
                  FormatSeconds(curlOne), "", "", "", kRuns});
        PrintRow({"Baseline (b): shell loop, curl and grep per URL", FormatSeconds(loop), "", "",
                  "", kLoopRuns});
        PrintRow({"Test All, memory backend / baseline (a)", "", Ratio(product, curlOne), "<= 2x",
                  Verdict(product <= 2 * curlOne), kRuns});
        PrintRow({"Baseline (b) / Test All, memory backend", "", Ratio(loop, product), ">= 5x",
                  Verdict(loop >= 5 * product), kLoopRuns});
        // The command is held to the window's targets.
        PrintRow({"sitequill-check / baseline (a)", "", Ratio(command, curlOne), "<= 3x",
                  Verdict(command <= 3 * curlOne), kRuns});
        PrintRow({"Baseline (b) / sitequill-check", "", Ratio(loop, command), ">= 5x",
                  Verdict(loop >= 5 * command), kLoopRuns});
        if (withWindow) {
            const double window = Median(f.window);
            PrintRow({"Test All, window / baseline (a)", "", Ratio(window, curlOne), "<= 3x",
                      Verdict(window <= 3 * curlOne), kRuns});
            PrintRow({"Baseline (b) / Test All, window", "", Ratio(loop, window), ">= 5x",
                      Verdict(loop >= 5 * window), kLoopRuns});
            // What a user of the window gives up against the command over the same pages.
            PrintRow({"Test All, window / sitequill-check", "", Ratio(window, command), "<= 1.2x",
                      Verdict(window <= 1.2 * command), kRuns});
        }
    } catch (const std::exception& e) {
        PrintRow({"Test All throughput", std::string("failed: ") + e.what(), "", "", "MISS", 0});
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SQBENCH_WINDOW
    const bool withWindow = StartWindowToolkit(argc, argv);
    const char* noWindow = "not measured: no display";
#else
    (void)argc;
    (void)argv;
    const bool withWindow = false;
    const char* noWindow = "not measured: window not built";
#endif
    int rc = 0;
    const char* only = std::getenv("SQBENCH_ONLY");
    const bool largeOnly = only && std::string(only) == "large";
    if (!largeOnly && !MeasureThousand(withWindow, noWindow))
        rc = 1;
#ifdef SQBENCH_WINDOW
    if (withWindow) {
        try {
            MeasureLarge();
        } catch (const std::exception& e) {
            PrintRow({"Test All, quick pages of one site, window / sitequill-check",
                      std::string("failed: ") + e.what(), "", "", "MISS", 0});
            rc = 1;
        }
    }
#endif
#ifdef SQBENCH_WINDOW
    if (withWindow)
        StopWindowToolkit();
#endif
    return rc;
}
