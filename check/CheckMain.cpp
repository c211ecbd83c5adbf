// sitequill-check: runs the catalogue's tests as the window's Test All does, without a window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "check/ConsoleRun.h"
#include "check/Monitoring.h"
#include "check/Options.h"
#include "check/OutputFile.h"
#include "check/OutputFormats.h"
#include "check/Reporter.h"
#include "check/SelectedTests.h"
#include "check/Terminal.h"
#include "check/Text.h"
#include "engine/DownloadRun.h"
#include "platform/TextFile.h"
#include "platform/WorkingFiles.h"
#include "run/Diagnostics.h"

namespace fs = std::filesystem;
using namespace check;

namespace {

volatile std::sig_atomic_t g_signal = 0;
/// The exit status of a run stopped by --max-run-time, as timeout(1) gives.
constexpr int kRunTimedOut = 124;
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
        WriteStdout(NagiosUnknownLine(text));
        return kNagiosUnknown;
    }
    return kCouldNotRun;
}

/// The raw bytes of the catalogue, read without ever creating it or waiting on it, and whole
/// even while a window saves it; nullopt with `error` set when it is missing, not a regular
/// file, too large or cannot be read.
std::optional<std::string> ReadCatalogue(std::string& error) {
    return platform::ReadSavedFileBytes(platform::kCatalogueFile, catalogue::kCatalogueReadLimit,
                                        &error);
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

/// The folder's own file that the report `report` would overwrite, or nullptr. Files are compared
/// as files (device and inode: hard links, -C, links), and by their resolved paths where one does
/// not exist yet.
const char* ProtectedFileAt(const fs::path& report) {
    for (const char* name : {platform::kCatalogueFile, platform::kHeaderFile, platform::kFooterFile,
                             platform::kLogFile, platform::kReportFile}) {
        struct stat a {};
        struct stat b {};
        const bool same = ::stat(report.c_str(), &a) == 0 && ::stat(name, &b) == 0
                              ? a.st_dev == b.st_dev && a.st_ino == b.st_ino
                              : WrittenPath(report) == WrittenPath(name);
        if (same)
            return name;
    }
    return nullptr;
}

/// Descriptors 0, 1 and 2 open, on /dev/null where they were closed, so that no file opened
/// later takes the place of standard output (console lines would land in it). What is written
/// to a standard output that was closed is lost, and counts as a failed write.
void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            std::_Exit(kCouldNotRun);
        if (fd == STDOUT_FILENO)
            StdoutWasClosed();
    }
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

/// The run's name as a report's suite: the folder's, and the shard when there is one.
std::string SuiteName(const fs::path& folder, const std::string& shard) {
    std::string name = folder.has_filename() ? folder.filename().string() : folder.string();
    if (!shard.empty())
        name += " (shard " + shard + ")";
    return name;
}

/// A file the command line asks for beside the run's own: its option, its name as given, and
/// its absolute path.
struct Output {
    const char* option;
    std::string name;
    fs::path path;
};

/// Refuses, said, the outputs that may not be written: the folder's own files, what is not a
/// regular file, and one file named twice. kAllOk when every one may be.
int RefuseOutputs(const std::vector<Output>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Output& o = outputs[i];
        if (o.path.empty())
            continue;
        const std::string said = std::string(o.option) + " " + EscapeForTerminal(o.name);
        if (const char* own = ProtectedFileAt(o.path))
            return Fail(said + " is the folder's " + own + ", which a report must not replace");
        if (const std::string kind = OutputRefusal(o.path); !kind.empty())
            return Fail(said + " is " + kind.c_str() + ", not a regular file");
        for (std::size_t j = 0; j < i; ++j)
            if (!outputs[j].path.empty() && WrittenPath(outputs[j].path) == WrittenPath(o.path))
                return Fail(std::string(outputs[j].option) + " and " + said +
                            " name the same file");
    }
    return kAllOk;
}

/// Every output of the run, as the outputs' table makes them: the files the command line names
/// (their paths taken before -C, their temporary files made before the run, written as tests are
/// judged, put in place after the run), the terminal, the history and the Nagios line.
class Outputs {
public:
    explicit Outputs(const Options& options) : m_options(options) {}

    /// The files' paths, absolute from the folder the command was started in; false, said, when
    /// that fails.
    bool TakePaths() {
        for (const OutputFormat& format : CheckOutputs()) {
            Output& file = m_files.emplace_back(Output{"", {}, {}});
            if (!format.option)
                continue;
            file.option = format.option;
            file.name = m_options.OutputFileName(format.option);
            if (!AbsoluteOutput(format.dashIsStdout && file.name == "-" ? std::string() : file.name,
                                file.path))
                return false;
        }
        return true;
    }

    /// Refuses what may not be written and makes every output in the table's order, so that a
    /// file that cannot be written stops the command before any test. kAllOk, or the exit
    /// status, said.
    int Open(const TestList& selected, const std::string& shard, Terminal& terminal) {
        m_terminal = &terminal;
        if (const int status = RefuseOutputs(m_files); status != kAllOk)
            return status;
        std::vector<std::pair<int, std::unique_ptr<Reporter>>> opened;
        const std::vector<OutputFormat>& formats = CheckOutputs();
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const Output& file = m_files[i];
            if (formats[i].option && file.name.empty())
                continue;
            std::string error;
            std::unique_ptr<Reporter> reporter = formats[i].open(
                {file.name, file.path, selected, shard, m_options, terminal}, error);
            if (!reporter && !error.empty())
                return Fail("cannot write " + EscapeForTerminal(file.path.string()) + ": " + error);
            if (reporter)
                opened.emplace_back(formats[i].place, std::move(reporter));
        }
        std::stable_sort(opened.begin(), opened.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [place, reporter] : opened) {
            m_sinks.push_back(reporter.get());
            m_reporters.push_back(std::move(reporter));
        }
        return kAllOk;
    }

    /// Every output in its place, for the run to hand each judged row to.
    const std::vector<run::IResultSink*>& Sinks() const { return m_sinks; }

    /// Ends every output in turn; an output that cannot be written makes the run one that
    /// could not run, and is named to the outputs after it. The exit status, from `status`.
    int Finish(RunReport& report, const SuiteInfo& suite, const TestList& selected, int status) {
        for (const std::unique_ptr<Reporter>& reporter : m_reporters) {
            std::string error;
            if (!reporter->Finish({report, suite, selected}, error)) {
                status = kCouldNotRun;
                if (!error.empty()) {
                    m_terminal->Error(error);
                    report.problem = std::string(reporter->What()) + " could not be written";
                }
            }
            status = reporter->ExitStatus(status);
        }
        return status;
    }

private:
    const Options& m_options;
    std::vector<Output> m_files;  ///< in CheckOutputs()'s order (empty for outputs without one)
    std::vector<std::unique_ptr<Reporter>> m_reporters;  ///< in their places
    std::vector<run::IResultSink*> m_sinks;              ///< the same
    Terminal* m_terminal = nullptr;
};

/// The catalogue's tests that the command line selects: by title, then by shard. An exit status
/// other than kAllOk, said, when there are none to run.
int SelectTests(const Options& options, const fs::path& folder,
                std::unique_ptr<SelectedTests>& selected) {
    std::string error;
    std::optional<std::string> bytes = ReadCatalogue(error);
    if (!bytes)
        return Fail("cannot read the catalogue " +
                    EscapeForTerminal((folder / platform::kCatalogueFile).string()) + ": " + error);
    selected = std::make_unique<SelectedTests>(std::move(*bytes));
    selected->KeepShard(options.shard, options.shards);
    const std::vector<std::string> unknown = selected->KeepTitles(options.titles);
    if (!unknown.empty()) {
        for (const std::string& title : unknown)
            std::fprintf(stderr, "sitequill-check: no test titled \"%s\" in sq.dat\n",
                         EscapeForTerminal(title).c_str());
        return g_nagios ? Fail("no test titled \"" + EscapeForTerminal(unknown[0]) + "\" in sq.dat")
                        : kCouldNotRun;
    }
    return kAllOk;
}

int Run(const Options& options) {
    // The files' paths are taken from where the command was started, before -C.
    Outputs outputs(options);
    if (!outputs.TakePaths())
        return g_nagios ? kNagiosUnknown : kCouldNotRun;
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
        return Fail("cannot work in " + EscapeForTerminal(options.directory) + ": " +
                    std::strerror(errno));
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);

    std::unique_ptr<SelectedTests> selected;
    if (const int status = SelectTests(options, folder, selected); status != kAllOk)
        return status;
    const std::string shard =
        options.shards > 0 ? std::to_string(options.shard) + "/" + std::to_string(options.shards)
                           : std::string();
    if (options.jobs > 0)
        engine::CurrentInternetLimits().maxTransfers = options.jobs;
    if (!engine::InternetStartup())
        return Fail("the HTTP library cannot be started");

    // The window's numeric diagnostic lines are left out where only a summary is wanted.
    run::SetDiagnosticLines(!options.quiet && !options.nagios);
    Terminal terminal(options.quiet || options.nagios || ReportToStdout(options),
                      ::isatty(STDERR_FILENO) == 1);
    if (const int status = outputs.Open(*selected, shard, terminal); status != kAllOk)
        return status;
    Limits limits;
    limits.certWarnDays = options.certWarnDays;
    limits.certCritDays = options.certCritDays;
    limits.timeWarnSeconds = options.timeWarnSeconds;
    limits.timeCritSeconds = options.timeCritSeconds;
    limits.failOnHttpError = options.failOnHttpError;
    ConsoleRun backend(*selected, terminal, g_signal, outputs.Sinks(), limits);
    backend.StopAfter(options.maxRunSeconds);
    CatchStopSignals();
    const std::time_t started = std::time(nullptr);
    backend.Run();
    const double seconds = backend.Seconds();
    const bool stopped = g_signal != 0 || backend.TimedOut();
    engine::InternetCleanup();
    if (backend.TimedOut() && g_signal == 0) {
        char said[160];
        std::snprintf(said, sizeof said,
                      "stopped by --max-run-time after %g s: %d of %d tests not run",
                      options.maxRunSeconds, backend.Counts().total - backend.Counts().judged,
                      backend.Counts().total);
        terminal.Error(said);
    }

    int status = backend.Counts().ok == static_cast<int>(selected->Size()) ? kAllOk : kNotAllOk;
    RunReport report;  // for the summaries
    if (backend.Problems() > 0) {
        status = kCouldNotRun;
        report.problem =
            "tester.log, report.htm, Header.htm or Footer.htm could not be read or written";
    }
    report.tally = backend.Counts();
    report.seconds = seconds;
    report.finished = std::time(nullptr);
    report.shard = shard;
    report.stopped = stopped;
    report.limits = limits;
    const SuiteInfo suite{SuiteName(folder, shard), LocalTimestamp(started), seconds};
    status = outputs.Finish(report, suite, *selected, status);
    if (options.nagios)
        return status;
    if (stopped)
        status = g_signal != 0 ? 128 + g_signal : kRunTimedOut;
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
        WriteStdout(NagiosUnknownLine("bad command line: " + error));
        CloseStdout();
        return kNagiosUnknown;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "sitequill-check: %s\nTry 'sitequill-check --help'.\n",
                     EscapeForTerminal(error).c_str());
        return kCouldNotRun;
    }
    if (options.help || options.version) {
        WriteStdout(options.help ? UsageText() : VersionText());
        return CloseStdout() ? 0 : kCouldNotRun;
    }
    const int status = Run(options);
    // Whatever was to go to standard output must have got there: a lost line is no result.
    if (!CloseStdout())
        return g_nagios ? kNagiosUnknown : kCouldNotRun;
    return status;
}
