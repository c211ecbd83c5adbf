// The command line of sitequill-check.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace check {

struct Options {
    std::string directory;            ///< -C: the folder to work in ("": the current one)
    int jobs = 0;                     ///< --jobs: downloads at once (0: the program's default)
    bool quiet = false;               ///< --quiet: the summary line only
    bool nagios = false;              ///< --nagios: one Nagios plugin line, plugin exit statuses
    int shard = 0;                    ///< --shard K/N: K (1 to N); 0: no shard
    int shards = 0;                   ///< ... and N
    bool help = false;                ///< --help
    bool version = false;             ///< --version
    std::vector<std::string> titles;  ///< only the tests with these titles ("": all)
    /// --cert-warn, --cert-crit: a certificate that ends within this many days is a warning,
    /// a critical failure (-1: no limit).
    int certWarnDays = -1;
    int certCritDays = -1;
    /// --time-warn, --time-crit: a page that takes longer than this many seconds (-1: no limit).
    double timeWarnSeconds = -1;
    double timeCritSeconds = -1;
    bool failOnHttpError = false;  ///< --fail-on-http-error: a status of 400 or above fails
    bool noHistory = false;        ///< --no-history: the run is not written to the history
    /// --history-days: results older than this many days are pruned from the history.
    int historyDays = 90;
    /// --max-run-time: the run stops as on Ctrl-C once it has taken this many seconds (-1: no
    /// limit).
    double maxRunSeconds = -1;
    /// The report files asked for (--junit, --json...): the file each option names, by option.
    std::map<std::string, std::string> outputFiles;

    /// The file the report option `option` names ("-" may be standard output); "" when it was
    /// not given.
    const std::string& OutputFileName(const std::string& option) const;
};

/// Reads the arguments after the program's name. Options and titles may be mixed; "--" ends the
/// options. Returns "" on success, else what is wrong with the command line.
std::string ParseOptions(const std::vector<std::string>& args, Options& options);

/// The text of --help.
std::string UsageText();
/// The text of --version.
std::string VersionText();

}  // namespace check
