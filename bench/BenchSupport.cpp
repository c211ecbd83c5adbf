// Shared helpers of the benchmarks.
#include "BenchSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "catalogue/CatalogueFormat.h"
#include "platform/memory/MemoryBackend.h"
#include "ui/SitequillDlg.h"

namespace sqbench {

std::string CatalogueFileBytes(const Rows& rows) {
    std::vector<TestEntry> entries;
    for (const auto& row : rows) {
        TestEntry& e = entries.emplace_back();
        for (int c = 0; c < kTestFieldCount; ++c)
            FieldText(e, c) = row.at(static_cast<std::size_t>(c));
    }
    return catalogue::FormatCatalogue(entries);
}

void CheckAllGood(int expected) {
    // Counts the lines of tester.log that end in " OK", with or without a trailing CR, because
    // std::getline removes only the LF of a CR LF line end. The count must match exactly, so more
    // OK lines than expected throws as well.
    std::istringstream log(ReadBytes("tester.log"));
    int good = 0;
    for (std::string line; std::getline(log, line);)
        if (line.ends_with(" OK\r") || line.ends_with(" OK"))
            ++good;
    if (good != expected)
        throw std::runtime_error("Test All found " + std::to_string(good) + " of " +
                                 std::to_string(expected) + " pages good");
}

double RunTestAllInMemory(const Rows& rows) {
    // Removing the last run's log and report first means CheckAllGood counts only this run's
    // lines; remove does nothing when a file is absent.
    std::filesystem::remove("tester.log");
    std::filesystem::remove("report.htm");
    platform::MemoryBackend backend{res::IDC_TEST_LIST};
    backend.recordWrites = false;
    CSitequillDlg dlg;
    dlg.SetBackend(&backend);
    dlg.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
    backend.list.SetRows(rows);
    // The clock starts only after start-up and after the rows are in place, and the log check
    // comes after it stops, so the figure covers Test All alone.
    const auto start = Clock::now();
    dlg.Dispatch(platform::Message::Command(res::IDC_TEST_ALL));
    const double seconds = Seconds(start, Clock::now());
    CheckAllGood(static_cast<int>(rows.size()));
    return seconds;
}

double RunCheckCommand(const std::string& program, int expected) {
    std::filesystem::remove("tester.log");
    std::filesystem::remove("report.htm");
    const auto start = Clock::now();
    // The program's path is wrapped in single quotes for the shell and its output is discarded.
    // RunShell throws on a non-zero exit, so no figure is kept for a failed run.
    RunShell("'" + program + "' --quiet >/dev/null");
    const double seconds = Seconds(start, Clock::now());
    CheckAllGood(expected);
    return seconds;
}

long PeakKiB() {
    // Parses the VmHWM line of the kernel's status text for this process. stol skips the blanks
    // after the six-character "VmHWM:" label and stops at the unit, so "VmHWM:   123456 kB" gives
    // 123456.
    std::istringstream status(ReadBytes("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double CpuSeconds(CpuOf of) {
    rusage usage{};
    // Picks the getrusage scope from CpuOf: the whole process, the calling thread, or the children
    // that have ended and been waited for.
    getrusage(of == CpuOf::Process  ? RUSAGE_SELF
              : of == CpuOf::Thread ? RUSAGE_THREAD
                                    : RUSAGE_CHILDREN,
              &usage);
    auto seconds = [](const timeval& t) {
        // A timeval splits time into whole seconds and microseconds, so 2 s and 250000 us give
        // 2.25.
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> figures) {
    if (figures.empty())
        return 0;
    // Sorts the copy taken by value, so the caller's vector keeps its order. For n = 4 the result
    // is the mean of indices 1 and 2, for n = 3 it is index 1, and an empty list gives 0.
    std::sort(figures.begin(), figures.end());
    const std::size_t n = figures.size();
    return n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
}

std::string FormatNumber(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string FormatSeconds(double seconds) {
    // Below one second the figure is shown in milliseconds, with two decimals below 10 ms. So
    // 0.0042 gives "4.20 ms", 0.125 gives "125.0 ms" and 3.456 gives "3.46 s".
    if (seconds < 1)
        return FormatNumber(seconds * 1000, seconds < 0.01 ? 2 : 1) + " ms";
    return FormatNumber(seconds, 2) + " s";
}

std::string Verdict(bool met) {
    return met ? "pass" : "MISS";
}

void PrintRow(const Row& row) {
    // The runs column shows "-" for zero runs. The temporary from to_string lives until the printf
    // call ends.
    std::printf("| %s | %s | %s | %s | %s | %s |\n", row.benchmark.c_str(), row.figure.c_str(),
                row.ratio.empty() ? "" : row.ratio.c_str(),
                row.target.empty() ? "" : row.target.c_str(), row.verdict.c_str(),
                row.runs ? std::to_string(row.runs).c_str() : "-");
    // Flushing after each row keeps rows already printed in the output even when a later benchmark
    // fails or stdout is a pipe.
    std::fflush(stdout);
}

void RunShell(const std::string& command) {
    // std::system returns -1 when no shell could be started; otherwise it returns a wait status.
    // The command counts as good only when it exited normally with code 0, so a kill by a signal
    // also throws.
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + command);
}

std::string Capture(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    std::string output;
    char buffer[4096];
    std::size_t n;
    // Reads the whole output in 4 KiB pieces until fread returns 0 at end of file, and only then
    // lets pclose wait for the command.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + command);
    return output;
}

double RunCurlParallel(int parallel, const std::string& extra, int expected) {
    const auto start = Clock::now();
    const std::string out =
        Capture("curl -s --no-progress-meter --parallel --parallel-immediate --parallel-max " +
                std::to_string(parallel) + " " + extra + " --config urls.cfg -w '%{http_code}\\n'");
    const double seconds = Seconds(start, Clock::now());
    std::istringstream lines(out);
    int good = 0;
    // A line adds one only when it is exactly "200"; any other code, including 000 for a transfer
    // that got no answer, does not count.
    for (std::string line; std::getline(lines, line);)
        good += line == "200";
    if (good != expected)
        throw std::runtime_error("curl fetched " + std::to_string(good) + " pages");
    return seconds;
}

}  // namespace sqbench
