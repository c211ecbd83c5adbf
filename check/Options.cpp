// The command line of sitequill-check.
#include "check/Options.h"

#include <charconv>
#include <string_view>

namespace check {

namespace {

constexpr int kMaxJobs = 1000;
constexpr int kMaxShards = 100000;

/// Splits "--name=value" into name and value; `hasValue` tells whether there was an "=".
std::string LongName(const std::string& arg, std::string& value, bool& hasValue) {
    const auto eq = arg.find('=');
    hasValue = eq != std::string::npos;
    value = hasValue ? arg.substr(eq + 1) : std::string();
    return arg.substr(0, eq);
}

std::string ParseJobs(const std::string& text, int& jobs) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end || n < 1 || n > kMaxJobs)
        return "--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
               text + "'";
    jobs = n;
    return {};
}

std::string ParseShard(const std::string& text, int& shard, int& shards) {
    const auto slash = text.find('/');
    int k = 0;
    int n = 0;
    const auto whole = [](std::string_view part, int& value) {
        const char* end = part.data() + part.size();
        const auto [ptr, ec] = std::from_chars(part.data(), end, value);
        return !part.empty() && ec == std::errc() && ptr == end;
    };
    if (slash == std::string::npos || !whole(std::string_view(text).substr(0, slash), k) ||
        !whole(std::string_view(text).substr(slash + 1), n) || n < 1 || n > kMaxShards || k < 1 ||
        k > n)
        return "--shard needs K/N, whole numbers with 1 <= K <= N <= " +
               std::to_string(kMaxShards) + ", not '" + text + "'";
    shard = k;
    shards = n;
    return {};
}

/// An option that takes no value and sets a flag.
struct FlagOption {
    const char* shortName;  ///< "" for none
    const char* longName;
    bool Options::*member;
};

constexpr FlagOption kFlagOptions[] = {
    {"-h", "--help", &Options::help},
    {"-V", "--version", &Options::version},
    {"-q", "--quiet", &Options::quiet},
    {"", "--nagios", &Options::nagios},
};

/// An option with a value, attached ("-Cdir", "--junit=f") or the next argument.
struct ValueOption {
    const char* shortName;  ///< "" for none
    const char* longName;
    const char* needs;  ///< what its value is, for the message when there is none
    bool mayBeEmpty;    ///< "" is handed on (to be judged) rather than refused
    std::string (*apply)(const std::string& value, Options& options);
};

const ValueOption kValueOptions[] = {
    {"-C", "--directory", "a folder", false,
     [](const std::string& v, Options& o) {
         o.directory = v;
         return std::string();
     }},
    {"-j", "--jobs", "a number", true,
     [](const std::string& v, Options& o) { return ParseJobs(v, o.jobs); }},
    {"", "--junit", "a file name", false,
     [](const std::string& v, Options& o) {
         o.junitFile = v;
         return std::string();
     }},
    {"", "--prometheus", "a file name", false,
     [](const std::string& v, Options& o) {
         o.prometheusFile = v;
         return std::string();
     }},
    {"", "--json", "a file name", false,
     [](const std::string& v, Options& o) {
         o.jsonFile = v;
         return std::string();
     }},
    {"", "--shard", "K/N", true,
     [](const std::string& v, Options& o) { return ParseShard(v, o.shard, o.shards); }},
};

template <typename T, std::size_t N>
const T* Find(const T (&table)[N], const std::string& name) {
    for (const T& entry : table)
        if (name == entry.shortName || name == entry.longName)
            return &entry;
    return nullptr;
}

}  // namespace

std::string ParseOptions(const std::vector<std::string>& args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            options.titles.insert(options.titles.end(), args.begin() + static_cast<long>(i) + 1,
                                  args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {  // "-" alone is a title like any other
            options.titles.push_back(arg);
            continue;
        }

        // The option's name and its value, which is either attached ("-C dir", "-Cdir",
        // "--junit=f") or the next argument.
        std::string name;
        std::string value;
        bool hasValue = false;
        if (arg[1] == '-') {
            name = LongName(arg, value, hasValue);
        } else {
            name = arg.substr(0, 2);
            hasValue = arg.size() > 2;
            value = arg.substr(2);
        }

        if (const FlagOption* flag = Find(kFlagOptions, name)) {
            if (hasValue)
                return "option '" + name + "' takes no value";
            options.*flag->member = true;
        } else if (const ValueOption* option = Find(kValueOptions, name)) {
            if (!hasValue && i + 1 < args.size()) {
                value = args[++i];
                hasValue = true;
            }
            if (!hasValue || (value.empty() && !option->mayBeEmpty))
                return "option '" + name + "' needs " + option->needs;
            if (std::string error = option->apply(value, options); !error.empty())
                return error;
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    if (options.nagios && options.jsonFile == "-")
        return "--json - and --nagios both write to standard output; give --json a file";
    return {};
}

std::string UsageText() {
    return "Usage: sitequill-check [OPTIONS] [TITLE...]\n"
           "Runs the page tests of the catalogue sq.dat in the current folder, as Test All does\n"
           "in the Sitequill window: header, one result line per test in tester.log and\n"
           "report.htm, footer. With titles, only the tests of those titles run.\n"
           "\n"
           "Options:\n"
           "  -C, --directory DIR  work in the folder DIR\n"
           "  -j, --jobs N         download at most N pages at once (1: one at a time)\n"
           "      --junit FILE     also write a JUnit XML report to FILE\n"
           "  -q, --quiet          print only the summary line\n"
           "      --nagios         print one line for a Nagios or Icinga check instead, and\n"
           "                       exit 0 OK, 2 CRITICAL, 3 UNKNOWN\n"
           "      --prometheus FILE  also write the results for Prometheus's node exporter\n"
           "                       (textfile collector) to FILE, in one step\n"
           "      --json FILE      also write the results as JSON Lines to FILE (-: standard\n"
           "                       output, instead of the per-test lines and the summary)\n"
           "      --shard K/N      run only the tests at positions K, K+N, K+2N... of the\n"
           "                       list (1 <= K <= N), for N machines sharing one catalogue\n"
           "  -h, --help           print this help and exit\n"
           "  -V, --version        print the version and exit\n"
           "\n"
           "Exit status: 0 every test OK, 1 at least one test not OK, 2 could not run,\n"
           "130 stopped by Ctrl-C (143 by SIGTERM).\n"
           "See sitequill-check(1).\n";
}

std::string VersionText() {
    return "sitequill-check " SITEQUILL_VERSION "\n";
}

}  // namespace check
