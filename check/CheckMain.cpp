// sitequill-check: runs the catalogue's tests as the window's Test All does, without a window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "check/ConsoleBackend.h"
#include "check/JUnit.h"
#include "check/Options.h"
#include "check/Terminal.h"
#include "check/Text.h"
#include "platform/Dialog.h"
#include "platform/DownloadRun.h"
#include "platform/TextFile.h"
#include "res/Resource.h"
#include "ui/SitequillDlg.h"

namespace fs = std::filesystem;
using namespace check;

namespace {

constexpr int kAllOk = 0;
constexpr int kNotAllOk = 1;
constexpr int kCouldNotRun = 2;

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int signal) {
    g_signal = signal;
}

/// The first Ctrl-C (or SIGTERM) stops the run as the Stop button does; a second one ends the
/// program at once, since the handler is reset by the first.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "sitequill-check: %s\n", text.c_str());
    return kCouldNotRun;
}

/// The raw bytes of the catalogue, read without ever creating it or waiting on it, and whole
/// even while a window saves it; nullopt with `error` set when it is missing, not a regular
/// file, too large or cannot be read.
std::optional<std::string> ReadCatalogue(std::string& error) {
    return platform::ReadSavedFileBytes("sq.dat", catalogue::kCatalogueReadLimit, &error);
}

/// The rows whose title is one of `titles`, in list order; every title must match a row.
std::vector<TestEntry> Select(const std::vector<TestEntry>& rows,
                              const std::vector<std::string>& titles,
                              std::vector<std::string>& unknown) {
    if (titles.empty())
        return rows;
    std::vector<TestEntry> selected;
    for (const TestEntry& row : rows)
        for (const std::string& title : titles)
            if (row.title == title) {
                selected.push_back(row);
                break;
            }
    for (const std::string& title : titles) {
        bool found = false;
        for (const TestEntry& row : rows)
            found = found || row.title == title;
        if (!found)
            unknown.push_back(title);
    }
    return selected;
}

std::string LocalTimestamp(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

/// The file that writing to `path` writes: its links followed (a last one that points nowhere
/// yet included), absolute, and canonical as far as it exists.
fs::path WrittenPath(fs::path path) {
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
        const fs::path target = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    path = fs::absolute(path, ec);
    return fs::weakly_canonical(path, ec);
}

/// The folder's own file that `junit` would overwrite, or nullptr. Files are compared as files
/// (device and inode: hard links, -C, links), and by their resolved paths where one does not
/// exist yet.
const char* ProtectedFileAt(const fs::path& junit) {
    for (const char* name : {"sq.dat", "Header.htm", "Footer.htm", "tester.log", "report.htm"}) {
        struct stat a {
        }, b{};
        const bool same = ::stat(junit.c_str(), &a) == 0 && ::stat(name, &b) == 0
                              ? a.st_dev == b.st_dev && a.st_ino == b.st_ino
                              : WrittenPath(junit) == WrittenPath(name);
        if (same)
            return name;
    }
    return nullptr;
}

/// Descriptors 0, 1 and 2 open, on /dev/null where they were closed, so that no file opened
/// later takes the place of standard output (console lines would land in it).
void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            std::_Exit(kCouldNotRun);
}

bool WriteAll(std::FILE* file, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

int Run(const Options& options) {
    // The report's path is taken from where the command was started, before -C.
    std::error_code ec;
    fs::path junitPath;
    if (!options.junitFile.empty()) {
        junitPath = fs::absolute(options.junitFile, ec);
        if (ec)
            return Fail("cannot write " + EscapeForTerminal(options.junitFile) + ": " +
                        ec.message());
    }
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
        return Fail("cannot work in " + EscapeForTerminal(options.directory) + ": " +
                    std::strerror(errno));
    const fs::path folder = fs::current_path(ec);

    std::string error;
    const std::optional<std::string> bytes = ReadCatalogue(error);
    if (!bytes)
        return Fail("cannot read the catalogue " + EscapeForTerminal((folder / "sq.dat").string()) +
                    ": " + error);
    std::vector<std::string> unknown;
    const std::vector<TestEntry> selected =
        Select(catalogue::ParseCatalogue(*bytes), options.titles, unknown);
    if (!unknown.empty()) {
        for (const std::string& title : unknown)
            std::fprintf(stderr, "sitequill-check: no test titled \"%s\" in sq.dat\n",
                         EscapeForTerminal(title).c_str());
        return kCouldNotRun;
    }

    if (!junitPath.empty())
        if (const char* own = ProtectedFileAt(junitPath))
            return Fail("--junit " + EscapeForTerminal(options.junitFile) + " is the folder's " +
                        own + ", which a report must not replace");

    // Opened now, so that a report that cannot be written stops the command before any test.
    std::FILE* junit = nullptr;
    if (!junitPath.empty()) {
        junit = std::fopen(junitPath.c_str(), "wbe");
        if (!junit)
            return Fail("cannot write " + EscapeForTerminal(junitPath.string()) + ": " +
                        std::strerror(errno));
    }

    if (options.jobs > 0)
        platform::CurrentInternetLimits().maxTransfers = options.jobs;
    if (!platform::InternetStartup()) {
        if (junit)
            std::fclose(junit);
        return Fail("the HTTP library cannot be started");
    }
    platform::AfxSetAppName("sitequill-check");

    Terminal terminal(options.quiet, ::isatty(STDERR_FILENO) == 1);
    CSitequillDlg dlg;
    ConsoleBackend backend(dlg, selected, terminal, g_signal);
    dlg.SetBackend(&backend);
    CatchStopSignals();
    const std::time_t started = std::time(nullptr);
    dlg.Dispatch(platform::Message::Command(res::IDC_TEST_ALL));
    const double seconds = backend.Seconds();
    const bool stopped = g_signal != 0;
    terminal.Summary(backend.Counts(), seconds, stopped);
    platform::InternetCleanup();

    int status = backend.Counts().ok == static_cast<int>(selected.size()) ? kAllOk : kNotAllOk;
    if (backend.Problems() > 0)
        status = kCouldNotRun;
    if (junit) {
        const std::string name =
            folder.has_filename() ? folder.filename().string() : folder.string();
        SuiteInfo suite{name, LocalTimestamp(started), seconds};
        if (!WriteAll(junit, JUnitReport(suite, selected, backend.Judged()))) {
            terminal.Error("cannot write " + EscapeForTerminal(junitPath.string()));
            status = kCouldNotRun;
        }
    }
    if (stopped)
        status = 128 + g_signal;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    OpenStandardDescriptors();
    // A reader of stdout that goes away (`| head`) must not end the run before its footer.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    const std::string error =
        ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    if (!error.empty()) {
        std::fprintf(stderr, "sitequill-check: %s\nTry 'sitequill-check --help'.\n",
                     EscapeForTerminal(error).c_str());
        return kCouldNotRun;
    }
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kCouldNotRun;
    }
    if (options.version) {
        std::fputs(VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kCouldNotRun;
    }
    return Run(options);
}
