// The row store every list backend keeps its rows in: what moves with a row, what a change
// clears, and the widest-cell figures after changes.
#include "platform/RowStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using platform::RowResult;
using platform::RowStore;
using platform::RowTone;

namespace {

// Gives the store the byte count as a cell's width, so "the longest" measures 11 and "a good deal
// longer" 18 in the widest-cell test.
int Width(const std::string& text) {
    return static_cast<int>(text.size());
}

/// Rows "a", "b", "c", ... from the top, each with a result naming its row, marked at `mark`.
RowStore Lettered(int rows, int mark) {
    // Two columns, of which only column 0 is filled here; column 1 stays empty, and changing it
    // still clears a row's result, as the "a cell changes" case shows.
    RowStore store(2, Width);
    // Each row goes in at the top from the last letter up, so the rows read "a", "b", "c" in the
    // end; for three rows, "c" goes in first, then "b" above it, then "a". The result set just
    // after each insert lands on the row just inserted, which is row 0.
    for (int i = rows - 1; i >= 0; --i) {
        const std::string name(1, static_cast<char>('a' + i));
        store.InsertRow(0, name);
        store.SetResult(0, {RowTone::Bad, "Bad " + name, "why " + name});
    }
    // The mark is set once every row is in, so no insert shifts it; with -1, Picture draws no "*".
    store.SetMark(mark);
    return store;
}

/// The row names from the top, with the mark as "*" and each result's text after a colon.
std::string Picture(const RowStore& store) {
    std::string out;
    for (int r = 0; r < store.RowCount(); ++r) {
        if (!out.empty())
            out += ' ';
        out += store.Text(r, 0);
        if (r == store.Mark())
            out += '*';
        // Takes the result whole, so for a row whose result lies in a source, Picture makes it;
        // the counts in the source test include these calls.
        if (store.Tone(r) != RowTone::None)
            out += ":" + store.Result(r).text;
    }
    return out;
}

}  // namespace

TEST(RowStoreTest, TheMarkAndTheResultsMoveWithTheirRows) {
    struct Case {
        const char* change;
        int mark;
        void (*apply)(RowStore&);
        const char* after;
    };
    // The expected pictures show that inserts and deletes carry the mark and each result with
    // their row. An index out of range changes nothing, and a new text or a swap clears the result
    // of each row it touches; the mark stays where it was.
    const Case cases[] = {
        {"insert at the top", 1, [](RowStore& s) { s.InsertRow(0, "new"); },
         "new a:Bad a b*:Bad b c:Bad c"},
        {"insert at the marked row", 1, [](RowStore& s) { s.InsertRow(1, "new"); },
         "a:Bad a new b*:Bad b c:Bad c"},
        {"insert below the mark", 1, [](RowStore& s) { s.InsertRow(2, "new"); },
         "a:Bad a b*:Bad b new c:Bad c"},
        {"insert past the end", 0, [](RowStore& s) { s.InsertRow(99, "new"); },
         "a*:Bad a b:Bad b c:Bad c new"},
        {"delete above the mark", 2, [](RowStore& s) { s.DeleteRow(0); }, "b:Bad b c*:Bad c"},
        {"delete the marked row", 1, [](RowStore& s) { s.DeleteRow(1); }, "a:Bad a c:Bad c"},
        {"delete below the mark", 0, [](RowStore& s) { s.DeleteRow(2); }, "a*:Bad a b:Bad b"},
        {"delete -1", 0, [](RowStore& s) { s.DeleteRow(-1); }, "a*:Bad a b:Bad b c:Bad c"},
        {"delete past the end", 0, [](RowStore& s) { s.DeleteRow(3); }, "a*:Bad a b:Bad b c:Bad c"},
        {"delete several above the mark", 2,
         [](RowStore& s) {
             // With the mark at 2, removing rows 1 and 0 takes the mark down with "c" to row 0.
             s.DeleteRows({1, 0});
         },
         "c*:Bad c"},
        {"delete several with the marked row", 1,
         [](RowStore& s) {
             // Removing the marked row among others leaves no row marked.
             s.DeleteRows({2, 1});
         },
         "a:Bad a"},
        {"delete rows named twice and rows not there", 2,
         [](RowStore& s) {
             // Repeated and missing indexes are skipped: only row 0 goes, and the mark moves from
             // 2 to 1.
             s.DeleteRows({0, 0, -1, 3});
         },
         "b:Bad b c*:Bad c"},
        {"a cell changes", 0, [](RowStore& s) { s.SetText(1, 1, "edited"); }, "a*:Bad a b c:Bad c"},
        {"a cell is set to what it holds", 0, [](RowStore& s) { s.SetText(1, 0, "b"); },
         "a*:Bad a b:Bad b c:Bad c"},
        {"two rows exchange their texts", 0, [](RowStore& s) { s.SwapTexts(0, 2); },
         "c* b:Bad b a"},
        {"a row exchanged with itself", 1, [](RowStore& s) { s.SwapTexts(1, 1); },
         "a:Bad a b*:Bad b c:Bad c"},
        {"an exchange with a row not there", 1, [](RowStore& s) { s.SwapTexts(1, 3); },
         "a:Bad a b*:Bad b c:Bad c"},
        {"a result of kind None", 0,
         [](RowStore& s) {
             // A result of tone None clears the row and keeps neither of its texts.
             s.SetResult(2, {RowTone::None, "ignored", "ignored"});
         },
         "a*:Bad a b:Bad b c"},
        {"a result for no row", 0,
         [](RowStore& s) {
             // Row 3 is past the end of three rows, so nothing changes.
             s.SetResult(3, {RowTone::Good, "OK", ""});
         },
         "a*:Bad a b:Bad b c:Bad c"},
        {"every row replaced", 1,
         [](RowStore& s) {
             // Every row and result is replaced, yet the mark stays at index 1, now on "y".
             s.SetRows({{"x"}, {"y"}});
         },
         "x y*"},
    };
    for (const Case& c : cases) {
        RowStore store = Lettered(3, c.mark);
        c.apply(store);
        EXPECT_EQ(Picture(store), c.after) << c.change;
    }
}

TEST(RowStoreTest, AResultKeepsItsReasonsAndAMissingRowHasNone) {
    RowStore store = Lettered(2, -1);
    store.InsertRow(0, "top");
    // Row "b" has moved down to 2 with its result, reasons included.
    EXPECT_EQ(store.Result(2), (RowResult{RowTone::Bad, "Bad b", "why b"}));
    EXPECT_EQ(store.Result(0), RowResult{});
    EXPECT_EQ(store.Result(-1), RowResult{});
    EXPECT_EQ(store.Result(3), RowResult{});
    EXPECT_EQ(store.Text(3, 0), "");
    EXPECT_EQ(store.Text(0, 2), "") << "a column that does not exist";
    // A missing column is refused, not added.
    EXPECT_FALSE(store.SetText(0, 2, "x"));
}

TEST(RowStoreTest, TheCountOfEachToneFollowsEveryChange) {
    // After each change, the kept counts equal a count over the rows.
    RowStore store = Lettered(4, -1);
    // Recounts each tone by scanning the rows and checks it against the store's own kept count.
    auto expectCounts = [&store](const char* step) {
        for (const RowTone tone : {RowTone::Good, RowTone::Bad, RowTone::Unreachable}) {
            int rows = 0;
            for (int r = 0; r < store.RowCount(); ++r)
                rows += store.Tone(r) == tone ? 1 : 0;
            EXPECT_EQ(store.ToneCount(tone), rows) << step << ", tone " << static_cast<int>(tone);
        }
        EXPECT_EQ(store.ToneCount(RowTone::None), 0) << step;
    };
    expectCounts("four rows, each Bad");
    store.SetResult(1, {RowTone::Good, "OK", ""});
    store.SetResult(2, {RowTone::Unreachable, "Not downloaded", ""});
    // Replacing a result with one of the same tone must not count the row twice.
    store.SetResult(2, {RowTone::Unreachable, "Not downloaded again", ""});
    expectCounts("results replaced");
    store.SetResult(3, {});
    expectCounts("a result cleared");
    // A change to column 1 of row 0 clears that row's result, so its Bad drops from the count.
    store.SetText(0, 1, "a new URL");
    expectCounts("a row's text changed");
    store.InsertRow(1, "new");
    store.SetResult(1, {RowTone::Bad, "Bad", ""});
    expectCounts("a row inserted and judged");
    EXPECT_TRUE(store.DeleteRow(1));
    EXPECT_FALSE(store.DeleteRow(7));
    // Row 9 does not exist, so neither the rows nor the counts change.
    store.SetResult(9, {RowTone::Bad, "Bad", ""});
    expectCounts("a judged row removed, and a row that does not exist");
    // Returns how many rows went: rows 2 and 0, while 7 is skipped.
    EXPECT_EQ(store.DeleteRows({2, 0, 7}), 2);
    expectCounts("judged rows removed at once");
    store.SetRows({{"x", "1"}, {"y", "2"}});
    expectCounts("every row replaced");
}

TEST(RowStoreTest, AResultCopiedOrTakenIsKeptWholeAndCounted) {
    RowStore store = Lettered(3, -1);
    const RowResult good{RowTone::Good, "OK", "fine", {"0.2 s", "200"}, {0.2, 200.0}};
    store.SetResult(0, good);  // copied: the caller's result stays as it was
    EXPECT_EQ(store.Result(0), good);
    EXPECT_EQ(good.details.size(), 2u);
    RowResult taken = good;
    taken.earlier = true;
    store.SetResult(1, std::move(taken));
    RowResult expected = good;
    expected.earlier = true;
    EXPECT_EQ(store.Result(1), expected);
    RowResult none;
    none.text = "ignored";
    store.SetResult(2, std::move(none));  // tone None clears, whatever its texts
    EXPECT_EQ(store.Result(2), RowResult{});
    store.SetResult(5, RowResult(good));  // a row that does not exist
    // Rows 0 and 1 hold Good results; row 2 was cleared, so no Bad is left of the three Lettered
    // set.
    EXPECT_EQ(store.ToneCount(RowTone::Good), 2);
    EXPECT_EQ(store.ToneCount(RowTone::Bad), 0);
    EXPECT_EQ(Picture(store), "a:OK b:OK c");
}

namespace {

/// Results "OK n" (tone Good; "" and tone None at index 9), each counting how often it is made.
class CountingSource : public platform::ResultSource {
public:
    RowTone Tone(std::size_t index) const override {
        return index == 9 ? RowTone::None : RowTone::Good;
    }
    const std::string& Text(std::size_t index) const override { return m_texts.at(index); }
    RowResult Make(std::size_t index) const override {
        // Made is mutable so that the const Make can count each call.
        ++made[index];
        RowResult result{Tone(index), Text(index), "kept", {"0.1 s"}, {0.1}};
        result.earlier = true;
        return result;
    }
    mutable std::vector<int> made = std::vector<int>(10, 0);

private:
    std::vector<std::string> m_texts = {"OK 0", "OK 1", "OK 2", "OK 3", "OK 4",
                                        "OK 5", "OK 6", "OK 7", "OK 8", ""};
};

}  // namespace

// Each pair gives a row and an index in the source.
TEST(RowStoreTest, ResultsKeptInASourceAreMadeWholeOnceAndOnlyWhenAsked) {
    RowStore store = Lettered(5, 4);
    auto source = std::make_shared<CountingSource>();
    // Row 3 takes index 9, whose tone is None, so its Bad is cleared; row 7 is past the five rows
    // and is skipped. That leaves four Good rows: 0, 1, 2 and 4.
    store.SetResults(source, {{0, 0}, {1, 1}, {2, 2}, {3, 9}, {4, 4}, {7, 3}});
    const std::vector<int>& made = source->made;
    // The reference to made stays good because the store holds its own share of the source.
    source.reset();  // the store keeps it
    EXPECT_EQ(store.ToneCount(RowTone::Good), 4);
    EXPECT_EQ(store.ToneCount(RowTone::Bad), 0) << "each row's earlier result replaced";
    EXPECT_EQ(store.Tone(3), RowTone::None) << "a source's result of tone None clears";
    // Tone and text are read without making a result.
    EXPECT_EQ(store.ResultText(1), "OK 1");
    EXPECT_EQ(store.ResultText(3), "");
    // Row 8 does not exist, so its text is empty.
    EXPECT_EQ(store.ResultText(8), "");
    EXPECT_EQ(made, std::vector<int>(10, 0));

    // Rows move over the rows inserted and removed above them with their results.
    store.InsertRow(0, "new");
    // After "new" goes in, "a" sits at 1 and "c" at 3. The mark on "e" goes from 4 to 5 and then
    // to 3, and "e" keeps source index 4.
    EXPECT_EQ(store.DeleteRows({1, 3}), 2);  // "a" and "c" go
    EXPECT_EQ(Picture(store), "new b:OK 1 d e*:OK 4");
    const RowResult whole = store.Result(1);
    EXPECT_EQ(whole.reasons, "kept");
    EXPECT_EQ(whole.details, std::vector<std::string>{"0.1 s"});
    EXPECT_TRUE(whole.earlier);
    EXPECT_EQ(store.Result(1), whole);
    // Picture made the results of "b" and "e" once each; the later Result calls reuse the one
    // kept. Indexes 0 and 2 were never made because their rows went first.
    EXPECT_EQ(made, (std::vector<int>{0, 1, 0, 0, 1, 0, 0, 0, 0, 0}))
        << "only the results asked for, once each";

    // A result set, or the row's text changed, replaces the kept one; its count follows.
    store.SetResult(1, {RowTone::Bad, "Bad", "now"});
    EXPECT_EQ(store.Result(1).text, "Bad");
    // The new text clears the source result of "e", so no Good is left; the Bad of "b" counts 1.
    store.SetText(3, 0, "e2");
    EXPECT_EQ(store.Tone(3), RowTone::None);
    EXPECT_EQ(store.ResultText(3), "");
    EXPECT_EQ(store.ToneCount(RowTone::Good), 0);
    EXPECT_EQ(store.ToneCount(RowTone::Bad), 1);
}

TEST(RowStoreTest, TheWidestCellFollowsChangesAndRemovals) {
    RowStore store(2, Width);
    store.InsertRow(0, "short");
    store.InsertRow(0, "the longest");
    store.InsertRow(0, "medium");
    EXPECT_EQ(store.Widest(0), 11);
    // Row 1 is "the longest", so the widest cell must be found again among those left.
    store.DeleteRow(1);  // the widest goes
    EXPECT_EQ(store.Widest(0), 6);
    // Row 1 now holds "short", replaced with an 18-byte text.
    store.SetText(1, 0, "a good deal longer");
    EXPECT_EQ(store.Widest(0), 18);
    // Narrowing the widest cell must give back the next widest, "medium" at 6, not keep 18.
    store.SetText(1, 0, "s");  // the widest narrows
    EXPECT_EQ(store.Widest(0), 6);
    EXPECT_EQ(store.Widest(1), 0) << "a column of empty cells";
    // A new empty column 0 pushes each cell one column to the right, and each column's widest
    // figure goes with it.
    store.InsertColumn(0);
    EXPECT_EQ(store.Text(0, 1), "medium") << "the cells move right with a new first column";
    EXPECT_EQ(store.Widest(1), 6);
    EXPECT_EQ(store.Widest(0), 0);
}
