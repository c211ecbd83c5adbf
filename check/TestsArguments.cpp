// Parsing the arguments of sitequill-tests: the verb, its operands and its options.
#include "check/TestsArguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "catalogue/CatalogueFormat.h"
#include "check/ImportSource.h"
#include "check/TestsCommand.h"
#include "check/Text.h"
#include "check/TextFormats.h"
#include "engine/DownloadRun.h"
#include "platform/FolderLock.h"
#include "platform/TextFile.h"

namespace check::tests {

namespace {

/// One option as given: "--name=value", "-Xvalue", or a name whose value is the next argument.
struct Option {
    // The option's name with its dashes, such as "--wait" or "-C".
    std::string name;
    // Empty unless hasValue; a value given as the next argument is fetched later by takeValue.
    std::string value;
    bool hasValue = false;  ///< the value was attached to the name
};

// The caller guarantees at least two characters, with '-' first. "--wait=5" splits into "--wait"
// and "5", "-Cdir" into "-C" and "dir", and "--wait=" gives an empty value that still counts as
// attached.
Option SplitOption(const std::string& arg) {
    Option o{arg, {}, false};
    if (arg[1] == '-') {
        const auto eq = arg.find('=');
        if (eq != std::string::npos)
            o = {arg.substr(0, eq), arg.substr(eq + 1), true};
    } else if (arg.size() > 2) {
        o = {arg.substr(0, 2), arg.substr(2), true};
    }
    return o;
}

/// --wait and --no-lock, which may come before the verb or after it. false when `o` is neither.
template <typename TakeValue>
bool LockOption(const Option& o, TakeValue takeValue, Arguments& a, std::string& error) {
    // "--no-lock=x" matches neither name and falls through to the verb's or global option checks.
    if (o.name == "--no-lock" && !o.hasValue) {
        a.noLock = true;
        return true;
    }
    if (o.name != "--wait")
        return false;
    // Decimal digits with at most one point: no sign, exponent, hexadecimal, "inf" or "nan".
    std::string value;
    // "1.5" passes. "1e3", "-1", ".", "1.2.3" and a missing value are refused; the last because
    // its first and last point differ.
    const bool plain = takeValue(value) && !value.empty() && value != "." &&
                       value.find_first_not_of("0123456789.") == std::string::npos &&
                       value.find('.') == value.rfind('.');
    char* end = nullptr;
    const double seconds = plain ? std::strtod(value.c_str(), &end) : -1;
    // strtod must take the whole text. The !(seconds >= 0) form also refuses a NaN.
    if (!plain || end != value.c_str() + value.size() || !(seconds >= 0) || seconds > kLongestWait)
        error = "option '--wait' needs a number of seconds from 0 to 86400";
    else
        a.waitSeconds = seconds;
    return true;
}

/// An option before the verb. `takeValue` fetches its value. Returns what is wrong, if anything.
template <typename TakeValue>
std::string GlobalOption(const Option& o, TakeValue takeValue, Arguments& a) {
    const std::string& name = o.name;
    // LockOption returns true for --wait and --no-lock, which then end here with its error, empty
    // when the value was good.
    if (std::string error; LockOption(o, takeValue, a, error))
        return error;
    // A flag given with an attached value, such as "--help=x", falls through to the unknown option
    // message.
    if ((name == "-h" || name == "--help") && !o.hasValue) {
        a.help = true;
    } else if ((name == "-V" || name == "--version") && !o.hasValue) {
        a.version = true;
    } else if (name == "-C" || name == "--directory") {
        std::string folder;
        if (!takeValue(folder) || folder.empty())
            return "option '" + name + "' needs a folder";
        a.directory = folder;
    } else {
        return "unknown option '" + name + "' (options of a verb come after it)";
    }
    return {};
}

/// A test's text given with --pos, --neg or --desc.
std::string TextOption(const std::string& name, const std::string& text, Arguments& a) {
    // A second --desc is refused rather than replacing the first.
    if (name == "--desc") {
        if (a.desc)
            return "option '--desc' may be given once";
        a.desc = text;
        return {};
    }
    auto& texts = name == "--pos" ? a.pos : a.neg;
    // Once kMaxTexts texts of one kind are held, the next --pos or --neg is refused and nothing is
    // added.
    if (texts.size() == kMaxTexts)
        return "option '" + name + "' may be given at most twice (a test has two " +
               (name == "--pos" ? "texts that must appear" : "that must not appear") + ")";
    texts.push_back(text);
    return {};
}

/// An option after the verb.
template <typename TakeValue>
std::string VerbOption(const Option& o, TakeValue takeValue, Arguments& a) {
    const std::string& name = o.name;
    if (std::string error; LockOption(o, takeValue, a, error))
        return error;
    std::string value;
    if (name == "--pos" || name == "--neg" || name == "--desc") {
        if (!takeValue(value))
            return "option '" + name + "' needs a text";
        return TextOption(name, value, a);
    }
    if (name == "--replace" && !o.hasValue) {
        a.replace = true;
    } else if (name == "--runs") {
        // Decimal digits only: no sign, no exponent.
        const bool plain = takeValue(value) && !value.empty() && value.size() <= 4 &&
                           value.find_first_not_of("0123456789") == std::string::npos;
        // At most four digits keep std::stoi in range. "0" is refused by the range test, and
        // "00012" by its length.
        const int runs = plain ? std::stoi(value) : 0;
        if (runs < 1 || runs > kMostRuns)
            return "option '--runs' needs a number of runs from 1 to 1000";
        a.runs = runs;
    } else if (name == "--json" && !o.hasValue) {
        a.json = true;
    } else if (name == "--merge" && !o.hasValue) {
        a.merge = true;
    } else if (name == "--format") {
        // Only the exact words "tsv" and "json" are taken, in lower case.
        if (!takeValue(value) || (value != "tsv" && value != "json"))
            return "option '--format' needs 'tsv' or 'json'";
        a.format = value;
    } else {
        return "unknown option '" + name + "' for '" + a.verb + "'";
    }
    return {};
}

}  // namespace

// Walks the arguments once. The first non-option argument becomes the verb and later ones become
// operands. Options before the verb go to GlobalOption and options after it go to VerbOption, so
// "-C dir list" works but "list -C dir" is refused. Parsing stops at the first error.
std::string ParseArguments(const std::vector<std::string>& args, Arguments& a) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" alone, shorter than two characters, counts as an operand, as import uses it.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            (a.verb.empty() && !optionsEnded ? a.verb : a.operands.emplace_back()) = arg;
            continue;
        }
        // After "--", every argument is an operand even when it begins with '-'; before a verb,
        // "--" is refused.
        if (arg == "--") {
            if (a.verb.empty())
                return "the verb comes before '--'";
            optionsEnded = true;
            continue;
        }
        const Option option = SplitOption(arg);
        // The option's value: attached to it, or the next argument.
        const auto takeValue = [&](std::string& value) {
            if (option.hasValue) {
                value = option.value;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        std::string error =
            a.verb.empty() ? GlobalOption(option, takeValue, a) : VerbOption(option, takeValue, a);
        if (!error.empty())
            return error;
    }
    return {};
}

// Gives an empty text when `text` may be stored; `what` names it in the message.
std::string TextProblem(const std::string& what, const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos)
        return what + " holds a line break; a test's texts are one line each";
    if (text.find('\x1A') != std::string::npos)
        return what + " holds the byte 0x1A, which ends the catalogue file";
    return {};
}

// A size equal to the limit is taken. With limit 1048576 the message adds " (1 MiB)"; with limit
// 1000 it adds nothing.
std::string CatalogueSizeProblem(std::size_t size, std::size_t limit) {
    if (size <= limit)
        return {};
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::string mib =
        limit % kMiB == 0 ? " (" + std::to_string(limit / kMiB) + " MiB)" : std::string();
    return "sq.dat would be " + std::to_string(size) + " bytes, more than the " +
           std::to_string(limit) + " bytes" + mib + " that Sitequill reads; nothing was changed";
}

// %g trims trailing zeros: 10 gives "10 seconds", 0.5 gives "0.5 seconds", 1 gives "1 second".
std::string SecondsInWords(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return std::string(text) + (seconds == 1 ? " second" : " seconds");
}

namespace {

/// What is wrong with the options of `history`, or with history's options given to another verb.
std::string HistoryProblem(const Arguments& a, bool textOptions) {
    // Any verb but history is refused when it has --runs, --json or --merge set.
    if (a.verb != "history")
        return a.runs || a.json || a.merge ? "--runs, --json and --merge are for 'history'" : "";
    if (textOptions || a.waitSeconds || a.noLock || !a.format.empty())
        return "'history' takes titles, --runs and --json, or --merge and histories";
    // --merge takes history operands only, and never together with --runs or --json.
    if (a.merge && (a.operands.empty() || a.runs || a.json))
        return "'history --merge' needs one history or more, and nothing else";
    return {};
}

}  // namespace

// Checked in order: a missing verb, then history's rules, then each known verb's operand count. A
// verb matching none of the known names reaches the unknown verb message, which escapes it because
// it is user text. Checks of --format, --wait and --no-lock come last.
std::string VerbProblem(const Arguments& a) {
    const std::string& verb = a.verb;
    const std::size_t n = a.operands.size();
    const bool textOptions = !a.pos.empty() || !a.neg.empty() || a.desc || a.replace;
    if (verb.empty())
        return "no verb given: list, add, remove, import, init or history";
    if (std::string problem = HistoryProblem(a, textOptions); !problem.empty())
        return problem;
    if (verb == "list" && (n != 0 || textOptions))
        return "'list' takes no arguments but --format";
    // add and import take text options and --replace; only their operand counts are checked here.
    if (verb == "add" && n != 2)
        return "'add' needs a title and a URL";
    if (verb == "remove" && (n == 0 || textOptions))
        return "'remove' needs one title or more, and nothing else";
    if (verb == "import" && n != 1)
        return "'import' needs one file, URL or '-'";
    if (verb == "init" && (n > 1 || textOptions))
        return "'init' takes one folder at most, and nothing else";
    if (verb != "list" && verb != "add" && verb != "remove" && verb != "import" && verb != "init" &&
        verb != "history")
        return "unknown verb '" + EscapeForTerminal(verb) +
               "': list, add, remove, import, init or history";
    if (verb != "list" && !a.format.empty())
        return "--format is for 'list'";
    if ((verb == "list" || verb == "init") && (a.waitSeconds || a.noLock))
        return "--wait and --no-lock are for add, remove and import";
    return {};
}

}  // namespace check::tests

namespace check {

// Lists the verbs and options that ParseArguments and VerbProblem take, with their limits in
// words.
std::string TestsUsageText() {
    return "Usage: sitequill-tests [-C DIR] VERB [ARGUMENTS]\n"
           "Keeps the catalogue sq.dat of a Sitequill working folder (the current folder, or\n"
           "DIR) as the window would: the same file, the same bytes.\n"
           "\n"
           "Verbs:\n"
           "  list [--format tsv|json]   every test in the list's order, one a line: title,\n"
           "                             URL, POS1, POS2, NEG1, NEG2, description, by tabs\n"
           "  add TITLE URL [--pos TEXT]... [--neg TEXT]... [--desc TEXT] [--replace]\n"
           "                             a new test on top of the list (at most two --pos and\n"
           "                             two --neg); --replace replaces a test of that title;\n"
           "                             a test without --pos can never pass\n"
           "  remove TITLE...            removes the tests of these titles\n"
           "  import FILE|URL|- [--pos TEXT]... [--neg TEXT]... [--desc TEXT] [--replace]\n"
           "                             a test for every URL of a list (one a line) or a\n"
           "                             sitemap (gzip too), titled by its path; tests of\n"
           "                             titles in the list already are kept unless --replace\n"
           "  init [DIR]                 makes a working folder (the current one, or DIR):\n"
           "                             the sample Header.htm and Footer.htm and an empty\n"
           "                             catalogue; never overwrites a file\n"
           "  history [TITLE]... [--runs N] [--json]\n"
           "                             each test's last N results from the folder's history\n"
           "                             (10 unless given), oldest first (OK, FAIL: not OK,\n"
           "                             DOWN: not downloaded, LIMIT: over a limit), since\n"
           "                             when it has its status, its share of OK results over\n"
           "                             24 hours, 7 and 30 days; --json: one object a line\n"
           "  history --merge HISTORY... adds the runs of other histories (the shards' own\n"
           "                             folders) that this folder's does not hold yet\n"
           "\n"
           "Options:\n"
           "  -C, --directory DIR  work in the folder DIR\n"
           "  --wait SECONDS       add, remove, import: wait this long for another\n"
           "                       sitequill-tests to let go of the folder (default 10)\n"
           "  --no-lock            add, remove, import: where the folder cannot be locked\n"
           "                       at all, go on without the lock\n"
           "  -h, --help           print this help and exit\n"
           "  -V, --version        print the version and exit\n"
           "\n"
           "Exit status: 0 done, 2 refused (a bad argument, a title in the list already or\n"
           "not at all, a catalogue that cannot be read or written, a Sitequill window that\n"
           "has the folder open, a folder that cannot be locked): nothing was changed; 2 too\n"
           "when standard output cannot be written (closed, a full disk): what was changed\n"
           "before that is kept, as the message on standard error says.\n"
           "See sitequill-tests(1) and sq.dat(5).\n";
}

}  // namespace check
