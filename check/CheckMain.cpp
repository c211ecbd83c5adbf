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
#include <tuple>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "check/ConsoleRun.h"
#include "check/JUnit.h"
#include "check/Monitoring.h"
#include "check/Options.h"
#include "check/Terminal.h"
#include "check/Text.h"
#include "platform/Dialog.h"
#include "platform/DownloadRun.h"
#include "platform/TextFile.h"
#include "res/Resource.h"
#include "run/Diagnostics.h"
#include "ui/SitequillDlg.h"

namespace fs = std::filesystem;
using namespace check;

namespace {

constexpr int kAllOk = 0;
constexpr int kNotAllOk = 1;
constexpr int kCouldNotRun = 2;

volatile std::sig_atomic_t g_signal = 0;
bool g_nagios = false;  ///< --nagios: a failure to run is the plugin's UNKNOWN line on stdout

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
    if (g_nagios) {
        std::fputs(NagiosUnknownLine(text).c_str(), stdout);
        std::fflush(stdout);
        return kNagiosUnknown;
    }
    return kCouldNotRun;
}

/// The rows at positions K, K+N, K+2N... of the list (1-based): shard K of N.
std::vector<TestEntry> Shard(std::vector<TestEntry> rows, int k, int n) {
    if (n <= 1)
        return rows;
    std::vector<TestEntry> kept;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<int>((i + 1) % static_cast<std::size_t>(n)) == k % n)
            kept.push_back(std::move(rows[i]));
    return kept;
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
        struct stat a {};
        struct stat b {};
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

/// `name` made absolute from the folder the command was started in ("" stays ""); false, said,
/// when that fails.
bool AbsoluteOutput(const std::string& name, fs::path& path) {
    std::error_code ec;
    if (!name.empty())
        path = fs::absolute(name, ec);
    if (ec)
        Fail("cannot write " + EscapeForTerminal(name) + ": " + ec.message());
    return !ec;
}

/// The JUnit test suite's name: the folder's, and the shard when there is one.
std::string SuiteName(const fs::path& folder, const std::string& shard) {
    std::string name = folder.has_filename() ? folder.filename().string() : folder.string();
    if (!shard.empty())
        name += " (shard " + shard + ")";
    return name;
}

/// Says that `path` could not be written, makes `status` "could not run", and returns the
/// problem as the Nagios line names it.
std::string CannotWrite(Terminal& terminal, const fs::path& path, int& status, const char* what) {
    terminal.Error("cannot write " + EscapeForTerminal(path.string()));
    status = kCouldNotRun;
    return std::string(what) + " could not be written";
}

/// The Prometheus file and the Nagios line of a run that has ended; the exit status.
int ReportForMonitoring(const Options& options, const fs::path& prometheusPath, RunReport report,
                        const std::vector<JudgedTest>& judged, Terminal& terminal, int status) {
    if (!prometheusPath.empty()) {
        std::string error;
        if (!WriteFileAtomically(prometheusPath.string(), PrometheusText(report, judged), error)) {
            terminal.Error("cannot write " + EscapeForTerminal(prometheusPath.string()) + ": " +
                           error);
            status = kCouldNotRun;
            report.problem = "the Prometheus file could not be written";
        }
    }
    if (!options.nagios)
        return status;
    int nagiosStatus = kNagiosUnknown;
    std::fputs(NagiosLine(report, judged, nagiosStatus).c_str(), stdout);
    std::fflush(stdout);
    return status == kCouldNotRun ? kNagiosUnknown : nagiosStatus;
}

/// The catalogue's tests that the command line selects: by title, then by shard. An exit status
/// other than kAllOk, said, when there are none to run.
int SelectTests(const Options& options, const fs::path& folder, std::vector<TestEntry>& selected) {
    std::string error;
    const std::optional<std::string> bytes = ReadCatalogue(error);
    if (!bytes)
        return Fail("cannot read the catalogue " + EscapeForTerminal((folder / "sq.dat").string()) +
                    ": " + error);
    std::vector<std::string> unknown;
    const std::vector<TestEntry> rows = catalogue::ParseCatalogue(*bytes);
    Select(rows, options.titles, unknown);
    if (!unknown.empty()) {
        for (const std::string& title : unknown)
            std::fprintf(stderr, "sitequill-check: no test titled \"%s\" in sq.dat\n",
                         EscapeForTerminal(title).c_str());
        return g_nagios ? Fail("no test titled \"" + EscapeForTerminal(unknown[0]) + "\" in sq.dat")
                        : kCouldNotRun;
    }
    selected = Select(Shard(rows, options.shard, options.shards), options.titles, unknown);
    return kAllOk;
}

int Run(const Options& options) {
    // The reports' paths are taken from where the command was started, before -C.
    std::error_code ec;
    fs::path junitPath;
    fs::path prometheusPath;
    if (!AbsoluteOutput(options.junitFile, junitPath) ||
        !AbsoluteOutput(options.prometheusFile, prometheusPath))
        return g_nagios ? kNagiosUnknown : kCouldNotRun;
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
        return Fail("cannot work in " + EscapeForTerminal(options.directory) + ": " +
                    std::strerror(errno));
    const fs::path folder = fs::current_path(ec);

    std::vector<TestEntry> selected;
    if (const int status = SelectTests(options, folder, selected); status != kAllOk)
        return status;
    const std::string shard =
        options.shards > 0 ? std::to_string(options.shard) + "/" + std::to_string(options.shards)
                           : std::string();

    for (const auto& [option, name, path] :
         {std::tuple("--junit", options.junitFile, junitPath),
          std::tuple("--prometheus", options.prometheusFile, prometheusPath)})
        if (const char* own = path.empty() ? nullptr : ProtectedFileAt(path))
            return Fail(std::string(option) + " " + EscapeForTerminal(name) + " is the folder's " +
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

    // The window's numeric diagnostic lines are left out where only a summary is wanted.
    run::SetDiagnosticLines(!options.quiet && !options.nagios);
    Terminal terminal(options.quiet || options.nagios, ::isatty(STDERR_FILENO) == 1);
    CSitequillDlg dlg;
    Limits limits;
    limits.certWarnDays = options.certWarnDays;
    limits.certCritDays = options.certCritDays;
    limits.timeWarnSeconds = options.timeWarnSeconds;
    limits.timeCritSeconds = options.timeCritSeconds;
    limits.failOnHttpError = options.failOnHttpError;
    ConsoleRun backend(dlg, selected, terminal, g_signal, limits);
    dlg.SetBackend(&backend.Backend());
    CatchStopSignals();
    const std::time_t started = std::time(nullptr);
    dlg.Dispatch(platform::Message::Command(res::IDC_TEST_ALL));
    const double seconds = backend.Seconds();
    const bool stopped = g_signal != 0;
    if (!options.nagios)
        terminal.Summary(backend.Counts(), seconds, stopped,
                         shard.empty() ? "" : "Shard " + shard + ": ");
    platform::InternetCleanup();

    int status = backend.Counts().ok == static_cast<int>(selected.size()) ? kAllOk : kNotAllOk;
    std::string problem;  // for the Nagios line and the Prometheus file
    if (backend.Problems() > 0) {
        status = kCouldNotRun;
        problem = "tester.log, report.htm, Header.htm or Footer.htm could not be read or written";
    }
    if (junit) {
        const SuiteInfo suite{SuiteName(folder, shard), LocalTimestamp(started), seconds};
        if (!WriteAll(junit, JUnitReport(suite, selected, backend.Judged())))
            problem = CannotWrite(terminal, junitPath, status, "the JUnit report");
    }
    RunReport report;
    report.tally = backend.Counts();
    report.seconds = seconds;
    report.finished = std::time(nullptr);
    report.shard = shard;
    report.stopped = stopped;
    report.problem = problem;
    report.limits = limits;
    status =
        ReportForMonitoring(options, prometheusPath, report, backend.Judged(), terminal, status);
    if (options.nagios)
        return status;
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
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string error = ParseOptions(args, options);
    g_nagios = options.nagios;
    for (const std::string& arg : args)
        g_nagios = g_nagios || (error.empty() ? false : arg == "--nagios");
    if (!error.empty() && g_nagios) {
        std::fprintf(stderr, "sitequill-check: %s\n", EscapeForTerminal(error).c_str());
        std::fputs(NagiosUnknownLine("bad command line: " + error).c_str(), stdout);
        return kNagiosUnknown;
    }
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
