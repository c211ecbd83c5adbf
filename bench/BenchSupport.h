// Shared helpers of the benchmarks: timing, medians, scratch directories and the result table.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"

namespace sqbench {

using Clock = std::chrono::steady_clock;

/// Seconds between two instants.
double Seconds(Clock::time_point from, Clock::time_point to);
/// The median of the figures (the mean of the middle two for an even count).
double Median(std::vector<double> figures);

/// Processor time so far, user and system, in seconds: of the whole process, of the calling
/// thread, or of the child processes waited for.
enum class CpuOf { Process, Thread, Children };
double CpuSeconds(CpuOf of);

using sqtest::ReadBytes;
using sqtest::ScratchDir;
using sqtest::WriteBytes;

/// "0.123 s", "12.3 ms": a duration for the table.
std::string FormatSeconds(double seconds);
/// A number with the given count of decimals.
std::string FormatNumber(double value, int decimals);

/// One line of the result table.
struct Row {
    std::string benchmark;
    std::string figure;
    std::string ratio;   ///< "" when the row has none
    std::string target;  ///< "" when the row has none
    std::string verdict;
    int runs = 0;  ///< 0 when nothing was measured
};

/// "pass" or "MISS", or "" when there is no target.
std::string Verdict(bool met);
/// Prints the row as a line of a Markdown table and flushes it.
void PrintRow(const Row& row);

/// Rows of a catalogue, top first, seven texts each (Title, URL, POS1, POS2, NEG1, NEG2, Desc).
using Rows = std::vector<std::vector<std::string>>;

/// The catalogue file "sq.dat" that holds `rows`, for the window to load.
std::string CatalogueFileBytes(const Rows& rows);
/// Throws unless the last run's "tester.log" holds `expected` lines that end in OK: a figure of
/// a run that did not check every page means nothing.
void CheckAllGood(int expected);
/// Runs Test All once over `rows` on the memory backend, with a fresh report and log, and
/// returns its duration in seconds.
double RunTestAllInMemory(const Rows& rows);
/// Runs the command sitequill-check (`program`) once in this folder, as cron or CI would: a
/// process of its own that reads "sq.dat", checks every test and ends. Checks that all
/// `expected` tests were good and returns the seconds from its start to its end.
double RunCheckCommand(const std::string& program, int expected);
/// The peak resident memory of this process image (VmHWM), in KiB.
long PeakKiB();

/// Runs a shell command line; throws when it cannot be run or exits non-zero.
void RunShell(const std::string& command);

/// Runs a command line and returns its standard output; throws when it exits non-zero.
std::string Capture(const std::string& command);

/// Seconds for `curl --parallel --parallel-immediate --parallel-max N` (with `extra` options) to
/// fetch every URL of urls.cfg in the working folder; throws unless exactly `expected` answered
/// 200.
double RunCurlParallel(int parallel, const std::string& extra, int expected);

}  // namespace sqbench
