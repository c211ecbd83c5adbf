// The window's start-up with a history: each row shown its own test's last result, whatever the
// order of the catalogue against the order the history first recorded its tests; a run over
// those rows keeps each status's start only while the status holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "history/HistoryStore.h"
#include "res/Resource.h"
#include "tests/support/Fixture.h"
#include "tests/support/LoopbackServer.h"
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

TEST_F(EarlierResultsStartTest, TestAllKeepsEachStatusSinceFromTheEarlierResultWhileItHolds) {
    // The rows' earlier results are left in the history's compact form (nothing draws them on
    // this list) until the run replaces each: its Since comes from the earlier one, read in place.
    HttpServer server;
    server.Server().Get("/good", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("all is well", "text/html");
    });
    server.Start();
    const std::string good = server.Url("/good");
    const double now = ui::Now();
    {
        history::Problem problem;
        const std::unique_ptr<history::Store> store =
            history::Store::Open(history::kFileName, problem);
        ASSERT_TRUE(store) << problem.text;
        const std::int64_t run = store->BeginRun({"command", "host", "", now - 4 * 86400}, problem);
        // Each test's status since `ago`.
        for (const auto& [title, status, ago] :
             {std::tuple{"Stayed OK", history::Status::Ok, 3 * 86400.0},
              std::tuple{"Mended", history::Status::NotOk, 5 * 3600.0},
              std::tuple{"Broke", history::Status::Ok, 2 * 86400.0}}) {
            history::Result r;
            r.title = title;
            r.url = good;
            r.status = status;
            r.outcome = status == history::Status::Ok ? "ok" : "positive_missing";
            r.resultText = status == history::Status::Ok ? "OK" : "Bad";
            r.judged = now - ago;
            ASSERT_TRUE(store->Record(run, r, problem)) << problem.text;
        }
        ASSERT_TRUE(store->EndRun(run, now - 60, {3, 2, 1, 0, 0}, problem)) << problem.text;
    }
    WriteBytes("sq.dat", catalogue::FormatCatalogue({{"Stayed OK", good, "well", "", "", "", ""},
                                                     {"Mended", good, "well", "", "", "", ""},
                                                     {"Broke", good, "", "", "well", "", ""}}));
    WriteBytes("Header.htm", "<html>");
    WriteBytes("Footer.htm", "</html>");
    Open();
    backend.answers = {platform::IDNO};
    dlg.Dispatch(platform::Message::Command(res::IDC_TEST_ALL));
    const std::vector<std::string> since = {"3 d", "0 s", "0 s"};  // OK; mended; broke
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const platform::RowResult result = backend.list.GetRowResult(row);
        EXPECT_FALSE(result.earlier);
        ASSERT_GT(result.details.size(), 2u);
        EXPECT_EQ(result.details[2], since[static_cast<std::size_t>(row)]);
    }
}

}  // namespace
