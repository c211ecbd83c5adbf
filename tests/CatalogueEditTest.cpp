// Editing the catalogue through the window's message map: Add, Update, Remove, a click in the list,
// and the list operations underneath them.
#include <gtest/gtest.h>

#include "tests/support/Fixture.h"

using namespace sqtest;
using platform::IDNO;
using platform::IDYES;
using platform::MB_ICONEXCLAMATION;
using platform::MB_OK;
using platform::MB_YESNO;

namespace {

// kFull gives each of the seven texts its own value, so a test comparing rows or boxes against it
// catches any field that is dropped, swapped or left over from an earlier row.
const Entry kFull{"Shop",      "http://127.0.0.1/shop", "Basket", "Price", "Error", "Fatal",
                  "front page"};
// The question is compared byte for byte, the CR LF included, with the box the window shows when a
// new row repeats a listed one.
const std::string kDuplicateQuestion =
    "This entry is already in the list.\r\nDo you really want to add this item?";

// Each test starts from an opened window, so the list, the count box and the recorded message
// boxes are those left by that start-up.
class CatalogueEditTest : public DialogTest {
protected:
    void SetUp() override { Open(); }
};

// A fresh window shows the seven columns in catalogue order, all left-aligned, selects whole rows,
// and its count box reads "0" before any row exists.
TEST_F(CatalogueEditTest, StartsWithSevenLeftAlignedColumnsAndFullRowSelection) {
    EXPECT_EQ(backend.list.Headings(), (std::vector<std::string>{"Title", "URL", "POS1", "POS2",
                                                                 "NEG1", "NEG2", "Description"}));
    EXPECT_EQ(backend.list.Formats(), std::vector<int>(7, platform::LVCFMT_LEFT));
    EXPECT_EQ(backend.list.extendedStyle, platform::LVS_EX_FULLROWSELECT);
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], "0");
}

// New rows go in at index 0, so adding X, Y and Z in that order leaves Z, Y, X. The count box is
// read after each Add to show that it changes at once, 1, 2, 3, and not only at the end.
TEST_F(CatalogueEditTest, AddPutsEachNewEntryOnTopAndCountsIt) {
    std::vector<std::string> counts;
    for (const char* title : {"X", "Y", "Z"}) {
        Add(Titled(title));
        counts.push_back(backend.controls[res::IDC_TEST_COUNT]);
    }
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Z", "Y", "X"}));
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(backend.boxes.empty());
    EXPECT_EQ(backend.list.GetSelectionMark(), 0) << "Add marks the new row the boxes show";
}

// Adding does not clear the edit boxes: Boxes() still equals the entry just added.
TEST_F(CatalogueEditTest, AddStoresAllSevenTextsAndKeepsTheBoxes) {
    Add(kFull);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0], kFull);
    EXPECT_EQ(Boxes(), kFull);
}

// Only a title of zero characters is refused, with one OK box and the count left at "0". A title
// of one space passes with no second box, so titles are not trimmed before this check.
TEST_F(CatalogueEditTest, AddRefusesOnlyTheEmptyTitle) {
    Add(Titled("", "http://127.0.0.1/"));
    EXPECT_TRUE(Rows().empty());
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, "Course Name Blank.\r\nNo entry added.");
    EXPECT_EQ(backend.boxes[0].caption, "Error");
    EXPECT_EQ(backend.boxes[0].type, MB_OK);
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], "0");

    Add(Titled(" "));
    EXPECT_EQ(Titles(), std::vector<std::string>{" "}) << "a title of one space is a title";
    EXPECT_EQ(backend.boxes.size(), 1u);
}

struct RepeatCase {
    const char* name;
    Entry second;
    std::vector<int> answers;  // scripted answers; empty: no question expected
    std::size_t rowsAfter;
};

class RepeatTest : public CatalogueEditTest, public ::testing::WithParamInterface<RepeatCase> {};

// Title and URL are compared exactly. A difference in letter case or a trailing blank counts as a
// different row and brings no question, so only the exact pair asks.
TEST_P(RepeatTest, AsksOnlyForTheSameTitleAndUrl) {
    const RepeatCase& c = GetParam();
    Add(Titled("Home", "http://127.0.0.1/"));
    backend.answers.assign(c.answers.begin(), c.answers.end());
    Add(c.second);

    EXPECT_EQ(Rows().size(), c.rowsAfter);
    if (c.answers.empty()) {
        EXPECT_TRUE(backend.boxes.empty());
    } else {
        ASSERT_EQ(backend.boxes.size(), 1u);
        EXPECT_EQ(backend.boxes[0].text, kDuplicateQuestion);
        EXPECT_EQ(backend.boxes[0].caption, "Sitequill");
        EXPECT_EQ(backend.boxes[0].type, MB_YESNO | MB_ICONEXCLAMATION);
    }
    EXPECT_EQ(backend.unansweredQuestions, 0);
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], std::to_string(c.rowsAfter));
}

// The first lambda field doubles as the test name. SameBothYes keeps two identical rows, and
// SameBothNo leaves only the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatTest,
    ::testing::Values(RepeatCase{"SameBothYes", Titled("Home", "http://127.0.0.1/"), {IDYES}, 2},
                      RepeatCase{"SameBothNo", Titled("Home", "http://127.0.0.1/"), {IDNO}, 1},
                      RepeatCase{"OtherUrl", Titled("Home", "http://127.0.0.1/x"), {}, 2},
                      RepeatCase{"TitleCaseDiffers", Titled("home", "http://127.0.0.1/"), {}, 2},
                      RepeatCase{"UrlCaseDiffers", Titled("Home", "HTTP://127.0.0.1/"), {}, 2},
                      RepeatCase{"TrailingBlank", Titled("Home ", "http://127.0.0.1/"), {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Other goes on top, so kFull sits at index 1. Clicking that row overwrites the unsaved typing
// with all seven of its texts.
TEST_F(CatalogueEditTest, ClickCopiesAllSevenTextsOfTheRow) {
    Add(kFull);
    Add(Titled("Other"));
    Type(Titled("typed but not stored"));
    ClickRow(1);
    EXPECT_EQ(Boxes(), kFull);
}

// ClickRow(-1) is a click that hits no row. Both in the empty list and in a list whose mark was
// reset to -1, the typed boxes stay as they were.
TEST_F(CatalogueEditTest, ClickWithNoRowMarkedKeepsWhatWasTyped) {
    Type(kFull);
    ClickRow(-1);  // an empty list
    EXPECT_EQ(Boxes(), kFull);

    Add(Titled("A"));
    backend.list.SetSelectionMark(-1);  // as after start-up: a row, none marked yet
    Type(kFull);
    ClickRow(-1);  // below the last row, nothing ever marked
    EXPECT_EQ(Boxes(), kFull);
}

// Update rewrites the row the last click marked, index 1 here, and leaves the order and the count
// alone. It does not ask about a repeat, even though row 0 then has exactly the same title and
// URL.
TEST_F(CatalogueEditTest, UpdateReplacesTheMarkedRowInPlaceWithoutAsking) {
    Add(Titled("Bottom", "u"));
    Add(Titled("Middle"));
    Add(Titled("Top", "u"));
    ClickRow(1);
    Entry changed = kFull;
    changed.title = "Top";  // the same Title and URL as another row: still no question
    changed.url = "u";
    Type(changed);
    Click(res::IDC_UPDATE);

    EXPECT_EQ(Titles(), (std::vector<std::string>{"Top", "Top", "Bottom"}));
    EXPECT_EQ(Rows()[1], changed);
    EXPECT_TRUE(backend.boxes.empty());
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], "3");
}

// An empty title makes Update do nothing and say nothing: the row keeps its old texts and, unlike
// Add, no box appears.
TEST_F(CatalogueEditTest, UpdateWithAnEmptyTitleChangesNothing) {
    Add(kFull);
    ClickRow(0);
    Type(Titled("", "new url"));
    Click(res::IDC_UPDATE);
    EXPECT_EQ(Rows()[0], kFull);
    EXPECT_TRUE(backend.boxes.empty());
}

// After row 0 (A) is removed, B moves up to index 0, its texts replace what was typed, and the
// mark stays at index 0.
TEST_F(CatalogueEditTest, RemoveDeletesTheMarkedRowAndLoadsTheRowInItsPlace) {
    Add(Titled("C"));
    Add(Titled("B"));
    Add(Titled("A"));
    ClickRow(0);
    Type(kFull);
    Click(res::IDC_REMOVE);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], "2");
    EXPECT_EQ(Boxes(), Titled("B"));
    EXPECT_EQ(backend.list.GetSelectionMark(), 0);
    EXPECT_TRUE(backend.boxes.empty());
}

// With the mark at -1, neither Update nor Remove touches the rows or shows a box. The loop runs
// the empty list first, then adds rows in the same window and repeats.
TEST_F(CatalogueEditTest, UpdateAndRemoveWithoutAMarkChangeNothing) {
    for (bool withRows : {false, true}) {
        if (withRows) {
            Add(Titled("B"));
            Add(Titled("A"));
            backend.list.SetSelectionMark(-1);  // as after start-up: rows, none marked yet
        }
        const auto before = Rows();
        Type(kFull);
        Click(res::IDC_UPDATE);
        Click(res::IDC_REMOVE);
        EXPECT_EQ(Rows(), before);
        EXPECT_TRUE(backend.boxes.empty());
    }
}

// Column 1 is the URL column, and its width follows the widest of its heading and its cells. It
// first fits the heading alone, then the long URL, then the short URL again once row 1 is removed.
// Row 1 is the long URL because Short was added on top of it.
TEST_F(CatalogueEditTest, ColumnsFitTheWidestTextOrTheHeading) {
    const auto width = [&](int column) { return backend.list.GetColumnWidth(column); };
    const int heading = platform::MemoryList::TextWidth("URL");
    EXPECT_EQ(width(1), heading);

    const std::string longUrl = "http://127.0.0.1/a/rather/long/address/of/a/page.htm";
    Add(Titled("Long", longUrl));
    Add(Titled("Short", "http://127.0.0.1/b"));
    EXPECT_EQ(width(1), platform::MemoryList::TextWidth(longUrl));

    ClickRow(1);
    Click(res::IDC_REMOVE);
    EXPECT_EQ(width(1), platform::MemoryList::TextWidth("http://127.0.0.1/b"));
    EXPECT_TRUE(backend.list.redraw);
}

// The parameter is the row count: 0, 1, 2 and 5 cover an empty list, a single row, and even and
// odd counts.
class ReverseRowsTest : public CatalogueEditTest, public ::testing::WithParamInterface<int> {};

// Every text carries its row number behind a different prefix, so a reversal that moved only some
// columns would show. The mark stays at index 0 rather than following its row, and reversing twice
// restores the original order.
TEST_P(ReverseRowsTest, ReversesAllTextsAndTwiceRestores) {
    const int n = GetParam();
    std::vector<Entry> rows;
    for (int i = 1; i <= n; ++i) {
        const std::string s = std::to_string(i);
        rows.push_back({s, "u" + s, "p" + s, "q" + s, "n" + s, "m" + s, "d" + s});
    }
    std::vector<platform::MemoryList::Row> listRows;
    for (const Entry& e : rows)
        listRows.push_back(ToRow(e));
    backend.list.SetRows(listRows);
    backend.list.SetSelectionMark(n > 0 ? 0 : -1);

    dlg.ReverseRows();
    EXPECT_EQ(Rows(), std::vector<Entry>(rows.rbegin(), rows.rend()));
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], std::to_string(n));
    EXPECT_EQ(backend.list.GetSelectionMark(), n > 0 ? 0 : -1) << "the mark stays with its index";

    dlg.ReverseRows();
    EXPECT_EQ(Rows(), rows);
}

INSTANTIATE_TEST_SUITE_P(RowCounts, ReverseRowsTest, ::testing::Values(0, 1, 2, 5));

// ClearFields empties all seven boxes but leaves the count box showing the number of rows, "1"
// here.
TEST_F(CatalogueEditTest, ClearFieldsEmptiesTheBoxesAndShowsTheCount) {
    Add(kFull);
    dlg.ClearFields();
    EXPECT_EQ(Boxes(), Entry{});
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], "1");
}

}  // namespace
