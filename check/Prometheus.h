// The Prometheus textfile of a run, written as the run goes: each metric family of the tests in
// a spool of its own, the families joined behind their headings at the end.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/Monitoring.h"
#include "check/OutputFile.h"
#include "check/Reporter.h"
#include "check/SelectedTests.h"
#include "run/JudgedRow.h"

namespace check {

struct OutputFormat;
/// --prometheus FILE: the textfile's row in the list of report files.
OutputFormat PrometheusOutput();

/// The metric families with a series per judged test.
inline constexpr std::size_t kTestFamilies = 6;

/// --prometheus FILE: the textfile, which replaces its target whole at the end: per test its
/// success, download time, HTTP status and bytes, labelled by title and URL (and shard); for the
/// run its time stamp, duration and counts.
class PrometheusWriter final : public Reporter {
public:
    /// Makes the temporary files beside `target`. `selected` are the tests to run, in order;
    /// `shard` is "K/N" or "". false with `error` set when the files cannot be made.
    bool Open(const std::filesystem::path& target, const TestList& selected,
              const std::string& shard, std::string& error);

    void Judged(const run::JudgedRow& row, std::string_view page) override;
    bool Finish(const RunEnd& run, std::string& error) override;
    const char* What() const override { return "the Prometheus file"; }

private:
    std::filesystem::path m_target;  ///< as given, for what is said
    std::string m_shardLabel;        ///< ",shard=\"K/N\"" or ""
    /// The tests whose title and URL came before, with their repeat numbers, by index.
    std::vector<std::pair<std::size_t, int>> m_repeats;
    std::size_t m_nextRepeat = 0;
    std::size_t m_judged = 0;
    OutputFile m_file;
    std::array<TempFile, kTestFamilies> m_families;
};

}  // namespace check
