// sitequill-check's outputs: one row each, naming its option (for the report files), its lines
// in --help, where it stands among the others and how it is made. The options and the outputs
// are read from this table alone.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "check/Reporter.h"

namespace check {

class TestList;
class Terminal;
struct Options;

/// What an output is made for.
struct OutputTarget {
    const std::string& name;            ///< the option's value as given ("-" for standard output)
    const std::filesystem::path& path;  ///< the file it names, absolute ("" for standard output)
    const TestList& selected;           ///< the tests to run, in order
    const std::string& shard;           ///< "K/N", or "" without a shard
    const Options& options;             ///< the command line
    Terminal& terminal;                 ///< where lines and problems are said
};

/// One output of the command. A report file has a long option that takes a file name; the
/// others (the terminal, the history, the Nagios line) have none.
struct OutputFormat {
    const char* option = nullptr;  ///< "--junit"; nullptr for an output without a file
    /// Its lines in --help, each ended by LF.
    const char* usage = "";
    /// The option whose lines in --help this one's follow.
    const char* usageAfter = "";
    bool dashIsStdout = false;  ///< "-" names standard output rather than a file
    /// Where it stands among the outputs, lowest first: the order in which each is handed the
    /// judged rows and finished. The terminal first; the Prometheus file after the other files,
    /// so that it can tell whether they were written; the Nagios line last, naming what was not.
    int place = 0;
    /// The output, its files made; nullptr with `error` set when they cannot be (the command
    /// stops), nullptr with `error` empty when the run goes on without it.
    std::unique_ptr<Reporter> (*open)(const OutputTarget& target, std::string& error) = nullptr;
};

/// The outputs' table: every output, in the order they are opened: the report files first (in
/// the order they are refused and named to each other), so that one that cannot be written stops
/// the command before the others begin. Each row comes from its output's own file; the table
/// names each one, so that none is left out of the program by the linker.
const std::vector<OutputFormat>& CheckOutputs();

/// The report files: the rows of CheckOutputs() with an option, in its order.
const std::vector<OutputFormat>& OutputFormats();

/// The row of the report file of `option`, or nullptr.
const OutputFormat* FindOutputFormat(const std::string& option);

/// A report's lines alone go to standard output (its option given "-").
bool ReportToStdout(const Options& options);

}  // namespace check
