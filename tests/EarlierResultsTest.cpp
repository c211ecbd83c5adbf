// The window's start-up with a history: each row shown its own test's last result, whatever the
// order of the catalogue against the order the history first recorded its tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "history/HistoryStore.h"
#include "tests/support/Fixture.h"
#include "ui/WindowHistory.h"

using namespace sqtest;
using platform::RowTone;

namespace {

struct Row {
    std::string title;
    std::string url;
    std::string shown;  ///< the earlier result's text; "" for none
};

struct Case {
    const char* name;
    std::vector<Row> catalogue;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EarlierResultsTest : public DialogTest, public ::testing::WithParamInterface<Case> {};

/// Tests A, B, C and D recorded in that order, each with a result of its own.
void WriteHistory() {
    history::Problem problem;
    const std::unique_ptr<history::Store> store = history::Store::Open(history::kFileName, problem);
    ASSERT_TRUE(store) << problem.text;
    const double now = ui::Now();
    const std::int64_t run = store->BeginRun({"command", "host", "", now - 600}, problem);
    for (const char* name : {"A", "B", "C", "D"}) {
        history::Result r;
        r.title = name;
        r.url = std::string("http://127.0.0.1:9/") + name;
        r.status = history::Status::Ok;
        r.outcome = "ok";
        r.resultText = std::string("OK ") + name;
        r.httpStatus = 200;
        r.judged = now - 300;
        ASSERT_TRUE(store->Record(run, r, problem)) << problem.text;
    }
    ASSERT_TRUE(store->EndRun(run, now - 200, {4, 4, 0, 0, 0}, problem)) << problem.text;
}

Row Known(const std::string& name) {
    return {name, "http://127.0.0.1:9/" + name, "OK " + name};
}

TEST_P(EarlierResultsTest, EachRowShowsItsOwnTestsLastResult) {
    WriteHistory();
    std::vector<TestEntry> entries;
    for (const Row& row : GetParam().catalogue)
        entries.push_back({row.title, row.url, "x", "", "", "", ""});
    WriteBytes("sq.dat", catalogue::FormatCatalogue(entries));
    Open();
    const std::vector<Row>& rows = GetParam().catalogue;
    ASSERT_EQ(backend.list.GetItemCount(), static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].title);
        const platform::RowResult result = backend.list.GetRowResult(static_cast<int>(i));
        EXPECT_EQ(result.text, rows[i].shown);
        EXPECT_EQ(result.tone, rows[i].shown.empty() ? RowTone::None : RowTone::Good);
        EXPECT_EQ(result.earlier, !rows[i].shown.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    CatalogueOrders, EarlierResultsTest,
    ::testing::Values(
        Case{"SameOrder", {Known("A"), Known("B"), Known("C"), Known("D")}},
        Case{"Reversed", {Known("D"), Known("C"), Known("B"), Known("A")}},
        Case{"NewTestsBetween",
             {{"New", "http://127.0.0.1:9/New", ""},
              Known("A"),
              {"B", "http://127.0.0.1:9/elsewhere", ""},  // same title, another URL
              {"b", "http://127.0.0.1:9/B", ""},          // titles match by their exact bytes
              Known("C"),
              Known("D")}},
        Case{"SameTestTwice", {Known("B"), Known("A"), Known("B"), Known("D"), Known("D")}},
        Case{"SomeOnly", {Known("C"), {"Z", "http://127.0.0.1:9/Z", ""}}},
        // Edited since the run: one test removed, one moved, one new at the end.
        Case{"OneRemovedBetween", {Known("A"), Known("C"), Known("D")}},
        Case{"FirstMovedToTheEnd", {Known("B"), Known("C"), Known("D"), Known("A")}},
        Case{"NewTestAfterAll",
             {Known("A"), Known("B"), Known("C"), Known("D"), {"E", "http://127.0.0.1:9/E", ""}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The history is read on a thread of its own that waits for the catalogue's rows: a catalogue
// that cannot be read gives it none, and the window opens and closes without waiting on it.
class EarlierResultsStartTest : public DialogTest {};

TEST_F(EarlierResultsStartTest, AnUnreadableCatalogueOpensWithNoRowsAndCloses) {
    WriteHistory();
    std::filesystem::create_directory("sq.dat");
    Open();
    EXPECT_EQ(backend.list.GetItemCount(), 0);
    Close();
}

}  // namespace
