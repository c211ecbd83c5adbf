// Memory and search time of the check of one 100 MiB page whose texts stand near its end. The
// page server runs in this process; each check runs in a child process of its own that does
// nothing else, so that its peak resident memory is the check's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/memory/MemoryBackend.h"
#include "tests/support/LoopbackServer.h"
#include "ui/SitequillDlg.h"

using namespace sqbench;

namespace {

// 100 << 20 bytes is 100 MiB, the page size that the memory figure is divided by.
constexpr std::size_t kPageBytes = std::size_t{100} << 20;
// Three child runs per figure; the table shows the median of each.
constexpr int kRuns = 3;
constexpr const char* kPos1 = "Add to basket";
constexpr const char* kPos2 = "Item 4711 in stock";
constexpr const char* kNeg1 = "Out of stock";
constexpr const char* kNeg2 = "Internal Server Error";

/// Filler lines full of the texts' first letters, then both needed texts in the last 2 KB.
std::string BigPage() {
    // The filler repeats pieces of the texts, such as "Add", "Out of", "Item" and "stock", so the
    // search meets many partial matches before the real texts. No filler line holds a whole needed
    // or forbidden text.
    const std::string line =
        "<p>Adds In Out of Item stocks: an Order is Sent In Stock, Add to it Or Inspect.</p>\n";
    std::string page;
    page.reserve(kPageBytes);
    // Adds whole lines while they leave at least 2048 bytes free, so both needed texts land in the
    // last 2 KiB. The resize then pads the page with spaces to exactly kPageBytes.
    while (page.size() + line.size() <= kPageBytes - 2048)
        page += line;
    page += std::string("<button>") + kPos1 + "</button>\n<p>" + kPos2 + "</p>\n";
    page.resize(kPageBytes, ' ');
    return page;
}

/// Notes when the check's search begins and when the run's closing prompt comes.
class TimingBackend : public platform::MemoryBackend {
public:
    TimingBackend() : MemoryBackend(res::IDC_TEST_LIST) {}
    // The first "Searching Page..." status is taken as the end of the download and the start of
    // the search. Later ones are ignored because searching is already set.
    void SetDlgItemText(int id, const std::string& text) override {
        if (id == res::IDC_STATUS && text == "Searching Page..." && !searching)
            searching = Clock::now();
        MemoryBackend::SetDlgItemText(id, text);
    }
    // The first message box of the run marks the end of the check. Both overrides then pass the
    // call on to MemoryBackend, so its behaviour is unchanged.
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
        if (!prompted)
            prompted = Clock::now();
        return MemoryBackend::MessageBox(text, caption, type);
    }
    std::optional<Clock::time_point> searching;
    std::optional<Clock::time_point> prompted;
};

/// The child: one Test One of the big page. Prints baseline KiB, peak KiB, download and check
/// seconds.
int Child(const std::string& url) {
    ScratchDir dir;
    TimingBackend backend;
    backend.recordWrites = false;
    CSitequillDlg dlg;
    dlg.SetBackend(&backend);
    dlg.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
    // One row holds both needed texts and both forbidden texts, and selection mark 0 makes it the
    // row that Test One checks.
    backend.list.SetRows({{"Big page", url, kPos1, kPos2, kNeg1, kNeg2, ""}});
    backend.list.SetSelectionMark(0);
    // VmHWM read before the check is the peak of the set-up alone. The parent subtracts it from
    // the later peak, so the growth belongs to the check.
    const long baseline = PeakKiB();
    const auto start = Clock::now();
    dlg.Dispatch(platform::Message::Command(res::IDC_TEST_ONE));
    const long peak = PeakKiB();
    // Without both instants the timings would mean nothing, so the child throws. Its non-zero exit
    // then fails the parent.
    if (!backend.searching || !backend.prompted)
        throw std::runtime_error("the check did not search the page");
    if (ReadBytes("tester.log").find(" OK") == std::string::npos)
        throw std::runtime_error("the check did not find the page good: " +
                                 ReadBytes("tester.log"));
    // Prints four figures on one line, which RunChild parses in this order: baseline KiB, peak
    // KiB, seconds from start to the search, and seconds from the search to the prompt.
    std::printf("%ld %ld %.6f %.6f\n", baseline, peak, Seconds(start, *backend.searching),
                Seconds(*backend.searching, *backend.prompted));
    return 0;
}

struct ChildFigures {
    double baselineMiB;
    double peakMiB;
    double download;
    double check;
};

// Forks and runs this same executable with "--child" and the URL, with the child's stdout going
// into a pipe. The parent reads the pipe to end of file, waits for the child, then parses the
// figures.
ChildFigures RunChild(const std::string& self, const std::string& url) {
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    // In the child, stdout becomes the pipe's write end and both original ends are closed.
    // _exit(127) is reached only when execl fails.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(self.c_str(), self.c_str(), "--child", url.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has already closed its own write end; while it held that end open, read would
    // never see end of file.
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the check's process failed");
    std::istringstream in(text);
    long baseline = 0;
    long peak = 0;
    ChildFigures f{};
    in >> baseline >> peak >> f.download >> f.check;
    if (!in)
        throw std::runtime_error("the check's process said: " + text);
    // Converts KiB to MiB, so 204800 KiB becomes 200 MiB.
    f.baselineMiB = baseline / 1024.0;
    f.peakMiB = peak / 1024.0;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
            return Child(argv[2]);

        const std::string page = BigPage();
        sqtest::HttpServer server;
        // Serves the one page through a content provider that reads from the captured reference
        // instead of a copy, in slices of at most 1 MiB. page lives until the end of the try
        // block, which outlasts every child run.
        server.Server().Get("/big.html", [&page](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                page.size(), "application/octet-stream",  // never compressed by the server
                [&page](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const std::size_t n = std::min<std::size_t>(length, 1 << 20);
                    return sink.write(page.data() + offset, n);
                });
        });
        server.Start();

        // The path of this very executable, resolved through /proc/self/exe, lets RunChild start
        // the same program in "--child" mode.
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        std::vector<double> growth;
        std::vector<double> download;
        std::vector<double> check;
        for (int run = 0; run < kRuns; ++run) {
            const ChildFigures f = RunChild(self, server.Url("/big.html"));
            // Each run's growth is its peak minus its own baseline.
            growth.push_back(f.peakMiB - f.baselineMiB);
            download.push_back(f.download);
            check.push_back(f.check);
        }
        const double pageMiB = static_cast<double>(kPageBytes) / (1 << 20);
        const double peak = Median(growth);
        // A median growth of 180 MiB over the 100 MiB page gives 1.80x, which meets the < 2.5x
        // target.
        const double ratio = peak / pageMiB;
        PrintRow({"Big page 100 MiB: peak resident memory beyond the process's baseline",
                  FormatNumber(peak, 1) + " MiB", FormatNumber(ratio, 2) + "x page size", "< 2.5x",
                  Verdict(ratio < 2.5), kRuns});
        PrintRow(
            {"Big page 100 MiB: download", FormatSeconds(Median(download)), "", "", "", kRuns});
        // These seconds run from the start of the search to the prompt, so the download is not
        // included.
        const double search = Median(check);
        PrintRow({"Big page 100 MiB, texts near the end: check beyond the download",
                  FormatSeconds(search), "", "< 1 s", Verdict(search < 1), kRuns});
    } catch (const std::exception& e) {
        // Any failure, whether in the parent's set-up or in a child run, prints a single MISS row
        // and exits with 1.
        PrintRow({"Big page 100 MiB", std::string("failed: ") + e.what(), "", "", "MISS", 0});
        return 1;
    }
    return 0;
}
