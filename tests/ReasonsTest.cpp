// The reasons for a result, made from a judged row's record alone: no server, no window, no child
// process.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run/Reasons.h"
#include "ui/WindowReasons.h"

namespace {

using Lines = std::vector<std::string>;

// The identity show function: bytes from the page, URL or test come out unchanged, so expected
// lines can quote them directly.
std::string Plain(std::string_view bytes) {
    return std::string(bytes);
}

// Received equals announced length, so the bytes line has no "of N announced" part. The 0.25 s
// duration prints as "0.250 s".
engine::DownloadInfo Fetched(long status, std::uint64_t received, const std::string& url) {
    engine::DownloadInfo info;
    info.opened = true;
    info.status = status;
    info.finalUrl = url;
    info.received = received;
    info.announcedLength = static_cast<long long>(received);
    info.seconds = 0.25;
    return info;
}

/// The record the page check keeps for `page` judged against `test`.
run::JudgedRow Judged(const std::string& page, const TestEntry& test, long status = 200) {
    // Built in the order the check builds it. The verdict comes first because both the result text
    // and the page facts take it, and APassingRowHasNone shows a passing verdict stops facts such
    // as the title being taken.
    run::JudgedRow row;
    row.test = test;
    row.verdict = run::Judge(page, test);
    row.resultText = run::ResultText(row.verdict, test);
    row.download = Fetched(status, page.size(), "http://127.0.0.1/p");
    row.page = run::FactsOf(page, test, row.verdict);
    return row;
}

// A test entry titled "t" at the fixed URL; only the four texts vary.
TestEntry Texts(std::string pos1, std::string pos2, std::string neg1 = "", std::string neg2 = "") {
    return {"t",
            "http://127.0.0.1/p",
            std::move(pos1),
            std::move(pos2),
            std::move(neg1),
            std::move(neg2),
            ""};
}

// The first reason line of every row Judged builds with the default status 200.
const std::string kTransfer200 = "HTTP 200 OK, final URL http://127.0.0.1/p";

// A passing row gives no reason lines and an empty window text, although the page size (7 bytes)
// is still recorded.
TEST(ReasonsTest, APassingRowHasNone) {
    const run::JudgedRow row = Judged("Welcome", Texts("Welcome", ""));
    EXPECT_EQ(run::ReasonLines(row, Plain), Lines{});
    EXPECT_EQ(ui::ReasonsForWindow(row), "");
    EXPECT_EQ(row.page.size, 7u);
    EXPECT_FALSE(row.page.title) << "nothing is taken from a page that passed";
}

TEST(ReasonsTest, ANeededTextMissingShowsWhatThePageHolds) {
    // The title tag is matched in any letter case, and its newline, tab and runs of spaces fold to
    // single spaces. The page start is cut to 80 bytes followed by "...".
    const std::string long90 = "<html><TITLE>\n  Just  a\tmoment </title>" + std::string(60, 'x');
    // 60 bytes holding two script elements written in different letter case, both counted.
    const std::string script2 = "<title>Shop</title><script>a</script><SCRIPT src=b></SCRIPT>";
    // The order of lines: status and final URL, then bytes and time, then each missing needed text
    // with at most one hint under it, then the title, then the page start. An other-case match is
    // reported instead of the script hint: "WELCOME" starts at byte 20, after "x <script></script>
    // ". The script hint appears once, under the first missing text. "<titlex>" is not a title,
    // and an empty page says so instead of quoting its start.
    const struct {
        const char* name;
        std::string page;
        TestEntry test;
        Lines expected;
    } cases[] = {
        {"TitleFoldedAndStartCut",
         long90,
         Texts("Welcome", ""),
         {kTransfer200, std::to_string(long90.size()) + " bytes received in 0.250 s",
          "POS1 \"Welcome\" is not on the page", "page title: \"Just a moment\"",
          "page starts: \"" + long90.substr(0, 80) + "\"..."}},
        {"OtherLetterCaseBeatsTheScriptHint",
         "x <script></script> WELCOME",
         Texts("Welcome", ""),
         {kTransfer200, "27 bytes received in 0.250 s", "POS1 \"Welcome\" is not on the page",
          "  it is there with other letter case at byte 20: ...\"WELCOME\"",
          "the page has no <title>", "page starts: \"x <script></script> WELCOME\""}},
        {"ScriptHintOnceForTwoMissingTexts",
         script2,
         Texts("Welcome", "Basket"),
         {kTransfer200, "60 bytes received in 0.250 s", "POS1 \"Welcome\" is not on the page",
          "  the page has 2 <script> elements: its text may be built by JavaScript in the browser",
          "POS2 \"Basket\" is not on the page", "page title: \"Shop\"",
          "page starts: \"" + script2 + "\""}},
        {"OnlyTheMissingOneIsNamed",
         "<script> Welcome",
         Texts("Welcome", "Basket"),
         {kTransfer200, "16 bytes received in 0.250 s", "POS2 \"Basket\" is not on the page",
          "  the page has 1 <script> element: its text may be built by JavaScript in the browser",
          "the page has no <title>", "page starts: \"<script> Welcome\""}},
        {"NoTextsToFind",
         "<titlex>no</titlex>",
         Texts("", ""),
         {kTransfer200, "19 bytes received in 0.250 s",
          "POS1 and POS2 are both empty: the test has no text to find", "the page has no <title>",
          "page starts: \"<titlex>no</titlex>\""}},
        {"EmptyPage",
         "",
         Texts("", "Welcome"),
         {kTransfer200, "0 bytes received in 0.250 s", "POS2 \"Welcome\" is not on the page",
          "the page has no <title>", "the page is empty"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run::ReasonLines(Judged(c.page, c.test), Plain), c.expected) << c.name;
}

TEST(ReasonsTest, AForbiddenTextShowsWhereItIsWithWhatLeadsToIt) {
    const std::string page = std::string(100, 'a') + "Fatal error" + std::string(100, 'z');
    const Lines lines = run::ReasonLines(Judged(page, Texts("", "", "Oops", "Fatal")), Plain);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "NEG2 \"Fatal\" found at byte 100 of 211: ...\"" + std::string(30, 'a') +
                            "Fatal error" + std::string(39, 'z') + "\"...");

    // At byte 0, and shorter than the quote, so neither "..." is added.
    const Lines atStart = run::ReasonLines(Judged("Fatal", Texts("", "", "Fatal")), Plain);
    ASSERT_EQ(atStart.size(), 3u);
    EXPECT_EQ(atStart[2], "NEG1 \"Fatal\" found at byte 0 of 5: \"Fatal\"");
}

TEST(ReasonsTest, TheDownloadIsDescribedFromItsFacts) {
    // A default download has status 0, which gives "no HTTP response", and zero bytes in 0.000 s.
    // The error text and its code head the list, and an empty text is shown as "no error text".
    run::JudgedRow notDownloaded;
    notDownloaded.test = Texts("Welcome", "");
    notDownloaded.verdict = run::NotDownloaded();
    notDownloaded.download.error = 7;
    notDownloaded.download.errorText = "Couldn't connect to server";
    EXPECT_EQ(run::ReasonLines(notDownloaded, Plain),
              (Lines{"not downloaded: Couldn't connect to server (libcurl error 7)",
                     "no HTTP response", "0 bytes received in 0.000 s"}));
    notDownloaded.download.errorText.clear();
    EXPECT_EQ(run::ReasonLines(notDownloaded, Plain)[0],
              "not downloaded: no error text (libcurl error 7)");

    // A body cut short: the status is known, fewer bytes arrived than were announced.
    notDownloaded.download = Fetched(299, 500, "http://127.0.0.1/big");
    // An announced length above what was received adds "of 1000 announced (Content-Length)".
    // Status 299 prints with no reason phrase, while 200 and 403 get "OK" and "Forbidden".
    notDownloaded.download.announcedLength = 1000;
    notDownloaded.download.error = 18;
    EXPECT_EQ(run::ReasonLines(notDownloaded, Plain),
              (Lines{"not downloaded: no error text (libcurl error 18)",
                     "HTTP 299, final URL http://127.0.0.1/big",
                     "500 bytes received of 1000 announced (Content-Length) in 0.250 s"}));

    const run::JudgedRow forbidden = Judged("Forbidden", Texts("Welcome", ""), 403);
    EXPECT_EQ(run::ReasonLines(forbidden, Plain)[0],
              "HTTP 403 Forbidden, final URL http://127.0.0.1/p");

    // A request the server left unprocessed and that was sent again says so, with how often.
    for (const auto& [resends, line] :
         {std::pair{1,
                    "sent again on a new connection 1 time: the server had closed or refused "
                    "the request before answering it"},
          std::pair{3,
                    "sent again on a new connection 3 times: the server had closed or refused "
                    "the request before answering it"}}) {
        // "Goodbye" lacks "Welcome", so the row fails and has reasons. The resend line comes
        // third, after the status and bytes lines, and says "time" for one and "times" for more.
        run::JudgedRow resent = Judged("Goodbye", Texts("Welcome", ""));
        resent.download.retried = true;
        resent.download.resends = resends;
        EXPECT_EQ(run::ReasonLines(resent, Plain).at(2), line);
    }
}

TEST(ReasonsTest, AnHttpsPageSaysWhenItsCertificatesEnd) {
    run::JudgedRow row = Judged("Goodbye", Texts("Welcome", ""));
    // Equal end times for the leaf and the chain give the leaf alone; 1'800'000'000 shows as
    // 2027-01-15 08:00:00 UTC.
    row.download.certNotAfter = 1'800'000'000;
    row.download.chainNotAfter = 1'800'000'000;
    const std::vector<std::string> leafOnly = run::ReasonLines(row, Plain);
    EXPECT_EQ(leafOnly.at(2), "TLS certificate valid until 2027-01-15 08:00:00 UTC");
    // An intermediate that ends first is named too: the site fails when it does.
    row.download.chainNotAfter = 1'799'000'000;
    const std::vector<std::string> chain = run::ReasonLines(row, Plain);
    EXPECT_EQ(chain.at(2),
              "TLS certificate valid until 2027-01-15 08:00:00 UTC, a certificate of its chain "
              "until 2027-01-03 18:13:20 UTC");
    // An earlier chain end is added to the same line, so the number of lines stays the same.
    EXPECT_EQ(chain.size(), leafOnly.size());
    // Over plain HTTP there is no such line.
    row.download.certNotAfter = row.download.chainNotAfter = 0;
    // Both end times zero: the certificate line is left out entirely.
    EXPECT_EQ(run::ReasonLines(row, Plain).size(), leafOnly.size() - 1);
}

TEST(ReasonsTest, EveryByteFromOutsideGoesThroughTheGivenShow) {
    // Wraps whatever passes through the show function in angle brackets. The final URL, test text,
    // title and page start are all wrapped, while the fixed words around them are not.
    const auto marked = [](std::string_view bytes) { return "<" + std::string(bytes) + ">"; };
    run::JudgedRow row = Judged("<title>T</title>", Texts("W", ""));
    row.download.finalUrl = "U";
    EXPECT_EQ(run::ReasonLines(row, marked),
              (Lines{"HTTP 200 OK, final URL <U>", "16 bytes received in 0.250 s",
                     "POS1 \"<W>\" is not on the page", "page title: \"<T>\"",
                     "page starts: \"<<title>T</title>>\""}));
}

TEST(ReasonsTest, TheWindowGetsOneLinePerReasonInValidUtf8) {
    // Backslashes and valid UTF-8 pass unchanged. \n, \t and \r get their own escapes, and other
    // control bytes and DEL become \xNN. Each invalid byte becomes one U+FFFD, and the encoded C1
    // control U+0085 becomes one U+FFFD too.
    EXPECT_EQ(ui::ShowInWindow("plain \\ text, caf\xC3\xA9"), "plain \\ text, caf\xC3\xA9");
    EXPECT_EQ(ui::ShowInWindow(std::string("a\0b\nc\td\x7F", 8)), "a\\x00b\\nc\\td\\x7F");
    EXPECT_EQ(ui::ShowInWindow("one\r\ntwo\x1B"), "one\\r\\ntwo\\x1B");
    EXPECT_EQ(ui::ShowInWindow("bad \xFF\xC3 end \xC2\x85"), "bad \uFFFD\uFFFD end \uFFFD");
    // A cut-short sequence gives one U+FFFD per byte.
    EXPECT_EQ(ui::ShowInWindow("\xE2\x82"), "\uFFFD\uFFFD") << "a sequence cut short";

    // 30 bytes, with a newline, a NUL and 0xFF inside the title. The newline folds to a space, the
    // NUL is escaped and 0xFF is replaced.
    const std::string page = std::string("<title>Line\none\0\xFF</title>\r\nbody", 30);
    const run::JudgedRow row = Judged(page, Texts("Welcome\n", ""));
    const std::string shown = ui::ReasonsForWindow(row);
    const Lines lines = run::ReasonLines(row, ui::ShowInWindow);
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "\n") + line;
    // The window text is exactly the shown lines joined by "\n"; four newlines make five reasons.
    EXPECT_EQ(shown, joined);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 4) << shown;
    EXPECT_EQ(lines[2], "POS1 \"Welcome\\n\" is not on the page");
    EXPECT_EQ(lines[3], "page title: \"Line one\\x00\uFFFD\"") << "white space folded";
    // Every byte is a newline or at least 0x20; the cast keeps UTF-8 bytes from 0x80 up from
    // counting as negative.
    for (const char c : shown)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << shown;
}

}  // namespace
