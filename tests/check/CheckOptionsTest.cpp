// sitequill-check's command line, escapes and host names, without running anything.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "check/Options.h"
#include "check/OutputFormats.h"
#include "check/TerminalReasons.h"
#include "check/Text.h"

using namespace check;

namespace {

// Each case pairs an argument list with the fields it must produce: an empty directory or junit
// and a jobs of 0 stand for an option not given. Short options take their value attached ("-Cd")
// or as the next argument, and long ones after "=" or as the next argument. After "--" every
// argument is a title, even "-q" or an empty one, and a lone "-" is a title anywhere. The last
// case shows that the argument after -C is taken as its value even when it looks like an option.
TEST(CheckOptionsTest, ReadsEveryFormOfEachOption) {
    struct Case {
        std::vector<std::string> args;
        std::string directory;
        std::string junit;
        int jobs;
        bool quiet;
        std::vector<std::string> titles;
    } const cases[] = {
        {{}, "", "", 0, false, {}},
        {{"-C", "d", "-j", "4", "--junit", "j.xml", "-q"}, "d", "j.xml", 4, true, {}},
        {{"-Cd", "-j4"}, "d", "", 4, false, {}},
        {{"--directory=d", "--jobs=1", "--junit=j", "--quiet"}, "d", "j", 1, true, {}},
        {{"--directory", "d", "--jobs", "1000"}, "d", "", 1000, false, {}},
        {{"a", "-q", "b c"}, "", "", 0, true, {"a", "b c"}},
        {{"-", "--", "-q", "--jobs=2", ""}, "", "", 0, false, {"-", "-q", "--jobs=2", ""}},
        {{"-C", "-q"}, "-q", "", 0, false, {}},  // a value may look like an option
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Options o;
        // ParseOptions reports success with an empty message; any other string is the error to
        // show, as the later tests spell out.
        EXPECT_EQ(ParseOptions(c.args, o), "");
        EXPECT_EQ(o.directory, c.directory);
        // The --junit file is read back through OutputFileName, keyed by the option's spelling,
        // which gives "" when the option was not given.
        EXPECT_EQ(o.OutputFileName("--junit"), c.junit);
        EXPECT_EQ(o.jobs, c.jobs);
        EXPECT_EQ(o.quiet, c.quiet);
        EXPECT_EQ(o.titles, c.titles);
        EXPECT_FALSE(o.help || o.version);
    }
    // --help and -V can be given together; neither ends the parse early or makes it fail, and both
    // flags end up set.
    Options o;
    EXPECT_EQ(ParseOptions({"--help", "-V"}, o), "");
    EXPECT_TRUE(o.help && o.version);
}

// Each argument list must fail with a message. Together with the accepted cases these set the
// bounds: jobs from 1 to 1000 (1000 passes, 0 and 1001 fail); certificate days as whole numbers,
// with 36501 over the limit; times above 0 and at most 86400 seconds, written as plain digits with
// at most one point, with no exponent, inf, nan or lone point. Flags such as --quiet, --help and
// --fail-on-http-error take no "=value", and an option that needs a value fails when it is the
// last argument.
TEST(CheckOptionsTest, RefusesWhatItCannotUse) {
    const std::vector<std::string> bad[] = {
        {"--frobnicate"},
        {"-x"},
        {"-C"},
        {"-C", ""},
        {"--junit"},
        {"--junit="},
        {"-j", "0"},
        {"-j", "1001"},
        {"-j", "four"},
        {"--jobs=4x"},
        {"--jobs=-1"},
        {"--jobs= 4"},
        {"--quiet=yes"},
        {"--help=1"},
        {"-j"},
        // The limits: whole days, seconds above 0 written as digits, no value for the flag.
        {"--cert-warn"},
        {"--cert-warn", "-1"},
        {"--cert-warn=1.5"},
        {"--cert-crit", "36501"},
        {"--cert-crit="},
        {"--time-warn", "0"},
        {"--time-warn=-1"},
        {"--time-warn", "1e3"},
        {"--time-crit=inf"},
        {"--time-crit=nan"},
        {"--time-crit", "."},
        {"--time-warn", "1.2.3"},
        {"--time-warn", "86401"},
        {"--time-warn", " 1"},
        // Numbers are decimal only.
        {"--jobs", "0x10"},
        {"--jobs", "+4"},
        {"--cert-warn", "0x10"},
        {"--time-warn", "0x10"},
        {"--shard", "0x1/2"},
        {"--fail-on-http-error=1"},
        {"--max-run-time"},
        {"--max-run-time", "0"},
        {"--max-run-time=-5"},
        {"--max-run-time", "1m"},
    };
    // Each list gets a fresh Options, so nothing set by an earlier case can hide a refusal.
    for (const auto& args : bad) {
        Options o;
        EXPECT_NE(ParseOptions(args, o), "") << ::testing::PrintToString(args);
    }
}

// -1 marks certificate days that were not given, because 0 is a value the parser accepts
// (--cert-crit=0 below). The time limits and the run-time limit are only required to be negative
// when absent.
TEST(CheckOptionsTest, ReadsTheLimits) {
    Options none;
    EXPECT_EQ(ParseOptions({}, none), "");
    EXPECT_EQ(none.certWarnDays, -1);
    EXPECT_EQ(none.certCritDays, -1);
    EXPECT_LT(none.timeWarnSeconds, 0);
    EXPECT_LT(none.timeCritSeconds, 0);
    EXPECT_FALSE(none.failOnHttpError);
    EXPECT_LT(none.maxRunSeconds, 0);

    Options o;
    EXPECT_EQ(
        ParseOptions({"--cert-warn", "14", "--cert-crit=0", "--time-warn", "0.25", "--time-crit=2",
                      "--fail-on-http-error", "--max-run-time", "90", "title"},
                     o),
        "");
    EXPECT_EQ(o.certWarnDays, 14);
    EXPECT_EQ(o.certCritDays, 0);
    // 0.25 is exact in binary floating point, so comparing the parsed double with == is reliable
    // here.
    EXPECT_EQ(o.timeWarnSeconds, 0.25);
    EXPECT_EQ(o.timeCritSeconds, 2);
    EXPECT_TRUE(o.failOnHttpError);
    EXPECT_EQ(o.maxRunSeconds, 90);
    // A title placed after every option is still collected as a title.
    EXPECT_EQ(o.titles, std::vector<std::string>{"title"});
}

// outputFiles maps each report option's spelling to its file name. A value is split at its first
// "=" only, so "--junit=a=b" names "a=b". A separate value is taken as given, even "--junit". A
// later --json replaces an earlier one. After "--", "--junit" and "j" are titles, so the map stays
// empty.
TEST(CheckOptionsTest, ReadsTheReportFilesInEveryForm) {
    using Files = std::map<std::string, std::string>;
    const std::pair<std::vector<std::string>, Files> cases[] = {
        {{}, {}},
        {{"--junit", "j.xml", "--prometheus", "p.prom", "--json", "r.json"},
         {{"--junit", "j.xml"}, {"--prometheus", "p.prom"}, {"--json", "r.json"}}},
        {{"--junit=j.xml", "--prometheus=p", "--json=-"},
         {{"--junit", "j.xml"}, {"--prometheus", "p"}, {"--json", "-"}}},
        // "-" is standard output only for --json; for the others it is a file of that name.
        {{"--junit", "-", "--prometheus=-"}, {{"--junit", "-"}, {"--prometheus", "-"}}},
        {{"--json", "--junit"}, {{"--json", "--junit"}}},  // a file name may look like an option
        {{"--junit=a=b"}, {{"--junit", "a=b"}}},
        {{"--json", "a", "--json=b"}, {{"--json", "b"}}},  // the last one given counts
        {{"--", "--junit", "j"}, {}},
    };
    for (const auto& [args, files] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Options o;
        EXPECT_EQ(ParseOptions(args, o), "");
        EXPECT_EQ(o.outputFiles, files);
        // OutputFileName must agree with the map for all three report options, including "" for
        // those that are absent.
        for (const char* option : {"--junit", "--prometheus", "--json"}) {
            const auto given = files.find(option);
            EXPECT_EQ(o.OutputFileName(option), given == files.end() ? "" : given->second);
        }
    }
}

// The exact messages: an empty name, whether after "=" or as a separate argument, reads as a
// missing name. "--json -" clashes with --nagios in either order. Option names match only in full
// and only with the same case, so "--jsonl" and "--JUnit" are unknown.
TEST(CheckOptionsTest, SaysWhatIsWrongWithAReportFile) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--junit"}, "option '--junit' needs a file name"},
        {{"--prometheus="}, "option '--prometheus' needs a file name"},
        {{"--json", ""}, "option '--json' needs a file name"},
        {{"--json", "-", "--nagios"},
         "--json - and --nagios both write to standard output; give --json a file"},
        {{"--nagios", "--json=-"},
         "--json - and --nagios both write to standard output; give --json a file"},
        {{"--jsonl", "f"}, "unknown option '--jsonl'"},
        {{"--JUnit", "f"}, "unknown option '--JUnit'"},
    };
    for (const auto& [args, message] : cases) {
        Options o;
        EXPECT_EQ(ParseOptions(args, o), message) << ::testing::PrintToString(args);
    }
    // Only standard output is shared: --nagios beside report files, "-" named as a file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--nagios", "--json", "r.json", "--junit", "-"},
          std::vector<std::string>{"--nagios", "--prometheus", "-"},
          std::vector<std::string>{"--json", "-"}}) {
        Options o;
        EXPECT_EQ(ParseOptions(args, o), "") << ::testing::PrintToString(args);
    }
}

TEST(CheckOptionsTest, PrintsTheHelpWithEveryReportFileInItsPlace) {
    // The whole help text is compared byte for byte, so any change to wording or alignment must be
    // made here too.
    EXPECT_EQ(
        UsageText(),
        "Usage: sitequill-check [OPTIONS] [TITLE...]\n"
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
        "                       exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"
        "      --prometheus FILE  also write the results for Prometheus's node exporter\n"
        "                       (textfile collector) to FILE, in one step\n"
        "      --json FILE      also write the results as JSON Lines to FILE (-: standard\n"
        "                       output, instead of the per-test lines and the summary)\n"
        "      --shard K/N      run only the tests at positions K, K+N, K+2N... of the\n"
        "                       list (1 <= K <= N <= 100000), for N machines sharing one\n"
        "                       catalogue\n"
        "      --fail-on-http-error  a page answered with an HTTP status of 400 or\n"
        "                       above fails, whatever its texts (not in the log)\n"
        "      --cert-warn DAYS, --cert-crit DAYS  an HTTPS page whose certificates end\n"
        "                       within DAYS days is a warning, a critical failure\n"
        "      --time-warn SECONDS, --time-crit SECONDS  a page that takes longer is a\n"
        "                       warning, a critical failure\n"
        "      --no-history     do not write the run to the folder's history\n"
        "                       (sitequill-history.sqlite)\n"
        "      --history-days DAYS  keep results in the history for DAYS days (90)\n"
        "      --max-run-time SECONDS  stop the run as Ctrl-C does once it has taken\n"
        "                       SECONDS, and say how many tests were not run\n"
        "  -h, --help           print this help and exit\n"
        "  -V, --version        print the version and exit\n"
        "\n"
        "Exit status: 0 every test OK, 1 at least one test not OK or over a limit,\n"
        "2 could not run, 124 stopped by --max-run-time, 130 stopped by Ctrl-C (143 by\n"
        "SIGTERM).\n"
        "See sitequill-check(1).\n");
    // Each report file's lines once, and its option read: a row placed after no option would be
    // left out of --help.
    const std::string usage = UsageText();
    // For each entry of OutputFormats, its usage row must appear exactly once in the help, and its
    // option must parse with a separate file name and read back through OutputFileName.
    for (const OutputFormat& format : OutputFormats()) {
        SCOPED_TRACE(format.option);
        const auto at = usage.find(format.usage);
        EXPECT_NE(at, std::string::npos);
        // The second search starts one byte after the first hit, so it finds something only if the
        // row is printed twice.
        EXPECT_EQ(usage.find(format.usage, at + 1), std::string::npos);
        Options o;
        EXPECT_EQ(ParseOptions({format.option, "f"}, o), "");
        EXPECT_EQ(o.OutputFileName(format.option), "f");
    }
}

// EscapeForTerminal leaves printable ASCII alone, HTML characters included. Tab, CR, LF and
// backslash become two-character escapes. Other control bytes (NUL, ESC, DEL) become \x and two
// upper-case hex digits. Well-formed UTF-8 of two, three and four bytes passes through. The C1
// control U+009B, lone or truncated lead bytes, overlong forms, surrogates and code points above
// U+10FFFF are escaped byte by byte.
TEST(CheckTextTest, EscapesForATerminalWhatCouldUpsetIt) {
    using namespace std::string_literals;
    // The "s" suffix makes std::string keep the embedded NUL, which a plain C string would end at.
    // "\xC2\x9B" is closed before "31m" because a hex escape would otherwise swallow the following
    // hex digits.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text <b>&amp;</b>", "plain text <b>&amp;</b>"},
        {"tab\tcr\rlf\nback\\slash", "tab\\tcr\\rlf\\nback\\\\slash"},
        {"nul\0esc\x1B[2Jdel\x7F"s, "nul\\x00esc\\x1B[2Jdel\\x7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"c1 \xC2\x9B"
         "31m",
         "c1 \\xC2\\x9B31m"},
        {"lone \xFF \xC3 \xE2\x82", "lone \\xFF \\xC3 \\xE2\\x82"},
        {"overlong \xC0\xAF surrogate \xED\xA0\x80",
         "overlong \\xC0\\xAF surrogate \\xED\\xA0\\x80"},
        {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EscapeForTerminal(in), out);
}

// EscapeForXml's second argument picks attribute mode. In text, <, > and & become entities and CR
// becomes &#13;, while tab, LF and both quotes stay. Attributes also escape the double quote, tab
// and LF; the apostrophe is never escaped. Escaping > turns "]]>" harmless. NUL, BEL, U+FFFE,
// U+FFFF and each invalid byte become one U+FFFD each. So "\xFF\xC3(" yields two replacements and
// keeps "(".
TEST(CheckTextTest, GivesXmlThatEveryReaderAccepts) {
    using namespace std::string_literals;
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string text;
        std::string attribute;
    } const cases[] = {
        {"a<b>&\"c\"'", "a&lt;b&gt;&amp;\"c\"'", "a&lt;b&gt;&amp;&quot;c&quot;'"},
        {"]]>", "]]&gt;", "]]&gt;"},
        {"t\tl\nc\r", "t\tl\nc&#13;", "t&#9;l&#10;c&#13;"},
        {"nul\0 bell\x07"s, "nul" + fffd + " bell" + fffd, "nul" + fffd + " bell" + fffd},
        {"\xC3\xA9\xEF\xBF\xBE\xEF\xBF\xBF", "\xC3\xA9" + fffd + fffd, "\xC3\xA9" + fffd + fffd},
        {"\xFF\xC3(", fffd + fffd + "(", fffd + fffd + "("},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeForXml(c.in, false), c.text);
        EXPECT_EQ(EscapeForXml(c.in, true), c.attribute);
    }
}

TEST(CheckTextTest, NamesTheHostOfAUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.org/a/b", "example.org"},
        {"https://user:pw@Example.org:8443?q=1", "Example.org"},
        {"http://[::1]:8080/", "::1"},
        {"http://127.0.0.1#top", "127.0.0.1"},
        {"example.org/page", ""},
        {"", ""},
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(HostOf(url), host) << url;
}

}  // namespace
