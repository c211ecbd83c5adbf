// The change on a page between two checks: its lines as a reader compares them, and the hunks
// that show a needed text gone or a forbidden one come.
#include "history/PageChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using history::PageChange;
using history::TextLines;
using Lines = std::vector<std::string>;

TEST(PageChangeTest, TextLinesFoldWhatIsNotContent) {
    EXPECT_EQ(TextLines("a\r\n  b   c \n\n\t\nd"), (Lines{"a", "b c", "d"}));
    EXPECT_EQ(TextLines(""), Lines{});
    // One long line of markup is broken after its tags once it is long.
    const std::string cell(120, 'x');
    const auto lines = TextLines("<td>" + cell + "</td><td>" + cell + "</td><td>y</td>");
    EXPECT_EQ(lines, (Lines{"<td>" + cell + "</td><td>" + cell + "</td>", "<td>y</td>"}));
}

TEST(PageChangeTest, ShowsANeededTextThatWentFirstWithItsContext) {
    std::string before, now;
    for (int i = 0; i < 40; ++i) {
        before += "line " + std::to_string(i) + "\n";
        now += "line " + std::to_string(i) + "\n";
        if (i == 5) {
            before += "banner old\n";
            now += "banner new\n";
        }
        if (i == 30)
            before += "Price: 10 EUR\n";
    }
    const Lines change = PageChange(before, now, "Price", /*removed=*/true);
    ASSERT_FALSE(change.empty());
    EXPECT_EQ(change[0], "@@ -30,7 +30,6 @@");
    EXPECT_EQ(change[1], " line 28");
    EXPECT_EQ(change[4], "-Price: 10 EUR");
    EXPECT_EQ(change[5], " line 31");
    // The other hunk follows it.
    EXPECT_NE(std::find(change.begin(), change.end(), "-banner old"), change.end());
    EXPECT_NE(std::find(change.begin(), change.end(), "+banner new"), change.end());
}

TEST(PageChangeTest, ShowsAForbiddenTextThatCameAndKeepsWithinItsLines) {
    const std::string before = "a\nb\nc\nd\ne\nf\ng\nh\n";
    const std::string now = "a\nb\nc\nError 500 inside\nd\ne\nf\ng\nh\n";
    const Lines change = PageChange(before, now, "Error 500", /*removed=*/false);
    EXPECT_EQ(change,
              (Lines{"@@ -1,6 +1,7 @@", " a", " b", " c", "+Error 500 inside", " d", " e", " f"}));
    EXPECT_EQ(PageChange(before, before, "x", false), Lines{});
    // Many hunks: at most the lines asked for, whole hunks only.
    std::string many, changed;
    for (int i = 0; i < 200; ++i) {
        many += std::to_string(i) + "\n";
        changed += (i % 20 == 0 ? "changed " : "") + std::to_string(i) + "\n";
    }
    const Lines some = PageChange(many, changed, "", false, 20);
    EXPECT_LE(some.size(), 20u);
    ASSERT_FALSE(some.empty());
    EXPECT_EQ(some[0].rfind("@@", 0), 0u);
}

}  // namespace
