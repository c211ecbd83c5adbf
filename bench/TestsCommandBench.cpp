// sitequill-tests at scale: the peak memory of importing a million pages (a URL list and a
// sitemap) against the size of the catalogue it makes, the peak memory of importing sitemaps
// that are mostly markup an import skips (comments, processing instructions, unknown elements,
// a compression bomb), and the time of add and remove on a catalogue of 100,000 tests against
// loading and saving that catalogue once. `TestsCommandBench skipped` runs only the skipped
// markup.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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
/// returns its peak resident memory in bytes; throws unless it ends with `expected` status.
long long PeakBytesOf(const std::vector<std::string>& args, int expected = 0) {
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
        WEXITSTATUS(status) != expected)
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

/// Writes a gzip file of `pieces` written one after the other, `times` times each in turn.
void WriteGzip(const std::string& name, const std::vector<std::pair<std::string, int>>& pieces) {
    gzFile gz = gzopen(name.c_str(), "wb9");
    if (!gz)
        throw std::runtime_error("cannot write " + name);
    for (const auto& [piece, times] : pieces)
        for (int i = 0; i < times; ++i)
            if (gzwrite(gz, piece.data(), static_cast<unsigned>(piece.size())) !=
                static_cast<int>(piece.size()))
                throw std::runtime_error("cannot write " + name);
    gzclose(gz);
}

/// The peak memory of importing a sitemap of one page and 100 MiB of what an import skips,
/// beyond the catalogue it makes; and of a bomb of comments refused at the size limit.
void SkippedMarkupMemory() {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
        "xmlns:x=\"http://example.com/other\">\n";
    const std::string page = "<url><loc>https://www.example.com/</loc></url>\n";
    const std::string tail = "</urlset>\n";
    const std::string mib(std::size_t{1} << 20, 'a');
    const struct {
        const char* what;
        std::string piece;
    } kinds[] = {
        {"100 comments of 1 MiB", "<!--" + mib + "-->\n"},
        {"100 processing instructions of 1 MiB", "<?x " + mib + "?>\n"},
        {"100 unknown elements of 1 MiB", "<x:extra>" + mib + "</x:extra>\n"},
    };
    for (const auto& kind : kinds) {
        ScratchDir dir;
        WriteGzip("sitemap.xml.gz", {{head, 1}, {page, 1}, {kind.piece, 100}, {tail, 1}});
        const long long peak = PeakBytesOf({"import", "sitemap.xml.gz", "--pos", "</html>"});
        const auto catalogue = static_cast<long long>(std::filesystem::file_size("sq.dat"));
        const double beyond = static_cast<double>(peak - catalogue) / (1 << 20);
        PrintRow({std::string("sitequill-tests import, a sitemap of one page and ") + kind.what +
                      ", peak memory beyond the catalogue",
                  FormatNumber(beyond, 1) + " MiB", "", "<= 64 MiB", Verdict(beyond <= 64), 1});
    }
    // 300 MiB of comments, refused once 256 MiB have been uncompressed.
    ScratchDir dir;
    WriteGzip("bomb.xml.gz", {{head, 1}, {"<!--" + mib + "-->\n", 300}, {tail, 1}});
    const double peak = static_cast<double>(PeakBytesOf({"import", "bomb.xml.gz"}, 2)) / (1 << 20);
    PrintRow({"sitequill-tests import, a gzip bomb of 300 MiB of comments (refused), peak memory",
              FormatNumber(peak, 1) + " MiB", "", "<= 64 MiB", Verdict(peak <= 64), 1});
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

int main(int argc, char** argv) {
    try {
        SkippedMarkupMemory();
        if (argc > 1 && std::string(argv[1]) == "skipped")
            return 0;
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
