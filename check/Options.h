// The command line of sitequill-check.
#pragma once

#include <string>
#include <vector>

namespace check {

struct Options {
    std::string directory;            ///< -C: the folder to work in ("": the current one)
    std::string junitFile;            ///< --junit: where to write the JUnit report ("": none)
    int jobs = 0;                     ///< --jobs: downloads at once (0: the program's default)
    bool quiet = false;               ///< --quiet: the summary line only
    bool nagios = false;              ///< --nagios: one Nagios plugin line, plugin exit statuses
    std::string prometheusFile;       ///< --prometheus: where to write the textfile ("": none)
    std::string jsonFile;             ///< --json: where to write JSON Lines ("-": stdout, "": none)
    int shard = 0;                    ///< --shard K/N: K (1 to N); 0: no shard
    int shards = 0;                   ///< ... and N
    bool help = false;                ///< --help
    bool version = false;             ///< --version
    std::vector<std::string> titles;  ///< only the tests with these titles ("": all)
};

/// Reads the arguments after the program's name. Options and titles may be mixed; "--" ends the
/// options. Returns "" on success, else what is wrong with the command line.
std::string ParseOptions(const std::vector<std::string>& args, Options& options);

/// The text of --help.
std::string UsageText();
/// The text of --version.
std::string VersionText();

}  // namespace check
