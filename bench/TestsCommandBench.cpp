// sitequill-tests at scale: the peak memory of importing a million pages (a URL list and a
// sitemap) against the size of the catalogue it makes, and the time of add and remove on a
// catalogue of 100,000 tests against loading and saving that catalogue once.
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
#include "check/TestsCommand.h"
#include "platform/TextFile.h"

using namespace sqbench;

namespace {

constexpr int kPages = 1000000;
constexpr int kTests = 100000;

/// Runs sitequill-tests with these arguments as a process of its own, its output dropped, and
/// returns its peak resident memory in bytes; throws unless it ends with status 0.
long long PeakBytesOf(const std::vector<std::string>& args) {
    std::vector<std::string> argv{SQBENCH_TESTS_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start sitequill-tests");
    if (child == 0) {
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        if (!std::freopen("/dev/null", "w", stdout))
            ::_exit(127);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("sitequill-tests " + args.at(0) + " failed");
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

void ImportMemory(const char* what, const std::string& sourceName, const std::string& source) {
    ScratchDir dir;
    WriteBytes(sourceName, source);
    const long long peak = PeakBytesOf({"import", sourceName, "--pos", "</html>"});
    const auto catalogue = static_cast<long long>(std::filesystem::file_size("sq.dat"));
    if (catalogue::ParseCatalogue(ReadBytes("sq.dat")).size() != kPages)
        throw std::runtime_error("the import did not make a million tests");
    const double ratio = static_cast<double>(peak) / static_cast<double>(catalogue);
    PrintRow({std::string("sitequill-tests import, 1,000,000 pages from ") + what +
                  ", peak memory / catalogue made",
              FormatNumber(static_cast<double>(peak) / (1 << 20), 0) + " MiB / " +
                  FormatNumber(static_cast<double>(catalogue) / (1 << 20), 0) + " MiB",
              FormatNumber(ratio, 2) + "x", "<= 2x", Verdict(ratio <= 2), 1});
}

/// Seconds for one run of sitequill-tests in this process, its output dropped.
double TimeCommand(const std::vector<std::string>& args) {
    std::FILE* out = std::fopen("/dev/null", "w");
    const Clock::time_point start = Clock::now();
    const int status = check::RunTestsCommand(args, out, stderr);
    const double seconds = Seconds(start, Clock::now());
    std::fclose(out);
    if (status != 0)
        throw std::runtime_error("sitequill-tests " + args.at(0) + " failed");
    return seconds;
}

/// Seconds to load the catalogue and save it once, with the catalogue format and the safe
/// save that the window uses.
double TimeLoadAndSave() {
    const Clock::time_point start = Clock::now();
    const std::optional<std::string> bytes =
        platform::ReadFileBytes("sq.dat", catalogue::kCatalogueReadLimit);
    if (!bytes)
        throw std::runtime_error("cannot read sq.dat");
    const std::vector<TestEntry> rows = catalogue::ParseCatalogue(*bytes);
    if (platform::ReplaceFileBytes("sq.dat", catalogue::FormatCatalogue(rows)) !=
        platform::WriteResult::Ok)
        throw std::runtime_error("cannot write sq.dat");
    return Seconds(start, Clock::now());
}

void EditTime() {
    ScratchDir dir;
    Rows rows;
    for (int i = 0; i < kTests; ++i) {
        const std::string id = std::to_string(i);
        rows.push_back({"Product page " + id, "https://shop.example.com/item/" + id + ".html",
                        "Add to basket", "Item " + id, "Out of stock", "",
                        "Checks that item " + id + " can be bought"});
    }
    WriteBytes("sq.dat", CatalogueFileBytes(rows));
    constexpr int kRuns = 9;
    std::vector<double> base;
    std::vector<double> add;
    std::vector<double> remove;
    for (int run = 0; run < kRuns; ++run) {
        base.push_back(TimeLoadAndSave());
        add.push_back(TimeCommand({"add", "New test", "https://shop.example.com/new"}));
        remove.push_back(TimeCommand({"remove", "New test"}));
    }
    const double baseline = Median(base);
    for (const auto& [verb, times] : {std::pair{"add", add}, std::pair{"remove", remove}}) {
        const double ratio = Median(times) / baseline;
        PrintRow({std::string("sitequill-tests ") + verb +
                      ", 100,000 tests, / loading and saving them once",
                  FormatSeconds(Median(times)) + " / " + FormatSeconds(baseline),
                  FormatNumber(ratio, 2) + "x", "<= 1.2x", Verdict(ratio <= 1.2), kRuns});
    }
}

}  // namespace

int main() {
    try {
        std::string list;
        std::string sitemap =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
        for (int i = 0; i < kPages; ++i) {
            const std::string url = "https://www.example.com/page/" + std::to_string(i);
            list += url + "\n";
            sitemap += "<url><loc>" + url + "</loc><lastmod>2026-12-01</lastmod></url>\n";
        }
        sitemap += "</urlset>\n";
        ImportMemory("a URL list", "urls.txt", list);
        ImportMemory("a sitemap", "sitemap.xml", sitemap);
        EditTime();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TestsCommandBench: %s\n", e.what());
        return 1;
    }
    return 0;
}
