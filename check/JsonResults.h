// A run's results as JSON Lines for scripts: one object per judged test, in row order, then one
// summary object.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "check/Monitoring.h"
#include "check/OutputFile.h"
#include "check/Reporter.h"
#include "check/Terminal.h"
#include "run/JudgedRow.h"

namespace check {

struct OutputFormat;
/// --json FILE: the JSON results' row in the list of report files.
OutputFormat JsonOutput();

/// The object of one judged test, ended by LF ("type": "test").
std::string JsonTestLine(const run::JudgedRow& row);
/// The object that ends the results, ended by LF ("type": "summary").
std::string JsonSummaryLine(const RunReport& run);

/// The lines written as the run goes: to standard output ("-"), or into a temporary file that
/// replaces its target whole at the end.
class JsonWriter final : public Reporter {
public:
    /// `name` is the option's value; `path` the file it names ("-": standard output). false with
    /// `error` set when the file cannot be made.
    bool Open(const std::string& name, const std::filesystem::path& path, std::string& error);
    /// Writes the summary and puts the file in place; false with `error` set when that fails.
    bool Finish(const RunReport& run, std::string& error);

    void Judged(const run::JudgedRow& row, std::string_view page) override;
    /// As Finish above; `error` says which file could not be written ("" for standard output,
    /// whose failure is said when it happens).
    bool Finish(const RunEnd& run, std::string& error) override;
    const char* What() const override { return "the JSON results"; }

private:
    std::filesystem::path m_path;  ///< the file, for what is said
    void Write(const std::string& line);
    bool m_stdout = false;
    bool m_stdoutFailed = false;
    OutputFile m_file;
};

}  // namespace check
