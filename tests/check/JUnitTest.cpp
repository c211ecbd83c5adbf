// The JUnit report of a run, written from judged tests directly: no child process, no server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "JudgedRows.h"
#include "check/JUnit.h"
#include "tests/support/ScratchDir.h"

using namespace check;

namespace {

/// A judged row and its reasons.
struct Judged {
    // Builds the row through sqtest::JudgedRow, which sets its status from the outcome. The time
    // defaults to 0.5 s, which is why every case below without its own time shows time="0.500".
    Judged(std::string title, std::string url, Outcome outcome, std::string resultText,
           std::vector<std::string> reason = {}, double seconds = 0.5)
        : row(sqtest::JudgedRow(std::move(title), std::move(url), outcome, std::move(resultText),
                                seconds)),
          reason(std::move(reason)) {}

    ::run::JudgedRow row;
    // Lines that follow the "URL: ..." line, one per line, inside the failure or error text. Rows
    // that pass carry none.
    std::vector<std::string> reason;
};

// The entry the run had selected for this row. It is used both for judged tests and for tests that
// are only selected, so the skipped ones carry a title and URL.
TestEntry Selected(const Judged& t) {
    return t.row.test;
}

/// The report as --junit writes it, in a scratch folder: `selected` were to run, the first
/// `judged.size()` of them were judged.
std::string WrittenReport(const SuiteInfo& suite, const std::vector<TestEntry>& selected,
                          const std::vector<Judged>& judged) {
    // The relative "junit.xml" is written and read back while `dir` is still in scope, so the
    // report is read before this function returns.
    sqtest::ScratchDir dir;
    JUnitWriter writer;
    std::string error;
    // EXPECT and not ASSERT, because gtest's ASSERT macros only work in functions returning void.
    // A failed Open is reported and the run goes on.
    EXPECT_TRUE(writer.Open("junit.xml", error)) << error;
    // Add is called once per judged test, in order. Selected tests past `judged.size()` get no
    // Add, and Finish writes them as skipped.
    for (const Judged& test : judged)
        writer.Add(test.row, test.reason);
    // Finish gets the whole selection, so the suite's tests count is `selected.size()` and not the
    // number of Adds.
    EXPECT_TRUE(writer.Finish(suite, selected, error)) << error;
    return sqtest::ReadBytes("junit.xml");
}

TEST(JUnitTest, OneTestCasePerOutcomeWithItsReasonAndCounts) {
    const std::vector<Judged> judged{
        Judged("home", "http://127.0.0.1:8080/", Outcome::Ok, "OK", {}, 0.0125),
        Judged("shop", "https://user@[::1]:8443/shop", Outcome::NegativeFound,
               "Error String Found:Oops", {"HTTP 200 OK", "NEG1 \"Oops\" found"}),
        Judged("basket", "http://localhost/b", Outcome::PositiveMissing, "Bad", {"POS1 missing"}),
        Judged("gone", "http://127.0.0.1:1/", Outcome::NotDownloaded, "404", {"not downloaded"}),
    };
    std::vector<TestEntry> selected;
    for (const Judged& t : judged)
        selected.push_back(Selected(t));
    // Selected but never judged. Its URL "nothing" has no host, so its skipped testcase gets
    // classname="" and time 0.000.
    selected.push_back(Selected(Judged("later", "nothing", Outcome::Ok, "")));

    // SuiteInfo holds the name, the timestamp text and the run's seconds, in the order they appear
    // in the expected testsuite tag.
    const std::string xml =
        WrittenReport({"site", "2026-12-12T10:00:00", 3.14159}, selected, judged);
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuite name=\"site\" tests=\"5\" failures=\"2\" errors=\"1\" skipped=\"1\" "
              "time=\"3.142\" timestamp=\"2026-12-12T10:00:00\">\n"
              "  <testcase name=\"home\" classname=\"127_0_0_1\" time=\"0.013\"/>\n"
              "  <testcase name=\"shop\" classname=\"::1\" time=\"0.500\">\n"
              "    <failure message=\"Error String Found:Oops\" type=\"negative text found\">"
              "URL: https://user@[::1]:8443/shop\nHTTP 200 OK\nNEG1 \"Oops\" found\n</failure>\n"
              "  </testcase>\n"
              "  <testcase name=\"basket\" classname=\"localhost\" time=\"0.500\">\n"
              "    <failure message=\"Bad\" type=\"positive text missing\">"
              "URL: http://localhost/b\nPOS1 missing\n</failure>\n"
              "  </testcase>\n"
              "  <testcase name=\"gone\" classname=\"127_0_0_1\" time=\"0.500\">\n"
              "    <error message=\"404\" type=\"page not downloaded\">"
              "URL: http://127.0.0.1:1/\nnot downloaded\n</error>\n"
              "  </testcase>\n"
              "  <testcase name=\"later\" classname=\"\" time=\"0.000\">\n"
              "    <skipped message=\"not run: the run ended before it\"/>\n"
              "  </testcase>\n"
              "</testsuite>\n");
}

TEST(JUnitTest, HostileBytesStayInsideTheirAttributeOrText) {
    // The explicit length of 13 keeps the embedded NUL and the two bytes after it. Without it, the
    // string would end at the NUL.
    const std::string hostile = std::string("a\"<b>&]]>\0\x01\xFF\n", 13);
    const Judged test(hostile, "http://h/" + hostile, Outcome::NegativeFound,
                      "Error String Found:" + hostile, {hostile});
    const std::string xml = WrittenReport({hostile, hostile, 0}, {Selected(test)}, {test});
    const std::string fffd = "\xEF\xBF\xBD";
    // In attributes the quote is escaped and the newline becomes &#10;. NUL, 0x01 and the lone
    // 0xFF byte each become U+FFFD, written in UTF-8. "]]>" loses its ">" to &gt; like any other.
    const std::string inAttribute = "a&quot;&lt;b&gt;&amp;]]&gt;" + fffd + fffd + fffd + "&#10;";
    // In element text the quote and the newline stay as they are, and the other escapes match the
    // attribute form.
    const std::string inText = "a\"&lt;b&gt;&amp;]]&gt;" + fffd + fffd + fffd + "\n";
    // The hostile suite name and timestamp go through the same attribute escaping.
    EXPECT_NE(xml.find("<testsuite name=\"" + inAttribute + "\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("timestamp=\"" + inAttribute + "\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testcase name=\"" + inAttribute + "\" classname=\"h\""), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("message=\"Error String Found:" + inAttribute + "\""), std::string::npos)
        << xml;
    // The failure text has the URL line, then the single reason line, each ended by a newline.
    EXPECT_NE(xml.find(">URL: http://h/" + inText + "\n" + inText + "\n</failure>"),
              std::string::npos)
        << xml;
    // A check over the whole document: no raw byte below 0x20 except the newline. This covers the
    // NUL and 0x01 and any tab or carriage return.
    for (const char c : xml)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << xml;
}

// With no Add at all, every selected test is skipped, and the suite's 0 seconds print as 0.000.
TEST(JUnitTest, ARunStoppedBeforeItsFirstTestSkipsThemAll) {
    const std::vector<TestEntry> selected{Selected(Judged("a", "http://a/", Outcome::Ok, "")),
                                          Selected(Judged("b", "http://b/", Outcome::Ok, ""))};
    const std::string xml = WrittenReport({"s", "t", 0}, selected, {});
    EXPECT_NE(xml.find("tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"2\" time=\"0.000\""),
              std::string::npos)
        << xml;
    std::size_t skipped = 0;
    // Searching from `at + 1` moves past the match just counted, so each "<skipped " is counted
    // once.
    for (std::size_t at = xml.find("<skipped "); at != std::string::npos;
         at = xml.find("<skipped ", at + 1))
        ++skipped;
    EXPECT_EQ(skipped, 2u);
}

TEST(JUnitTest, TheClassnameIsTheHostWithoutDotsThatToolsSplitIntoPackages) {
    // Userinfo and port are dropped, the dots become underscores and the IPv6 brackets are
    // removed. A file URL with an empty host and an empty URL both give "".
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.example.org/shop", "www_example_org"},
        {"http://user:pw@127.0.0.1:8080/", "127_0_0_1"},
        {"http://[::1]:8443/x", "::1"},
        {"file:///srv/page.html", ""},
        {"", ""},
    };
    for (const auto& [url, classname] : cases)
        EXPECT_EQ(ClassnameOf(url), classname) << url;
}

TEST(JUnitTest, TheWriterWritesAsTheRunGoesTheDocumentOfTheWholeRun) {
    // One scratch folder for both rounds. The second round's writer opens a junit.xml that already
    // holds the first round's report.
    sqtest::ScratchDir dir;
    const std::vector<Judged> judged{
        Judged("home", "http://a.example/", Outcome::Ok, "OK"),
        Judged("shop", "http://b.example/", Outcome::NotDownloaded, "404", {"not downloaded"}),
        Judged("cart", "http://c.example/", Outcome::PositiveMissing, "Bad", {"POS1 missing"}),
    };
    std::vector<TestEntry> selected;
    for (const Judged& t : judged)
        selected.push_back(Selected(t));
    selected.push_back(Selected(Judged("later", "http://d.example/", Outcome::Ok, "")));
    // 2 seconds print as time="2.000" in `stamp`.
    const SuiteInfo suite{"site", "2026-12-12T10:00:00", 2};
    const std::string home = "  <testcase name=\"home\" classname=\"a_example\" time=\"0.500\"/>\n";
    const std::string shop =
        "  <testcase name=\"shop\" classname=\"b_example\" time=\"0.500\">\n"
        "    <error message=\"404\" type=\"page not downloaded\">"
        "URL: http://b.example/\nnot downloaded\n</error>\n"
        "  </testcase>\n";
    // A skipped testcase always has time 0.000 and the skip message, while its classname still
    // comes from its URL's host.
    const auto skipped = [](const std::string& title, const std::string& host) {
        return "  <testcase name=\"" + title + "\" classname=\"" + host +
               "\" time=\"0.000\">\n"
               "    <skipped message=\"not run: the run ended before it\"/>\n"
               "  </testcase>\n";
    };
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"site\" ";
    const std::string stamp = " time=\"2.000\" timestamp=\"2026-12-12T10:00:00\">\n";
    // Each case gives how many Adds come before Finish, and the exact document expected. After 2
    // Adds, cart and later are skipped. After 3 Adds, only later is.
    const std::pair<std::size_t, std::string> cases[] = {
        // Stopped after two tests.
        {2, head + "tests=\"4\" failures=\"0\" errors=\"1\" skipped=\"2\"" + stamp + home + shop +
                skipped("cart", "c_example") + skipped("later", "d_example") + "</testsuite>\n"},
        // After all three.
        {3, head + "tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\"" + stamp + home + shop +
                "  <testcase name=\"cart\" classname=\"c_example\" time=\"0.500\">\n"
                "    <failure message=\"Bad\" type=\"positive text missing\">"
                "URL: http://c.example/\nPOS1 missing\n</failure>\n"
                "  </testcase>\n" +
                skipped("later", "d_example") + "</testsuite>\n"},
    };
    for (const auto& [reached, expected] : cases) {
        // Whatever junit.xml holds before this writer opens it; in the second round, that is the
        // first round's full report.
        const std::string before = sqtest::ReadBytes("junit.xml");
        JUnitWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open("junit.xml", error)) << error;
        for (std::size_t i = 0; i < reached; ++i)
            writer.Add(judged[i].row, judged[i].reason);
        // Checked after Open and every Add. A writer that truncated or appended on Open or Add
        // would change the second round's non-empty file here.
        EXPECT_EQ(sqtest::ReadBytes("junit.xml"), before) << "the file changes whole at the end";
        ASSERT_TRUE(writer.Finish(suite, selected, error)) << error;
        EXPECT_EQ(sqtest::ReadBytes("junit.xml"), expected);
    }
    // The one entry left after two rounds is junit.xml itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left";
}

}  // namespace
