// The report files sitequill-check can write beside its run: one row per format, naming its
// option, its lines in --help and how its reporter is made. The options and the outputs are read
// from this list alone.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "check/Reporter.h"

namespace check {

class TestList;

/// What a format's reporter is made for.
struct OutputTarget {
    const std::string& name;            ///< the option's value as given ("-" for standard output)
    const std::filesystem::path& path;  ///< the file it names, absolute ("" for standard output)
    const TestList& selected;           ///< the tests to run, in order
    const std::string& shard;           ///< "K/N", or "" without a shard
};

/// One file output: a long option that takes a file name.
struct OutputFormat {
    const char* option;  ///< "--junit"
    /// Its lines in --help, each ended by LF.
    const char* usage;
    /// The option whose lines in --help this one's follow.
    const char* usageAfter;
    bool dashIsStdout;  ///< "-" names standard output rather than a file
    /// Where its file is put in place among the others, lowest first (the Prometheus file last,
    /// so that it can tell whether the others were written).
    int finishPlace;
    /// The reporter writing `target`, its files made; nullptr with `error` set when they cannot
    /// be.
    std::unique_ptr<Reporter> (*open)(const OutputTarget& target, std::string& error);
};

/// Every file output, in the order they are refused, opened and named to each other. Each row
/// comes from its format's own file; the list names each one, so that none is left out of the
/// program by the linker.
const std::vector<OutputFormat>& OutputFormats();

/// The row of `option`, or nullptr.
const OutputFormat* FindOutputFormat(const std::string& option);

}  // namespace check
