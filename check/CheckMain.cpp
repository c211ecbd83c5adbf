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
#include "check/ConsoleRun.h"
#include "check/JUnit.h"
#include "check/JsonResults.h"
#include "check/Monitoring.h"
#include "check/Options.h"
#include "check/OutputFile.h"
#include "check/Terminal.h"
#include "check/Text.h"
#include "engine/DownloadRun.h"
#include "platform/TextFile.h"
#include "run/Diagnostics.h"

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
        WriteStdout(NagiosUnknownLine(text));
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

/// The folder's own file that the report `junit` would overwrite, or nullptr. Files are compared as
/// files (device and inode: hard links, -C, links), and by their resolved paths where one does not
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

/// The JUnit test suite's name: the folder's, and the shard when there is one.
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

/// The files of --junit, --prometheus and --json and the Nagios line: their paths taken before
/// -C, their temporary files made before the run, written as tests are judged, and put in place
/// after the run.
class Reports {
public:
    explicit Reports(const Options& options)
        : m_options(options), m_jsonToStdout(options.jsonFile == "-") {}

    /// Standard output carries the JSON lines alone.
    bool JsonToStdout() const { return m_jsonToStdout; }

    /// The paths, absolute from the folder the command was started in; false, said, when that
    /// fails.
    bool TakePaths() {
        return AbsoluteOutput(m_options.junitFile, m_junitPath) &&
               AbsoluteOutput(m_options.prometheusFile, m_prometheusPath) &&
               AbsoluteOutput(m_jsonToStdout ? std::string() : m_options.jsonFile, m_jsonPath);
    }

    /// Refuses what may not be written and makes the temporary files, so that a report that
    /// cannot be written stops the command before any test. kAllOk, or the exit status, said.
    int Open() {
        if (const int status =
                RefuseOutputs({{"--junit", m_options.junitFile, m_junitPath},
                               {"--prometheus", m_options.prometheusFile, m_prometheusPath},
                               {"--json", m_options.jsonFile, m_jsonPath}});
            status != kAllOk)
            return status;
        const auto cannotMake = [&](const fs::path& path) {
            return Fail("cannot write " + EscapeForTerminal(path.string()) + ": " + m_error);
        };
        if (!m_junitPath.empty() && !m_junit.Open(m_junitPath, m_error))
            return cannotMake(m_junitPath);
        if (!m_prometheusPath.empty() && !m_prometheus.Open(m_prometheusPath, m_error))
            return cannotMake(m_prometheusPath);
        if (!m_options.jsonFile.empty() && !m_json.Open(m_options.jsonFile, m_jsonPath, m_error))
            return cannotMake(m_jsonPath);
        return kAllOk;
    }

    void Judged(const JudgedTest& test, const run::JudgedRow& row) {
        if (!m_junitPath.empty())
            m_junit.Judged(test);
        if (!m_options.jsonFile.empty())
            m_json.Judged({test, row});
    }

    /// Puts the files in place and prints the Nagios line; the exit status, from `status`.
    int Finish(const SuiteInfo& suite, const std::vector<TestEntry>& selected, RunReport report,
               const std::vector<JudgedTest>& judged, Terminal& terminal, int status) {
        if (!m_junitPath.empty() && !m_junit.Finish(suite, selected, m_error))
            report.problem = CannotWrite(terminal, m_junitPath, status, "the JUnit report");
        if (!m_options.jsonFile.empty() && !m_json.Finish(report, m_error)) {
            if (m_jsonToStdout)
                status = kCouldNotRun;  // said already, as standard output failed
            else
                report.problem = CannotWrite(terminal, m_jsonPath, status, "the JSON results");
        }
        if (m_prometheus.IsOpen()) {
            m_prometheus.Write(PrometheusText(report, judged));
            if (!m_prometheus.Commit(m_error))
                report.problem =
                    CannotWrite(terminal, m_prometheusPath, status, "the Prometheus file");
        }
        if (!m_options.nagios)
            return status;
        int nagiosStatus = kNagiosUnknown;
        WriteStdout(NagiosLine(report, judged, nagiosStatus));
        return status == kCouldNotRun ? kNagiosUnknown : nagiosStatus;
    }

private:
    /// Says that `path` could not be written, makes `status` "could not run", and returns the
    /// problem as the Nagios line names it.
    std::string CannotWrite(Terminal& terminal, const fs::path& path, int& status,
                            const char* what) const {
        terminal.Error("cannot write " + EscapeForTerminal(path.string()) + ": " + m_error);
        status = kCouldNotRun;
        return std::string(what) + " could not be written";
    }

    const Options& m_options;
    const bool m_jsonToStdout;
    fs::path m_junitPath;
    fs::path m_prometheusPath;
    fs::path m_jsonPath;
    std::string m_error;
    JUnitWriter m_junit;
    OutputFile m_prometheus;
    JsonWriter m_json;
};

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
    Reports reports(options);
    if (!reports.TakePaths())
        return g_nagios ? kNagiosUnknown : kCouldNotRun;
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
        return Fail("cannot work in " + EscapeForTerminal(options.directory) + ": " +
                    std::strerror(errno));
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);

    std::vector<TestEntry> selected;
    if (const int status = SelectTests(options, folder, selected); status != kAllOk)
        return status;
    const std::string shard =
        options.shards > 0 ? std::to_string(options.shard) + "/" + std::to_string(options.shards)
                           : std::string();
    if (const int status = reports.Open(); status != kAllOk)
        return status;

    if (options.jobs > 0)
        engine::CurrentInternetLimits().maxTransfers = options.jobs;
    if (!engine::InternetStartup())
        return Fail("the HTTP library cannot be started");

    // The window's numeric diagnostic lines are left out where only a summary is wanted.
    run::SetDiagnosticLines(!options.quiet && !options.nagios);
    Terminal terminal(options.quiet || options.nagios || reports.JsonToStdout(),
                      ::isatty(STDERR_FILENO) == 1);
    Limits limits;
    limits.certWarnDays = options.certWarnDays;
    limits.certCritDays = options.certCritDays;
    limits.timeWarnSeconds = options.timeWarnSeconds;
    limits.timeCritSeconds = options.timeCritSeconds;
    limits.failOnHttpError = options.failOnHttpError;
    ConsoleRun backend(selected, terminal, g_signal, limits);
    backend.OnJudged([&reports](const JudgedTest& test, const run::JudgedRow& row) {
        reports.Judged(test, row);
    });
    CatchStopSignals();
    const std::time_t started = std::time(nullptr);
    backend.Run();
    const double seconds = backend.Seconds();
    const bool stopped = g_signal != 0;
    if (!options.nagios && !reports.JsonToStdout())
        terminal.Summary(backend.Counts(), seconds, stopped,
                         shard.empty() ? "" : "Shard " + shard + ": ");
    engine::InternetCleanup();

    int status = backend.Counts().ok == static_cast<int>(selected.size()) ? kAllOk : kNotAllOk;
    RunReport report;  // for the JSON summary, the Nagios line and the Prometheus file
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
    status = reports.Finish(suite, selected, report, backend.Judged(), terminal, status);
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
