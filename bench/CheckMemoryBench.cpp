// sitequill-check at a million tests: the peak memory and the time per test of --junit over
// catalogues of 100,000 and 1,000,000 tests whose pages are refused at once (a port on
// 127.0.0.1 that nothing listens on), so that what is measured is the program's own cost; and
// the same for its tests and outputs alone (the catalogue's tests read, each made a judged test
// and streamed into the JUnit, JSON, Prometheus and Nagios outputs), without the run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "catalogue/CatalogueFormat.h"
#include "check/JUnit.h"
#include "check/JsonResults.h"
#include "check/Nagios.h"
#include "check/Prometheus.h"
#include "check/SelectedTests.h"
#include "platform/TextFile.h"
#include "run/JudgedRow.h"
#include "tests/support/LoopbackServer.h"

using namespace sqbench;

namespace {

constexpr double kMiB = 1 << 20;

/// Writes "sq.dat" with `tests` tests of one refused site, as the window saves it; returns its
/// size in bytes.
long long WriteCatalogue(int tests, int port) {
    std::ofstream out("sq.dat", std::ios::binary);
    std::string bytes(catalogue::kCatalogueHead);
    bytes += "\r\n";
    const std::string site = "http://127.0.0.1:" + std::to_string(port) + "/page/";
    for (int i = tests; i >= 1; --i) {  // the file holds the bottom row first
        const std::string n = std::to_string(i);
        const TestEntry entry{"Page " + n, site + n, "Welcome", "", "Error", "", "page " + n};
        catalogue::AppendEntry(bytes, catalogue::ViewOf(entry));
        if (bytes.size() > (1 << 20)) {
            out << bytes;
            bytes.clear();
        }
    }
    out << bytes;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write sq.dat");
    return static_cast<long long>(std::filesystem::file_size("sq.dat"));
}

struct Figures {
    long long peakBytes = 0;
    double seconds = 0;
};

/// Runs `sitequill-check --junit junit.xml --quiet` in this folder as a process of its own and
/// measures it; throws unless it judged every test as not downloaded.
Figures RunCheck(int tests) {
    std::filesystem::remove("tester.log");
    std::filesystem::remove("report.htm");
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start sitequill-check");
    if (child == 0) {
        if (!std::freopen("/dev/null", "w", stdout))
            ::_exit(127);
        ::execl(SQBENCH_CHECK_PROGRAM, SQBENCH_CHECK_PROGRAM, "--junit", "junit.xml", "--quiet",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child)
        throw std::runtime_error("cannot wait for sitequill-check");
    Figures figures;
    figures.seconds = Seconds(start, Clock::now());
    figures.peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
    // Every page refused: the run ends "not all OK", and the report counts each as an error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
        throw std::runtime_error("sitequill-check did not end with status 1");
    std::ifstream junit("junit.xml");
    std::string head;
    std::getline(junit, head);
    std::getline(junit, head);
    if (head.find(" tests=\"" + std::to_string(tests) + "\" failures=\"0\" errors=\"" +
                  std::to_string(tests) + "\"") == std::string::npos)
        throw std::runtime_error("the JUnit report does not hold every test: " + head);
    return figures;
}

/// In a process of its own: reads the catalogue's tests and streams each, judged "not
/// downloaded", into the outputs; throws unless it ends well.
Figures RunOutputsAlone(int tests) {
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        // Read as the command reads it.
        std::optional<std::string> bytes =
            platform::ReadSavedFileBytes("sq.dat", catalogue::kCatalogueReadLimit, nullptr);
        if (!bytes)
            ::_exit(1);
        const check::SelectedTests selected(std::move(*bytes));
        check::JUnitWriter junit;
        check::PrometheusWriter prometheus;
        check::JsonWriter json;
        check::NagiosSummary nagios;
        std::string error;
        if (!junit.Open("junit.xml", error) || !prometheus.Open("sq.prom", selected, "", error) ||
            !json.Open("r.json", std::filesystem::absolute("r.json"), error))
            ::_exit(1);
        check::RunReport report;
        report.tally.total = static_cast<int>(selected.Size());
        for (std::size_t i = 0; i < selected.Size(); ++i) {
            run::JudgedRow row;
            row.test = selected.At(i);
            row.resultText = "404";
            row.verdict.outcome = check::Outcome::NotDownloaded;
            row.status = run::Status::NotDownloaded;
            report.tally.Add(row);
            junit.Judged(row, {});
            prometheus.Judged(row, {});
            json.Judged(row, {});
            nagios.Add(row);
        }
        const check::SuiteInfo suite{"bench", "2026-01-01T00:00:00", 1};
        const check::RunEnd end{report, suite, selected};
        int status = 0;
        const bool written = junit.Finish(end, error) && prometheus.Finish(end, error) &&
                             json.Finish(end, error) &&
                             nagios.Line(report, status).starts_with("SITEQUILL CRITICAL");
        ::_exit(written ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("the outputs alone failed");
    Figures figures;
    figures.seconds = Seconds(start, Clock::now());
    figures.peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
    if (static_cast<int>(std::filesystem::file_size("junit.xml")) < tests * 100)
        throw std::runtime_error("the outputs alone wrote too little");
    return figures;
}

/// The rows of one measurement at 100,000 and at 1,000,000 tests: the peak memory against the
/// target, and the time per test against that at 100,000.
void Measure(const std::string& what, Figures (*run)(int), int port) {
    double perTestAt100k = 0;
    for (const int tests : {100000, 1000000}) {
        ScratchDir dir;
        const long long catalogue = WriteCatalogue(tests, port);
        const Figures f = run(tests);
        const double target = 2.0 * static_cast<double>(catalogue) + 128 * kMiB;
        const double ratio = static_cast<double>(f.peakBytes) / target;
        const std::string count = tests == 100000 ? "100,000" : "1,000,000";
        PrintRow({what + ", " + count + " refused tests, peak memory / (2 x catalogue + 128 MiB)",
                  FormatNumber(static_cast<double>(f.peakBytes) / kMiB, 0) + " MiB / " +
                      FormatNumber(target / kMiB, 0) + " MiB (catalogue " +
                      FormatNumber(static_cast<double>(catalogue) / kMiB, 0) + " MiB)",
                  FormatNumber(ratio, 2) + "x", "<= 1x", Verdict(ratio <= 1), 1});
        const double perTest = f.seconds / tests;
        if (tests == 100000) {
            perTestAt100k = perTest;
            PrintRow({what + ", 100,000 refused tests, time per test",
                      FormatNumber(perTest * 1e6, 1) + " us (" + FormatSeconds(f.seconds) + ")", "",
                      "", "", 1});
        } else {
            const double growth = perTest / perTestAt100k;
            PrintRow({what + ", time per test at 1,000,000 / at 100,000",
                      FormatNumber(perTest * 1e6, 1) + " us (" + FormatSeconds(f.seconds) + ")",
                      FormatNumber(growth, 2) + "x", "<= 1.2x", Verdict(growth <= 1.2), 1});
        }
    }
}

}  // namespace

int main() {
    try {
        const int port = sqtest::ClosedPort();
        Measure("sitequill-check --junit", RunCheck, port);
        Measure("sitequill-check's tests and outputs alone", RunOutputsAlone, port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CheckMemoryBench: %s\n", e.what());
        return 1;
    }
    return 0;
}
