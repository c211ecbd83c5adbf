// sitequill-check's command line, escapes and host names, without running anything.
#include <gtest/gtest.h>

#include "check/Options.h"
#include "check/TerminalReasons.h"
#include "check/Text.h"

using namespace check;

namespace {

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
        EXPECT_EQ(ParseOptions(c.args, o), "");
        EXPECT_EQ(o.directory, c.directory);
        EXPECT_EQ(o.junitFile, c.junit);
        EXPECT_EQ(o.jobs, c.jobs);
        EXPECT_EQ(o.quiet, c.quiet);
        EXPECT_EQ(o.titles, c.titles);
        EXPECT_FALSE(o.help || o.version);
    }
    Options o;
    EXPECT_EQ(ParseOptions({"--help", "-V"}, o), "");
    EXPECT_TRUE(o.help && o.version);
}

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
        {"--fail-on-http-error=1"},
    };
    for (const auto& args : bad) {
        Options o;
        EXPECT_NE(ParseOptions(args, o), "") << ::testing::PrintToString(args);
    }
}

TEST(CheckOptionsTest, ReadsTheLimits) {
    Options none;
    EXPECT_EQ(ParseOptions({}, none), "");
    EXPECT_EQ(none.certWarnDays, -1);
    EXPECT_EQ(none.certCritDays, -1);
    EXPECT_LT(none.timeWarnSeconds, 0);
    EXPECT_LT(none.timeCritSeconds, 0);
    EXPECT_FALSE(none.failOnHttpError);

    Options o;
    EXPECT_EQ(ParseOptions({"--cert-warn", "14", "--cert-crit=0", "--time-warn", "0.25",
                            "--time-crit=2", "--fail-on-http-error", "title"},
                           o),
              "");
    EXPECT_EQ(o.certWarnDays, 14);
    EXPECT_EQ(o.certCritDays, 0);
    EXPECT_EQ(o.timeWarnSeconds, 0.25);
    EXPECT_EQ(o.timeCritSeconds, 2);
    EXPECT_TRUE(o.failOnHttpError);
    EXPECT_EQ(o.titles, std::vector<std::string>{"title"});
}

TEST(CheckTextTest, EscapesForATerminalWhatCouldUpsetIt) {
    using namespace std::string_literals;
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

TEST(CheckTextTest, GivesXmlThatEveryReaderAccepts) {
    using namespace std::string_literals;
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
