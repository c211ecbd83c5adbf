// The catalogue's editing rules on plain rows, with no window: add with the duplicate rule,
// update, remove and the row that takes the removed one's place, reverse, and the rows to and
// from the bytes of "sq.dat".
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "catalogue/Editing.h"
#include "catalogue/Rows.h"
#include "catalogue/Store.h"

using catalogue::AddOutcome;
using catalogue::Duplicates;
using catalogue::RowVector;
using catalogue::UpdateOutcome;

namespace {

// Seven texts in the order of TestEntry's fields; kShop and kNews give fewer and leave the rest to
// their defaults, so the three rows differ in title and URL.
const TestEntry kHome{"Home", "http://127.0.0.1/", "Welcome", "", "Error", "", "the start page"};
const TestEntry kShop{"Shop", "http://127.0.0.1/shop", "Basket"};
const TestEntry kNews{"News", "http://127.0.0.1/news"};

// One call to Add: the rows before it, the entry offered, the duplicate rule, the outcome expected
// and the rows expected after it.
struct AddCase {
    const char* name;
    std::vector<TestEntry> before;
    TestEntry entry;
    Duplicates duplicates;
    AddOutcome outcome;
    std::vector<TestEntry> after;
};

class AddTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddTest, PutsTheTestOnTopOrSaysWhyNot) {
    const AddCase& c = GetParam();
    // Add changes the rows in place. The rows are compared on every outcome, so a refused add
    // (BlankTitle, Duplicate) must leave the list exactly as it was.
    RowVector rows(c.before);
    EXPECT_EQ(catalogue::Add(rows, c.entry, c.duplicates), c.outcome);
    EXPECT_EQ(rows.Entries(), c.after);
}

// kHomeOtherTexts shares only title and URL with kHome, and still counts as a duplicate.
// kHomeOtherUrl differs in the URL alone, and kHomeSpaced in the title's trailing space, so
// neither is a duplicate under a byte-for-byte compare. kUntitled has an empty title.
const TestEntry kHomeOtherTexts{"Home", "http://127.0.0.1/", "Other", "", "", "", "other"};
const TestEntry kHomeOtherUrl{"Home", "http://127.0.0.1/home"};
const TestEntry kHomeSpaced{"Home ", "http://127.0.0.1/"};
const TestEntry kUntitled{"", "http://127.0.0.1/new", "Welcome"};

// Each case name becomes the test's name through the lambda at the end, so names must be unique. A
// blank title is refused even under Duplicates::Allowed. Allowed puts a second kHome on top, above
// the one already there.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddTest,
    ::testing::Values(
        AddCase{"IntoAnEmptyList", {}, kHome, Duplicates::Ask, AddOutcome::Added, {kHome}},
        AddCase{"OnTop",
                {kShop, kNews},
                kHome,
                Duplicates::Ask,
                AddOutcome::Added,
                {kHome, kShop, kNews}},
        AddCase{"BlankTitle", {kShop}, kUntitled, Duplicates::Ask, AddOutcome::BlankTitle, {kShop}},
        AddCase{"BlankTitleEvenWhenDuplicatesAreAllowed",
                {kShop},
                kUntitled,
                Duplicates::Allowed,
                AddOutcome::BlankTitle,
                {kShop}},
        // The duplicate rule looks at the title and the URL only, byte for byte.
        AddCase{"SameTitleAndUrlBelow",
                {kShop, kHome},
                kHomeOtherTexts,
                Duplicates::Ask,
                AddOutcome::Duplicate,
                {kShop, kHome}},
        AddCase{"SameTitleOtherUrl",
                {kHome},
                kHomeOtherUrl,
                Duplicates::Ask,
                AddOutcome::Added,
                {kHomeOtherUrl, kHome}},
        AddCase{"SameUrlOtherTitle",
                {kHome},
                kHomeSpaced,
                Duplicates::Ask,
                AddOutcome::Added,
                {kHomeSpaced, kHome}},
        AddCase{"DuplicateConfirmed",
                {kShop, kHome},
                kHome,
                Duplicates::Allowed,
                AddOutcome::Added,
                {kHome, kShop, kHome}}),
    [](const auto& info) { return std::string(info.param.name); });

// row indexes the fixed list {kHome, kShop, kNews}, so 3 is one past the last and -1 stands for no
// marked row.
struct UpdateCase {
    const char* name;
    int row;
    TestEntry entry;
    UpdateOutcome outcome;
    std::vector<TestEntry> after;
};

class UpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateTest, ChangesOnlyTheGivenRow) {
    const UpdateCase& c = GetParam();
    RowVector rows({kHome, kShop, kNews});
    EXPECT_EQ(catalogue::Update(rows, c.row, c.entry), c.outcome);
    EXPECT_EQ(rows.Entries(), c.after);
}

const TestEntry kShopNewDescription{"Shop", "http://127.0.0.1/shop", "Basket", "", "", "", "new"};

// Update keeps no duplicate rule: LastWithAnotherTest leaves kHome twice. An entry equal to the
// row gives Unchanged rather than Updated. Refused updates leave all three rows as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTest,
    ::testing::Values(
        UpdateCase{"Middle",
                   1,
                   kShopNewDescription,
                   UpdateOutcome::Updated,
                   {kHome, kShopNewDescription, kNews}},
        UpdateCase{"LastWithAnotherTest", 2, kHome, UpdateOutcome::Updated, {kHome, kShop, kHome}},
        UpdateCase{"SameTexts", 1, kShop, UpdateOutcome::Unchanged, {kHome, kShop, kNews}},
        UpdateCase{"BlankTitle", 0, kUntitled, UpdateOutcome::BlankTitle, {kHome, kShop, kNews}},
        UpdateCase{
            "NoMark", -1, kShopNewDescription, UpdateOutcome::NoSuchRow, {kHome, kShop, kNews}},
        UpdateCase{"BelowTheLast",
                   3,
                   kShopNewDescription,
                   UpdateOutcome::NoSuchRow,
                   {kHome, kShop, kNews}}),
    [](const auto& info) { return std::string(info.param.name); });

// successor is the index of the row that now stands where the removed one was. It is nullopt when
// the removed row was the last one or when nothing was removed.
struct RemoveCase {
    const char* name;
    std::vector<TestEntry> before;
    int row;
    bool removed;
    std::optional<int> successor;
    std::vector<TestEntry> after;
};

class RemoveTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveTest, NamesTheRowThatTakesItsPlace) {
    const RemoveCase& c = GetParam();
    RowVector rows(c.before);
    // Middle: removing index 1 of three moves kNews up to index 1, so successor is 1. Last has
    // nothing below it, so successor is nullopt.
    const catalogue::Removal removal = catalogue::Remove(rows, c.row);
    EXPECT_EQ(removal.removed, c.removed);
    EXPECT_EQ(removal.successor, c.successor);
    EXPECT_EQ(rows.Entries(), c.after);
    // The same row removed among several (alone here) comes to the same.
    RowVector many(c.before);
    // RemoveRows with a single index must agree with Remove in every case, failing ones included.
    const catalogue::Removal manyRemoval = catalogue::RemoveRows(many, {c.row});
    EXPECT_EQ(manyRemoval.removed, c.removed);
    EXPECT_EQ(manyRemoval.successor, c.successor);
    EXPECT_EQ(many.Entries(), c.after);
}

TEST(CatalogueRulesTest, SeveralRowsGoAtOnceAndTheTopmostOnesPlaceIsNamed) {
    const TestEntry kFaq{"FAQ", "http://127.0.0.1/faq"};
    struct Case {
        const char* what;
        std::vector<int> rows;
        std::optional<int> successor;
        std::vector<TestEntry> after;
    };
    // {3,0,2} drops kFaq, kHome and kNews. kShop then stands at 0, the topmost removed index, so
    // successor is 0. In {1,-1,1,9} the repeated 1 counts once and -1 and 9 are ignored, so only
    // kShop goes and kNews takes index 1. Removing down to the last row, or every row, leaves
    // nothing at the topmost index, so successor is nullopt.
    const Case cases[] = {
        {"in any order", {3, 0, 2}, 0, {kShop}},
        {"named twice, and rows not there", {1, -1, 1, 9}, 1, {kHome, kNews, kFaq}},
        {"down to the last row", {2, 3}, std::nullopt, {kHome, kShop}},
        {"every row", {0, 1, 2, 3}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowVector rows({kHome, kShop, kNews, kFaq});
        const catalogue::Removal removal = catalogue::RemoveRows(rows, c.rows);
        // Each case names at least one real row, so something is always removed.
        EXPECT_TRUE(removal.removed);
        EXPECT_EQ(removal.successor, c.successor);
        EXPECT_EQ(rows.Entries(), c.after);
    }
}

// OneOfTwoEqualRows shows removal goes by index, not by value: only one of two equal rows goes. On
// an empty list, index 0 does not exist, so nothing is removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveTest,
    ::testing::Values(
        RemoveCase{"Top", {kHome, kShop, kNews}, 0, true, 0, {kShop, kNews}},
        RemoveCase{"Middle", {kHome, kShop, kNews}, 1, true, 1, {kHome, kNews}},
        RemoveCase{"Last", {kHome, kShop, kNews}, 2, true, std::nullopt, {kHome, kShop}},
        RemoveCase{"TheOnlyRow", {kHome}, 0, true, std::nullopt, {}},
        RemoveCase{"OneOfTwoEqualRows", {kHome, kHome}, 0, true, 0, {kHome}},
        RemoveCase{"NoMark", {kHome, kShop}, -1, false, std::nullopt, {kHome, kShop}},
        RemoveCase{"BelowTheLast", {kHome, kShop}, 2, false, std::nullopt, {kHome, kShop}},
        RemoveCase{"FromAnEmptyList", {}, 0, false, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CatalogueRulesTest, DuplicateLooksAtEveryRowsTitleAndUrl) {
    // kHome sits last, so the search must reach the final row to find the match on title and URL.
    const RowVector rows({kShop, kNews, kHome});
    EXPECT_TRUE(catalogue::IsDuplicate(rows, kHomeOtherTexts)) << "the last row counts";
    EXPECT_FALSE(catalogue::IsDuplicate(rows, kHomeOtherUrl));
    EXPECT_FALSE(catalogue::IsDuplicate(RowVector(), TestEntry{}))
        << "an empty list holds no duplicate, not even of an empty test";
}

TEST(CatalogueRulesTest, ReverseTurnsTheOrderOverForAnyCount) {
    // n from 0 to 3 covers the empty, single, even and odd counts.
    for (std::size_t n = 0; n <= 3; ++n) {
        const std::vector<TestEntry> all{kHome, kShop, kNews};
        std::vector<TestEntry> rows(all.begin(), all.begin() + static_cast<long>(n));
        RowVector reversed(rows);
        catalogue::Reverse(reversed);
        EXPECT_EQ(reversed.Entries(), std::vector<TestEntry>(rows.rbegin(), rows.rend())) << n;
    }
}

TEST(CatalogueRulesTest, RowsGiveTheBytesOfTheFileAndBack) {
    // Texts with "=", a CR at the end and bytes that are not UTF-8 survive the round trip.
    const TestEntry odd{"a=b", "http://127.0.0.1/?q=1", "=", "cr\r", "\xff\xfe", "", "x"};
    for (const std::vector<TestEntry>& entries :
         {std::vector<TestEntry>{}, {kHome}, {kHome, odd, kShop, kHome}}) {
        // FormatRows of a RowVector must give the same bytes as FormatCatalogue of the plain
        // entries.
        const RowVector rows(entries);
        const std::string bytes = catalogue::FormatRows(rows);
        EXPECT_EQ(bytes, catalogue::FormatCatalogue(entries));
        // The rows read from the bytes go below those there are, in the list's order.
        RowVector read({kNews});
        catalogue::AppendRows(read, bytes);
        std::vector<TestEntry> expected{kNews};
        expected.insert(expected.end(), entries.begin(), entries.end());
        EXPECT_EQ(read.Entries(), expected);
    }
}

}  // namespace
