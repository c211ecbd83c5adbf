// The command line of sitequill-check.
#include "check/Options.h"

#include "check/OutputFormats.h"

#include <charconv>
#include <string_view>

namespace check {

namespace {

// Upper bounds of the numeric options; each parser below names its own bound in its error message,
// so the messages follow any change here.
constexpr int kMaxJobs = 1000;
constexpr int kMaxShards = 100000;
// The shard limit is also written out as a literal in the --shard help text in kUsageLines, so
// changing this constant fails the build until that text is updated too.
static_assert(kMaxShards == 100000, "--help names the shard limit");
constexpr int kMaxDays = 36500;
constexpr double kMaxSeconds = 86400;

/// Splits "--name=value" into name and value; `hasValue` tells whether there was an "=".
std::string LongName(const std::string& arg, std::string& value, bool& hasValue) {
    // Without an "=", eq is npos and substr(0, npos) keeps the whole argument as the name. For
    // example, "--junit=f" gives name "--junit" and value "f", and "--junit=" gives hasValue true
    // with an empty value.
    const auto eq = arg.find('=');
    hasValue = eq != std::string::npos;
    value = hasValue ? arg.substr(eq + 1) : std::string();
    return arg.substr(0, eq);
}

std::string ParseJobs(const std::string& text, int& jobs) {
    int n = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no sign "+" and no leading space. ptr != end refuses trailing characters
    // such as "4x", and a number out of int's range sets ec. A negative text such as "-3" parses
    // but fails n < 1.
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end || n < 1 || n > kMaxJobs)
        return "--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
               text + "'";
    jobs = n;
    return {};
}

std::string ParseDays(const std::string& name, const std::string& text, int& days) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    // Unlike --jobs, 0 is accepted here. jobs and days are written only on success, so a refused
    // value leaves the earlier one in place.
    if (text.empty() || ec != std::errc() || ptr != end || n < 0 || n > kMaxDays)
        return name + " needs a whole number of days from 0 to " + std::to_string(kMaxDays) +
               ", not '" + text + "'";
    days = n;
    return {};
}

std::string ParseSeconds(const std::string& name, const std::string& text, double& seconds) {
    // Digits with at most one point: no sign, exponent, "inf" or "nan".
    const bool plain = !text.empty() &&
                       text.find_first_not_of("0123456789.") == std::string::npos &&
                       text.find('.') == text.rfind('.') && text != ".";
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // value <= 0 refuses "0" and "0.0", so a time limit is always positive. kMaxSeconds itself is
    // allowed.
    if (!plain || ec != std::errc() || ptr != end || value <= 0 || value > kMaxSeconds)
        return name + " needs a number of seconds above 0 and at most " +
               std::to_string(static_cast<int>(kMaxSeconds)) + ", not '" + text + "'";
    seconds = value;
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
    // The first '/' splits the text. "2/5" gives K=2 and N=5. "6/5" fails K <= N, "5" has no
    // slash, "/5" has an empty K, and "1/2/3" fails because "2/3" is not whole.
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
    // Pointer to the bool in Options that the flag sets, applied with options.*member.
    bool Options::*member;
};

constexpr FlagOption kFlagOptions[] = {
    {"-h", "--help", &Options::help},
    {"-V", "--version", &Options::version},
    {"-q", "--quiet", &Options::quiet},
    {"", "--nagios", &Options::nagios},
    {"", "--fail-on-http-error", &Options::failOnHttpError},
    {"", "--no-history", &Options::noHistory},
};

/// An option with a value, attached ("-Cdir", "--junit=f") or the next argument.
struct ValueOption {
    const char* shortName;  ///< "" for none
    const char* longName;
    const char* needs;  ///< what its value is, for the message when there is none
    // Only --directory refuses "" itself. The other options hand "" on to their parser, which
    // refuses it with its own range message.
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
    {"", "--shard", "K/N", true,
     [](const std::string& v, Options& o) { return ParseShard(v, o.shard, o.shards); }},
    {"", "--cert-warn", "a number of days", true,
     [](const std::string& v, Options& o) { return ParseDays("--cert-warn", v, o.certWarnDays); }},
    {"", "--cert-crit", "a number of days", true,
     [](const std::string& v, Options& o) { return ParseDays("--cert-crit", v, o.certCritDays); }},
    {"", "--time-warn", "a number of seconds", true,
     [](const std::string& v, Options& o) {
         return ParseSeconds("--time-warn", v, o.timeWarnSeconds);
     }},
    {"", "--time-crit", "a number of seconds", true,
     [](const std::string& v, Options& o) {
         return ParseSeconds("--time-crit", v, o.timeCritSeconds);
     }},
    {"", "--history-days", "a number of days", true,
     [](const std::string& v, Options& o) {
         // This reuses the 0-to-kMaxDays check, then narrows the range to start at 1. A "0" is
         // stored before the error is returned, but the parse then stops with that error.
         std::string error = ParseDays("--history-days", v, o.historyDays);
         if (error.empty() && o.historyDays < 1)
             error = "--history-days needs a whole number of days from 1 to " +
                     std::to_string(kMaxDays) + ", not '" + v + "'";
         return error;
     }},
    {"", "--max-run-time", "a number of seconds", true,
     [](const std::string& v, Options& o) {
         return ParseSeconds("--max-run-time", v, o.maxRunSeconds);
     }},
};

// This matches the short or long spelling. A shortName of "" never matches, because a parsed name
// always has at least two characters.
template <typename T, std::size_t N>
const T* Find(const T (&table)[N], const std::string& name) {
    for (const T& entry : table)
        if (name == entry.shortName || name == entry.longName)
            return &entry;
    return nullptr;
}

/// Checks and keeps the value of the option `name`, one of kValueOptions or a report file's;
/// `hasValue` tells whether there was one. "" on success, else what is wrong.
std::string ApplyValue(const std::string& name, const std::string& value, bool hasValue,
                       Options& options) {
    // hasValue true with an empty value happens for "--jobs=" and "-C" given as the last argument
    // only when nothing follows. A lone "-C" at the end has hasValue false.
    if (const ValueOption* option = Find(kValueOptions, name)) {
        if (!hasValue || (value.empty() && !option->mayBeEmpty))
            return "option '" + name + "' needs " + option->needs;
        return option->apply(value, options);
    }
    if (!hasValue || value.empty())
        return "option '" + name + "' needs a file name";
    // Any name that reaches here passed FindOutputFormat in ParseOptions. The value is keyed by
    // the format's canonical option, and a repeated option keeps the last value, as value options
    // do.
    options.outputFiles[FindOutputFormat(name)->option] = value;
    return {};
}

/// What is wrong when a report and the Nagios line would both be written to standard output,
/// else "".
std::string StdoutTakenTwice(const Options& options) {
    // This applies only to formats that read "-" as standard output. For example, "--json -
    // --nagios" is refused, while "--json out.jsonl --nagios" passes.
    for (const OutputFormat& format : OutputFormats()) {
        if (!options.nagios || !format.dashIsStdout || options.OutputFileName(format.option) != "-")
            continue;
        std::string message = format.option;
        message += " - and --nagios both write to standard output; give ";
        message += format.option;
        message += " a file";
        return message;
    }
    return {};
}

}  // namespace

std::string ParseOptions(const std::vector<std::string>& args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // After "--", every remaining argument is a title, even one starting with '-'.
            options.titles.insert(options.titles.end(), args.begin() + static_cast<long>(i) + 1,
                                  args.end());
            break;
        }
        // Titles and options may be interleaved in any order.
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
            // A short option is always its first two characters, so "-Cdir" gives "-C" and "dir".
            // Short flags cannot be bundled: "-qV" becomes "-q" with a value and is refused.
            name = arg.substr(0, 2);
            hasValue = arg.size() > 2;
            value = arg.substr(2);
        }

        if (const FlagOption* flag = Find(kFlagOptions, name)) {
            // "--quiet=" also counts as having a value and is refused.
            if (hasValue)
                return "option '" + name + "' takes no value";
            options.*flag->member = true;
        } else if (Find(kValueOptions, name) || FindOutputFormat(name)) {
            // The next argument is taken even if it starts with '-', so "-C --quiet" sets the
            // folder to "--quiet". An attached empty value ("--junit=") never takes the next
            // argument.
            if (!hasValue && i + 1 < args.size()) {
                value = args[++i];
                hasValue = true;
            }
            if (std::string error = ApplyValue(name, value, hasValue, options); !error.empty())
                return error;
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    // This check runs after every argument is read, so "--nagios" may come before or after the
    // report option.
    return StdoutTakenTwice(options);
}

const std::string& Options::OutputFileName(const std::string& option) const {
    // A function-local static keeps the returned reference valid. An option not given yields "".
    static const std::string none;
    const auto found = outputFiles.find(option);
    return found == outputFiles.end() ? none : found->second;
}

namespace {

/// The lines of --help of the options other than the report files, in order, each under the
/// option that the report files' `usageAfter` names.
struct UsageLines {
    const char* option;
    const char* lines;
};

// Entries appear in --help in this order. Each is followed by the report-file lines whose
// usageAfter names it.
constexpr UsageLines kUsageLines[] = {
    {"--directory", "  -C, --directory DIR  work in the folder DIR\n"},
    {"--jobs", "  -j, --jobs N         download at most N pages at once (1: one at a time)\n"},
    {"--quiet", "  -q, --quiet          print only the summary line\n"},
    {"--nagios",
     "      --nagios         print one line for a Nagios or Icinga check instead, and\n"
     "                       exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"},
    {"--shard",
     "      --shard K/N      run only the tests at positions K, K+N, K+2N... of the\n"
     "                       list (1 <= K <= N <= 100000), for N machines sharing one\n"
     "                       catalogue\n"},
    {"--fail-on-http-error",
     "      --fail-on-http-error  a page answered with an HTTP status of 400 or\n"
     "                       above fails, whatever its texts (not in the log)\n"},
    {"--cert-warn",
     "      --cert-warn DAYS, --cert-crit DAYS  an HTTPS page whose certificates end\n"
     "                       within DAYS days is a warning, a critical failure\n"},
    {"--time-warn",
     "      --time-warn SECONDS, --time-crit SECONDS  a page that takes longer is a\n"
     "                       warning, a critical failure\n"},
    {"--no-history",
     "      --no-history     do not write the run to the folder's history\n"
     "                       (sitequill-history.sqlite)\n"
     "      --history-days DAYS  keep results in the history for DAYS days (90)\n"},
    {"--max-run-time",
     "      --max-run-time SECONDS  stop the run as Ctrl-C does once it has taken\n"
     "                       SECONDS, and say how many tests were not run\n"},
    {"--help", "  -h, --help           print this help and exit\n"},
    {"--version", "  -V, --version        print the version and exit\n"},
};

/// Appends the lines of the report files that follow `option` in --help, each followed in turn
/// by those that follow it.
void AppendUsageAfter(const std::string& option, std::string& text) {
    // The recursion chains report formats: a format whose usageAfter names another format's option
    // is printed after that format's lines. For example, --json names --prometheus, so it follows
    // it.
    for (const OutputFormat& format : OutputFormats()) {
        if (option == format.usageAfter) {
            text += format.usage;
            AppendUsageAfter(format.option, text);
        }
    }
}

}  // namespace

std::string UsageText() {
    std::string text =
        "Usage: sitequill-check [OPTIONS] [TITLE...]\n"
        "Runs the page tests of the catalogue sq.dat in the current folder, as Test All does\n"
        "in the Sitequill window: header, one result line per test in tester.log and\n"
        "report.htm, footer. With titles, only the tests of those titles run.\n"
        "\n"
        "Options:\n";
    for (const UsageLines& entry : kUsageLines) {
        text += entry.lines;
        AppendUsageAfter(entry.option, text);
    }
    return text +
           "\n"
           "Exit status: 0 every test OK, 1 at least one test not OK or over a limit,\n"
           "2 could not run, 124 stopped by --max-run-time, 130 stopped by Ctrl-C (143 by\n"
           "SIGTERM).\n"
           "See sitequill-check(1).\n";
}

std::string VersionText() {
    // SITEQUILL_VERSION must expand to a string literal, since it is joined to the literals around
    // it at compile time.
    return "sitequill-check " SITEQUILL_VERSION "\n";
}

}  // namespace check
