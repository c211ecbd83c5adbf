// The command line of sitequill-check.
#include "check/Options.h"

#include <charconv>

namespace check {

namespace {

constexpr int kMaxJobs = 1000;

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
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        const auto noValue = [&]() { return !hasValue; };

        if (name == "-h" || name == "--help") {
            if (!noValue())
                return "option '" + name + "' takes no value";
            options.help = true;
        } else if (name == "-V" || name == "--version") {
            if (!noValue())
                return "option '" + name + "' takes no value";
            options.version = true;
        } else if (name == "-q" || name == "--quiet") {
            if (!noValue())
                return "option '" + name + "' takes no value";
            options.quiet = true;
        } else if (name == "-C" || name == "--directory") {
            if (!takeValue() || value.empty())
                return "option '" + name + "' needs a folder";
            options.directory = value;
        } else if (name == "-j" || name == "--jobs") {
            if (!takeValue())
                return "option '" + name + "' needs a number";
            if (std::string error = ParseJobs(value, options.jobs); !error.empty())
                return error;
        } else if (name == "--junit") {
            if (!takeValue() || value.empty())
                return "option '--junit' needs a file name";
            options.junitFile = value;
        } else {
            return "unknown option '" + arg + "'";
        }
    }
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
