// The history of runs in the window: its runs recorded in the folder's history, each row's last
// result shown greyed when the window opens until a run judges it again, the Since column, the
// History view, and a history that cannot be written said once while the runs go on.
#include <sqlite3.h>
#include <sys/stat.h>
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "platform/LocalTime.h"
#include "platform/wx/WxHistoryBox.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxReasonsBox.h"
#include "tests/check/Subprocess.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/Fixture.h"
#include "tests/support/ResultLines.h"
#include "tests/support/ThreadedServer.h"
#include "ui/WindowHistory.h"

using namespace sqgui;
using platform::RowTone;
using platform::wx::HistoryBox;

namespace {

// Drives the main window against a local threaded web server and checks the history store in the
// test's folder, both through read-only SQLite queries and through the list's cells. Helpers write
// the catalogue and seed past runs before OpenList, so the opened window shows them. The Expect
// classes answer the modal boxes that a run or a menu raises. The tests cover recording by Test
// All and Test One, greyed earlier results and their Since cell, sorting and CSV export, the
// History box and its menu item, unwritable and read-only histories, a concurrent writer, the Keep
// History setting, and the reasons box's colours. kPrompt is the closing question after a run of
// several tests.
const std::string kPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\n"
    "Would you like to view it now?";
// The same question after a run of a single test, worded in the singular.
const std::string kOnePrompt =
    "Your Test Has Been Performed.\nYour report was written to:\nReport.htm\n"
    "Would you like to view it now?";

/// Pages: /good says "all is well", /bad shows "error"; anything else is a 404.
std::string Pages(const std::string& request) {
    // rfind from position 0 is a prefix test. The space after the path stops longer paths such as
    // /goodness from matching.
    if (request.rfind("GET /good ", 0) == 0)
        return sqtest::ThreadedServer::Ok("<html>all is well</html>");
    if (request.rfind("GET /bad ", 0) == 0)
        return sqtest::ThreadedServer::Ok("<html>error page</html>");
    // Any other path, such as /gone or /a, gets an empty 404, so its row comes out not downloaded.
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
}

// One catalogue entry. The fields become its TITLE, URL, POS1 and NEG1 lines.
struct Test {
    std::string title, url, pos1, neg1;
};

/// sq.dat with these rows, the first at the top.
void WriteCatalogue(const std::vector<Test>& tests) {
    // Every line ends in CRLF, and each entry closes with a blank line. POS2, NEG2 and DESC are
    // always written empty.
    std::string file = "CREATOR=SITEQUILL 1.0\r\n";
    // Walks from the end, so the test given first is written last, yet the tests find it at row 0.
    // i-- > 0 stops after index 0 without the unsigned index wrapping, and an empty vector writes
    // only the header.
    for (std::size_t i = tests.size(); i-- > 0;)
        file += "TITLE=" + tests[i].title + "\r\nURL=" + tests[i].url +
                "\r\nPOS1=" + tests[i].pos1 + "\r\nPOS2=\r\nNEG1=" + tests[i].neg1 +
                "\r\nNEG2=\r\nDESC=\r\n\r\n";
    sqtest::WriteBytes("sq.dat", file);
}

/// One past result to write into the history.
struct Past {
    // Matched against catalogue rows by both title and URL.
    std::string title, url;
    history::Status status;
    double ago;  ///< seconds before now
    // Recorded run time, shown in the Time column: 0.25 shows as "0.250 s".
    double seconds = 0.1;
};

/// The folder's history with one run per result, in the order given.
void WriteHistory(const std::vector<Past>& results, double now) {
    // The ASSERTs here return only from this helper, so a test that calls it carries on after a
    // failure.
    history::Problem problem;
    std::unique_ptr<history::Store> store = history::Store::Open(history::kFileName, problem);
    ASSERT_TRUE(store) << problem.text;
    for (const Past& p : results) {
        // Each past result gets a run of its own, started at now - ago. BeginRun gives 0 on
        // failure.
        const std::int64_t run = store->BeginRun({"command", "host", "", now - p.ago}, problem);
        ASSERT_NE(run, 0) << problem.text;
        history::Result r;
        r.title = p.title;
        r.url = p.url;
        r.status = p.status;
        // Any status other than Ok or NotDownloaded is recorded as a missing positive string, with
        // the text that the export test expects for B.
        r.outcome = p.status == history::Status::Ok              ? "ok"
                    : p.status == history::Status::NotDownloaded ? "not_downloaded"
                                                                 : "positive_missing";
        r.resultText = p.status == history::Status::Ok ? "OK"
                       : p.status == history::Status::NotDownloaded
                           ? "404"
                           : "Bad - Test String x Not Found";
        // 404 only for a page not downloaded; every other status records 200.
        r.httpStatus = p.status == history::Status::NotDownloaded ? 404 : 200;
        r.seconds = p.seconds;
        r.judged = now - p.ago;
        ASSERT_TRUE(store->Record(run, r, problem)) << problem.text;
        // The run ends at the same moment it began, so seeded runs have ended == started.
        ASSERT_TRUE(store->EndRun(run, now - p.ago, {1, 0, 0, 0, 0}, problem)) << problem.text;
    }
}

// Formats through the same local-time helper the window uses, so expected texts hold in any time
// zone. The cast drops fractions of a second.
std::string Time(double t) {
    return platform::FormatLocalTime(static_cast<std::time_t>(t));
}

/// The rows of a query, each row's columns joined by "|".
std::vector<std::string> Query(const std::string& sql) {
    // Opened read-only, so a query never creates the history file. Failures are EXPECTs, so the
    // calling test goes on.
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    EXPECT_EQ(sqlite3_open_v2(history::kFileName, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    // If prepare fails, q stays null, the loop never runs and the result is empty.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), SQLITE_OK) << sql;
    while (q && sqlite3_step(q) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(q); ++c) {
            const unsigned char* text = sqlite3_column_text(q, c);
            if (c > 0)
                row += '|';
            // A NULL column adds nothing, so an empty shard shows as "||" in "window|3|1|1|1||1".
            if (text)
                row += reinterpret_cast<const char*>(text);
        }
        rows.push_back(row);
    }
    // Finalize and close run on every path, including after a failed open, so no handle is left
    // behind.
    sqlite3_finalize(q);
    sqlite3_close(db);
    return rows;
}

/// The History box, answered with Close; its text is kept.
class ExpectHistory : public wxExpectModalBase<HistoryBox, ExpectHistory> {
public:
    // The string must outlive the dialog, because OnInvoked writes through the pointer.
    explicit ExpectHistory(std::string* text) : m_text(text) {}

protected:
    int OnInvoked(HistoryBox* box) const override {
        *m_text = box->Text().utf8_string();
        return wxID_CLOSE;
    }

private:
    std::string* m_text;
};

/// The box that says the history could not be kept, whatever the store's reason.
class ExpectHistoryProblem : public wxExpectModalBase<wxMessageDialog, ExpectHistoryProblem> {
protected:
    // Checks only the fixed opening and the closing line. The reason between them differs for each
    // kind of unwritable file.
    int OnInvoked(wxMessageDialog* box) const override {
        const std::string text = box->GetMessage().utf8_string();
        EXPECT_EQ(
            text.rfind("The history of runs could not be kept:\nsitequill-history.sqlite: ", 0), 0u)
            << text;
        EXPECT_NE(text.find("\nThe tests were run and their results shown as without a history."),
                  std::string::npos)
            << text;
        return wxID_OK;
    }
};

class HistoryTest : public WindowTest {
protected:
    // list stays null until this runs; every test that reads cells calls it first.
    void OpenList() {
        Open();
        list = window->List();
    }
    /// The text of a row's shown column.
    std::string Shown(int row, int shown) { return list->GetItemText(row, shown).utf8_string(); }
    /// The row's Result cell is drawn greyed (no view is active: the model's row is the row).
    bool Greyed(int row) {
        // Assumes the list is backed by a virtual list model, whose item for a row index is that
        // row.
        auto* model = static_cast<wxDataViewVirtualListModel*>(list->GetModel());
        // The shown Result column is mapped to its model column, because GetAttr takes model
        // columns.
        const unsigned column =
            list->GetColumn(static_cast<unsigned>(list->ResultColumn()))->GetModelColumn();
        wxDataViewItemAttr attr;
        // GetAttr returns false when the cell has no attribute. A set colour is what greying looks
        // like here.
        return model->GetAttr(model->GetItem(static_cast<unsigned>(row)), column, attr) &&
               attr.HasColour();
    }

    // Serves Pages on a loopback port for the length of each test; Url builds addresses on it.
    sqtest::ThreadedServer server{Pages};
    platform::wx::WxListCtrl* list = nullptr;
};

}  // namespace

TEST_F(HistoryTest, TestAllAndTestOneAreRecordedAsTheCommandRecordsItsRuns) {
    // Three outcomes: a pass, a forbidden string found, and a refused connection to port 1.
    WriteCatalogue({{"Good", server.Url("/good"), "well", ""},
                    {"Bad", server.Url("/bad"), "", "error"},
                    {"Gone", "http://127.0.0.1:1/", "x", ""}});  // refused
    OpenList();
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL), ExpectBox(kPrompt, "Sitequill", wxID_NO, true));
    // One run row, from the window, with one test of each outcome. The empty shard is NULL, and
    // ended > started gives 1.
    EXPECT_EQ(Query("SELECT source, tests, ok, not_ok, not_downloaded, shard, ended > started"
                    " FROM run"),
              std::vector<std::string>{"window|3|1|1|1||1"});
    // Only the passing test has no reasons. The refused page records 404 with no HTTP status, as
    // the window reports it.
    EXPECT_EQ(Query("SELECT title, outcome, status, result_text, http_status, reasons = ''"
                    " FROM result JOIN test ON test.id = test_id ORDER BY result.id"),
              (std::vector<std::string>{"Good|ok|ok|OK|200|1",
                                        "Bad|negative_found|not_ok|Error String Found:error|200|0",
                                        "Gone|not_downloaded|not_downloaded|404||0"}));
    // A row judged now: no longer an earlier result, and its status began just now.
    EXPECT_FALSE(list->Result(0).earlier);
    // DetailColumn(2) is the Since column, and a status that began in this run shows "0 s".
    EXPECT_EQ(Shown(0, list->DetailColumn(2)), "0 s");

    // Test One on the failing Bad row adds a second run that holds a single test.
    ClickRow(1);
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ONE),
                  ExpectBox(kOnePrompt, "Sitequill", wxID_NO, true));
    EXPECT_EQ(Query("SELECT source, tests, not_ok FROM run ORDER BY id"),
              (std::vector<std::string>{"window|3|1", "window|1|1"}));
    history::Problem problem;
    std::unique_ptr<history::Store> store =
        history::Store::OpenForReading(history::kFileName, problem);
    ASSERT_TRUE(store) << problem.text;
    // Bad failed in both runs, so its streak counts two runs of not OK.
    const std::optional<history::Streak> streak = store->StreakOf("Bad", server.Url("/bad"));
    ASSERT_TRUE(streak);
    EXPECT_EQ(streak->runs, 2);
    EXPECT_EQ(streak->status, history::Status::NotOk);
    // The files are those of a run without a history.
    EXPECT_EQ(sqtest::ResultTexts(sqtest::ReadBytes("tester.log")),
              (std::vector<std::string>{"OK", "Error String Found:error", "404",
                                        "Error String Found:error"}));
}

TEST_F(HistoryTest, EarlierResultsShowGreyedWithTheirTimeUntilARunJudgesThemAgain) {
    const double now = ui::Now();
    const std::string good = server.Url("/good"), bad = server.Url("/bad");
    // Two OK runs of Good, the later taking 0.25 s. "Bad" at the good URL does not match the Bad
    // row. Bad failed 3 h 1 min ago. "Elsewhere" matches no row.
    WriteHistory({{"Good", good, history::Status::Ok, 3 * 86400.0},
                  {"Good", good, history::Status::Ok, 86400.0, 0.25},
                  {"Bad", good, history::Status::Ok, 86400.0},
                  {"Bad", bad, history::Status::NotOk, 3 * 3600.0 + 60},
                  {"Elsewhere", good, history::Status::Ok, 60.0}},
                 now);
    WriteCatalogue({{"Good", good, "well", ""},
                    {"Bad", bad, "", "error"},
                    {"Gone", server.Url("/gone"), "x", ""}});
    OpenList();
    // Matched by title and URL: each row shows its test's last result, greyed, with its time,
    // and how long the test has had that status.
    const platform::RowResult first = list->Result(0);
    EXPECT_TRUE(first.earlier);
    EXPECT_EQ(first.tone, RowTone::Good);
    EXPECT_EQ(first.text, "OK");
    // The reasons begin with the date of the latest run, one day ago, not the three-day-old one.
    EXPECT_EQ(first.reasons.rfind("Earlier result, judged " + Time(now - 86400.0), 0), 0u)
        << first.reasons;
    EXPECT_EQ(Shown(0, list->DetailColumn(0)), "0.250 s");
    // Both Good runs were OK, so its status began at the older run: "3 d".
    EXPECT_EQ(Shown(0, list->DetailColumn(2)), "3 d");
    EXPECT_TRUE(Greyed(0));
    EXPECT_NE(list->CellTip(0, list->ResultColumn()).Find("Earlier result, judged"), wxNOT_FOUND);
    EXPECT_EQ(list->Result(1).tone, RowTone::Bad);
    EXPECT_TRUE(list->Result(1).earlier);
    // 3 h 1 min shows as "3 h", in whole units.
    EXPECT_EQ(Shown(1, list->DetailColumn(2)), "3 h");
    // Gone has no seeded run, so it shows neither a result nor grey.
    EXPECT_EQ(list->Result(2).tone, RowTone::None) << "no history, no result";
    EXPECT_FALSE(Greyed(2));

    // A run's result replaces the earlier one; the row it did not reach keeps its own. The
    // test stayed OK, so its status still began three days ago.
    ClickRow(0);
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ONE),
                  ExpectBox(kOnePrompt, "Sitequill", wxID_NO, true));
    EXPECT_FALSE(list->Result(0).earlier);
    EXPECT_FALSE(Greyed(0));
    EXPECT_EQ(list->Result(0).reasons.find("Earlier result"), std::string::npos);
    // Still OK, so the streak and its three-day Since go on.
    EXPECT_EQ(Shown(0, list->DetailColumn(2)), "3 d");
    EXPECT_TRUE(list->Result(1).earlier);
    EXPECT_TRUE(Greyed(1));
}

TEST_F(HistoryTest, EarlierResultsSortAndExportAsTheirCellsShow) {
    using history::Status;
    const double now = ui::Now();
    const std::string a = server.Url("/a"), b = server.Url("/b"), c = server.Url("/c"),
                      d = server.Url("/d");
    // Each row gets a different status, time and age, so every sort below has a single order.
    WriteHistory({{"A", a, Status::Ok, 3600.0, 0.3},
                  {"B", b, Status::NotOk, 7200.0, 0.1},
                  {"C", c, Status::NotDownloaded, 600.0, 0.2},
                  {"D", d, Status::Ok, 2 * 86400.0, 0.4}},
                 now);
    WriteCatalogue({{"A", a, "x", ""}, {"B", b, "x", ""}, {"C", c, "x", ""}, {"D", d, "x", ""}});
    OpenList();
    // What needs attention first, the passes in their own order.
    list->SortBy(list->ResultColumn());
    EXPECT_EQ(list->ShownRows(), (std::vector<int>{1, 2, 0, 3}));
    // By time; the test not downloaded has none and goes last.
    list->SortBy(list->DetailColumn(0));
    EXPECT_EQ(list->ShownRows(), (std::vector<int>{1, 0, 3, 2}));
    // By how long each has had its status, the shortest first.
    list->SortBy(list->DetailColumn(2));
    EXPECT_EQ(list->ShownRows(), (std::vector<int>{2, 0, 1, 3}));
    // The export follows the last sort and the cells' text, so C's Time and Status are empty.
    EXPECT_EQ(list->ShownAsCsv(),
              "Title,Result,Time,Status,Since,URL,POS1,POS2,NEG1,NEG2,Description\r\n"
              "C,404,,,10 min," +
                  c +
                  ",x,,,,\r\n"
                  "A,OK,0.300 s,200,1 h," +
                  a +
                  ",x,,,,\r\n"
                  "B,Bad - Test String x Not Found,0.100 s,200,2 h," +
                  b +
                  ",x,,,,\r\n"
                  "D,OK,0.400 s,200,2 d," +
                  d + ",x,,,,\r\n");
}

TEST_F(HistoryTest, TheHistoryViewSaysTheRowsPastResultsInWords) {
    const double now = ui::Now();
    const std::string url = server.Url("/good");
    // Five runs, oldest first. The 9 s run was not downloaded.
    WriteHistory({{"Shop", url, history::Status::Ok, 40 * 86400.0, 0.1},
                  {"Shop", url, history::Status::Ok, 10 * 86400.0, 0.2},
                  {"Shop", url, history::Status::NotDownloaded, 3 * 86400.0, 9},
                  {"Shop", url, history::Status::NotOk, 2 * 3600.0, 0.3},
                  {"Shop", url, history::Status::NotOk, 3600.0, 0.5}},
                 now);
    WriteCatalogue({{"Shop", url, "well", ""}, {"New", server.Url("/new"), "x", ""}});
    OpenList();
    ClickRow(0);
    std::string text;
    wxTEST_DIALOG(Key('H', wxMOD_CONTROL), ExpectHistory(&text));
    // Median 0.25 is (0.2 + 0.3) / 2 over the four downloaded runs; the 9 s run is left out. The
    // failing streak is the last two runs, from 2 h ago. The shares are 0/2 in 24 hours, 0/3 in 7
    // days and 1/4 in 30 days; the 40-day run is outside.
    EXPECT_EQ(text, "OK 2 of 5 runs; failing since " + Time(now - 2 * 3600.0) +
                        " (2 runs); median time 0.25\xC2\xA0s.\n"
                        "OK share: last 24 hours 0%, last 7 days 0%, last 30 days 25%.\n"
                        "Last 5 runs, oldest first: OK, OK, not downloaded, not OK, not OK.");

    // From the context menu, right after Why?; a test with no run says so.
    ClickRow(1);
    std::vector<std::string> items;
    platform::wx::WxDialog::SetPopupForTesting([&](wxWindow&, wxMenu& menu) {
        int chosen = wxID_NONE;
        for (const wxMenuItem* item : menu.GetMenuItems()) {
            items.push_back(item->GetItemLabelText().utf8_string());
            if (item->GetItemLabelText() == "History...")
                chosen = item->GetId();
        }
        return chosen;
    });
    wxTEST_DIALOG(Key(WXK_F10, wxMOD_SHIFT), ExpectHistory(&text));
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0], "Why?");
    EXPECT_EQ(items[1], "History...");
    // Row 1, "New", has no seeded run.
    EXPECT_EQ(text, "No run of this test is in the history.");
}

/// What the history's file is, that the window cannot keep a history in.
enum class Unwritable { Folder, NotADatabase, NewerSchema, Fifo };

// Runs the same test once for each kind of unwritable file listed in the instantiation.
class UnwritableHistoryTest : public HistoryTest,
                              public ::testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableHistoryTest, TheRunsGoOnAndItIsSaidOnce) {
    switch (GetParam()) {
        case Unwritable::Folder:
            // A directory sits where the database file should be.
            std::filesystem::create_directory(history::kFileName);
            break;
        case Unwritable::NotADatabase:
            // 8192 bytes of 'x' are not an SQLite file.
            sqtest::WriteBytes(history::kFileName, std::string(8192, 'x'));
            break;
        case Unwritable::NewerSchema: {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(history::kFileName, &db), SQLITE_OK);
            // A real database whose user_version is 99.
            sqlite3_exec(db, "CREATE TABLE t(x); PRAGMA user_version = 99;", nullptr, nullptr,
                         nullptr);
            sqlite3_close(db);
            break;
        }
        case Unwritable::Fifo:
            // A named pipe takes the file's place.
            ASSERT_EQ(::mkfifo(history::kFileName, 0644), 0);
            break;
    }
    WriteCatalogue(
        {{"Good", server.Url("/good"), "well", ""}, {"Bad", server.Url("/bad"), "", "error"}});
    OpenList();
    // Nothing could be read, so no earlier result shows.
    EXPECT_EQ(list->Result(0).tone, RowTone::None);
    // The problem box must come first, then the closing prompt; the results still show.
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL), ExpectHistoryProblem(),
                  ExpectBox(kPrompt, "Sitequill", wxID_NO, true));
    EXPECT_EQ(list->Result(0).tone, RowTone::Good);
    EXPECT_EQ(list->Result(1).tone, RowTone::Bad);
    // Said once a session: the next run just runs.
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL), ExpectBox(kPrompt, "Sitequill", wxID_NO, true));
    // Both runs' results are in the log, though neither reached the history.
    EXPECT_EQ(sqtest::ResultTexts(sqtest::ReadBytes("tester.log")),
              (std::vector<std::string>{"OK", "Error String Found:error", "OK",
                                        "Error String Found:error"}));
}

INSTANTIATE_TEST_SUITE_P(EachKind, UnwritableHistoryTest,
                         ::testing::Values(Unwritable::Folder, Unwritable::NotADatabase,
                                           Unwritable::NewerSchema, Unwritable::Fifo));

TEST_F(HistoryTest, AReadOnlyHistoryIsSaidOnceAndKeptAsItWas) {
    // The history's owner may not write it (root is bound by that as "nobody"); the folder itself
    // stays writable, so the runs' files are written as ever.
    WriteHistory({{"Good", server.Url("/good"), history::Status::Ok, 3600.0}}, ui::Now());
    WriteCatalogue(
        {{"Good", server.Url("/good"), "well", ""}, {"Bad", server.Url("/bad"), "", "error"}});
    // The folder, the catalogue and the history are handed to the unprivileged user, so the run
    // can write its own files.
    for (const char* file : {".", "sq.dat", history::kFileName})
        sqtest::WithoutPrivilege::GiveToUser(file);
    // Read-only, even for its owner.
    std::filesystem::permissions(history::kFileName, std::filesystem::perms(0444));
    // Kept so the file can be compared byte for byte after the runs.
    const std::string before = sqtest::ReadBytes(history::kFileName);
    OpenList();
    // A read-only file still gives the window its earlier results.
    EXPECT_TRUE(list->Result(0).earlier) << "still read";
    {
        // Only the runs inside this block are made as the unprivileged user.
        const sqtest::WithoutPrivilege user;
        // Test All's message, as its click delivers it: the simulated mouse would need a display
        // connection of its own, which "nobody" may not open.
        const auto testAll = [this] {
            // Sends the window the same command message a click on Test All produces.
            window->Deliver(platform::Message::Command(res::IDC_TEST_ALL));
        };
        wxTEST_DIALOG(testAll(), ExpectHistoryProblem(),
                      ExpectBox(kPrompt, "Sitequill", wxID_NO, true));
        EXPECT_EQ(list->Result(0).tone, RowTone::Good);
        EXPECT_EQ(list->Result(1).tone, RowTone::Bad);
        wxTEST_DIALOG(testAll(), ExpectBox(kPrompt, "Sitequill", wxID_NO, true));
    }
    // Both runs wrote their log and report as usual.
    EXPECT_EQ(sqtest::ResultTexts(sqtest::ReadBytes("tester.log")),
              (std::vector<std::string>{"OK", "Error String Found:error", "OK",
                                        "Error String Found:error"}));
    EXPECT_NE(sqtest::ReadBytes("report.htm").find("Error String Found:error"), std::string::npos);
    // Nothing was written to the history: its bytes are unchanged and it still holds the one
    // seeded result.
    EXPECT_EQ(sqtest::ReadBytes(history::kFileName), before);
    EXPECT_EQ(Query("SELECT count(*) FROM result"), std::vector<std::string>{"1"});
}

TEST_F(HistoryTest, TheWindowAndACommandWritingTheHistoryAtOnceAreBothRecorded) {
    // Each of the two asks for /gate once; neither gets its page before both have asked, so
    // the two runs are under way, and recording, at the same time.
    std::mutex mutex;
    std::condition_variable arrived;
    int asked = 0;
    bool met = false;
    // Each /gate request waits up to 20 s for the second one. met is set only if both arrived in
    // time, so a timeout still serves the page and the test fails on met, not on a hang.
    sqtest::ThreadedServer gated([&](const std::string& request) {
        if (request.rfind("GET /gate ", 0) == 0) {
            std::unique_lock<std::mutex> lock(mutex);
            ++asked;
            arrived.notify_all();
            if (arrived.wait_for(lock, std::chrono::seconds(20), [&] { return asked >= 2; }))
                met = true;
        }
        // /gate is served as /good, so Gate passes like Good.
        return Pages(request.rfind("GET /gate ", 0) == 0 ? "GET /good " : request);
    });
    WriteCatalogue({{"Gate", gated.Url("/gate"), "well", ""},
                    {"Good", gated.Url("/good"), "well", ""},
                    {"Bad", gated.Url("/bad"), "", "error"}});
    OpenList();
    // The command-line run starts while the window is opened, and -q is passed to it.
    sqtest::Process command({SITEQUILL_CHECK_PROGRAM, "-q"});
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL), ExpectBox(kPrompt, "Sitequill", wxID_NO, true));
    const sqtest::ProcessResult r = command.Wait();
    // Exit status 1 is expected with Bad failing. Its stderr must not mention the history.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("history"), std::string::npos) << r.err;
    {
        // The server thread writes met under this mutex.
        const std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(met) << "the two runs did not overlap";
    }
    EXPECT_EQ(Query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // Ordering by source makes the two runs' order fixed; each recorded two passes and one
    // failure.
    EXPECT_EQ(Query("SELECT source, tests, ok, not_ok, ended >= started FROM run ORDER BY source"),
              (std::vector<std::string>{"command|3|2|1|1", "window|3|2|1|1"}));
    EXPECT_EQ(Query("SELECT r.source, count(*) FROM result JOIN run r ON r.id = result.run_id"
                    " GROUP BY r.source ORDER BY r.source"),
              (std::vector<std::string>{"command|3", "window|3"}));
}

namespace {

/// The settings' folder ($XDG_CONFIG_HOME) a scratch folder of its own, set before the window
/// is made (it reads the settings then) and put back after.
class ConfigHome {
protected:
    // Saves any earlier value, makes the sitequill folder in a scratch folder, and points the
    // variable at it.
    ConfigHome() {
        if (const char* was = std::getenv("XDG_CONFIG_HOME"))
            m_was = was;
        std::filesystem::create_directories(m_home.Path() / "sitequill");
        ::setenv("XDG_CONFIG_HOME", m_home.Path().c_str(), 1);
    }
    // Puts the earlier value back, or unsets the variable if there was none.
    ~ConfigHome() {
        if (m_was)
            ::setenv("XDG_CONFIG_HOME", m_was->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // The file that holds the history settings, one key=value per line.
    std::filesystem::path SettingFile() const { return m_home.Path() / "sitequill" / "history"; }

private:
    sqtest::ScratchDir m_home;
    std::optional<std::string> m_was;
};

// Bases are built in the order they are listed, so ConfigHome sets the variable before
// HistoryTest's window is made and restores it after the window is gone.
class KeepHistoryTest : private ConfigHome, public HistoryTest {
protected:
    using ConfigHome::SettingFile;
    /// Chooses Keep History from the context menu; gives whether it was checked.
    bool Toggle() {
        // Both flags are read from the item before it is chosen, so the result is the state before
        // the toggle.
        bool checked = false, found = false;
        platform::wx::WxDialog::SetPopupForTesting([&](wxWindow&, wxMenu& menu) {
            for (const wxMenuItem* item : menu.GetMenuItems())
                if (item->GetItemLabelText() == "Keep History") {
                    // found is set only for a checkable, enabled item; if there is no such item,
                    // wxID_NONE chooses nothing and the EXPECT below fails.
                    found = item->IsCheckable() && item->IsEnabled();
                    checked = item->IsChecked();
                    return item->GetId();
                }
            return static_cast<int>(wxID_NONE);
        });
        Key(WXK_F10, wxMOD_SHIFT);
        EXPECT_TRUE(found) << "an enabled check item";
        return checked;
    }
};

}  // namespace

TEST_F(KeepHistoryTest, TurnsTheHistoryOffAndOnFromTheNextRunAndIsSaved) {
    // An unrelated line that must survive each rewrite.
    sqtest::WriteBytes(SettingFile(), "retention-days=30\n");
    WriteCatalogue({{"Good", server.Url("/good"), "well", ""}});
    OpenList();
    ClickRow(0);
    EXPECT_TRUE(Toggle());
    // Turning the setting off appends keep=no after the existing line.
    EXPECT_EQ(sqtest::ReadBytes(SettingFile()), "retention-days=30\nkeep=no\n");
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ONE),
                  ExpectBox(kOnePrompt, "Sitequill", wxID_NO, true));
    // With the setting off, a run creates no history file.
    EXPECT_FALSE(std::filesystem::exists(history::kFileName)) << "no history kept";

    EXPECT_FALSE(Toggle());
    EXPECT_EQ(sqtest::ReadBytes(SettingFile()), "retention-days=30\nkeep=yes\n");
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ONE),
                  ExpectBox(kOnePrompt, "Sitequill", wxID_NO, true));
    // Back on, the next run is recorded: one run of one test.
    EXPECT_EQ(Query("SELECT source, tests FROM run"), std::vector<std::string>{"window|1"});
    // Checked again, so this third toggle turns the setting off, as the saved setting confirms.
    EXPECT_TRUE(Toggle()) << "the item follows the setting";
    EXPECT_FALSE(ui::ReadHistorySettings().keep);
}

TEST_F(KeepHistoryTest, WritesItsSettingWhereNoSettingsFolderWasYet) {
    // Removes the sitequill folder, so saving must create it.
    std::filesystem::remove_all(SettingFile().parent_path());
    WriteCatalogue({{"Good", server.Url("/good"), "well", ""}});
    OpenList();
    ClickRow(0);
    EXPECT_TRUE(Toggle()) << "kept unless the setting says no";
    // Only the changed key is written.
    EXPECT_EQ(sqtest::ReadBytes(SettingFile()), "keep=no\n");
}

TEST(WindowHistoryTest, AResultThatKeepsChangingIsCalledFlakyAndAFailureSaysSinceWhen) {
    // A test OK, not OK, OK, ... run after run: from its fourth change on, its reasons call it
    // flaky; each failure after an OK says since when it fails.
    sqtest::ScratchDir dir;
    // Default settings, under which results are kept.
    ui::HistorySettings keep;
    ui::WindowHistory history(history::kFileName, keep);
    run::JudgedRow row;
    row.test.title = "Shop";
    row.test.url = "http://127.0.0.1:9/";
    row.test.pos1 = "Basket";
    const double start = 1.8e9;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // OK on even i, failing on odd i, starting with OK.
        const bool ok = i % 2 == 0;
        row.verdict.outcome = ok ? run::Outcome::Ok : run::Outcome::PositiveMissing;
        row.verdict.pos1Missing = !ok;
        row.status = ok ? run::Status::Ok : run::Status::NotOk;
        row.resultText = ok ? "OK" : "Bad - Test String text Not Found";
        history.Begin(start + i * 60);
        // The page body is recorded, so a failure can be compared with the last passing page.
        history.Record(row, ok ? "<p>Basket</p>" : "<p>Sold out</p>", start + i * 60 + 1);
        // Reasons are read after Record and before End, while the run is still open.
        const std::vector<std::string> lines = ui::PastReasons(row);
        history.End({}, start + i * 60 + 2);
        std::vector<std::string> expected;
        if (!ok)
            expected = {"failing since " + Time(start + i * 60 + 1) + " (1 run); OK before",
                        "changed on the page since it last passed:", "  @@ -1,1 +1,1 @@",
                        "  - removed: <p>Basket</p>", "  + added: <p>Sold out</p>"};
        // At i = 4 the results OK, not OK, OK, not OK, OK hold four changes, and i = 5 holds five,
        // so the change count equals i.
        if (i >= 4)
            expected.push_back("flaky: its result changed " + std::to_string(i) +
                               " times in its last 10 runs");
        EXPECT_EQ(lines, expected);
    }
    // An empty problem means every write succeeded.
    EXPECT_EQ(history.TakeProblem(), "");
}

TEST(WindowHistoryTest, ARunIsRecordedWithEachOfItsCountsOverALimitIncluded) {
    sqtest::ScratchDir dir;
    ui::HistorySettings keep;
    ui::WindowHistory history(history::kFileName, keep);
    run::JudgedRow row;
    row.test.title = "Slow";
    row.test.url = "http://127.0.0.1:9/";
    // A single recorded row; the run's counts come from End alone.
    row.status = run::Status::OverLimit;
    row.resultText = "OK";
    history.Begin(1.8e9);
    history.Record(row, "<p>slow</p>", 1.8e9 + 1);
    run::Counts counts;
    counts.ok = 2;
    counts.notOk = 3;
    counts.notDownloaded = 4;
    counts.overLimit = 1;
    history.End(counts, 1.8e9 + 2);
    EXPECT_EQ(history.TakeProblem(), "");
    // tests is 2 + 3 + 4 + 1 = 10, so the over-limit count is part of the total.
    EXPECT_EQ(Query("SELECT tests, ok, not_ok, not_downloaded, over_limit FROM run"),
              std::vector<std::string>{"10|2|3|4|1"});
}

TEST(ReasonsBoxTest, ColoursTheLinesRemovedFromAPageAndThoseAdded) {
    const wxString text =
        "Bad\nchanged on the page since it last passed:\n  @@ -1,2 +1,2 @@\n"
        "  - removed: <p>Basket</p>\n  + added: <p>Sold out</p>\n   <p>EUR</p>";
    // The two prefixes mark the removed and added lines to colour.
    platform::wx::ReasonsBox box(nullptr, "Shop", text, {"  - removed: ", "  + added: "});
    wxTextCtrl* shown = nullptr;
    // The last text control among the box's children is taken as the shown text.
    for (wxWindow* child : box.GetChildren())
        if (auto* t = dynamic_cast<wxTextCtrl*>(child))
            shown = t;
    ASSERT_NE(shown, nullptr);
    // The colour of the text at the start of each line, and at its end.
    const auto colours = [&](const wxString& line) {
        // Takes the line's first and last characters; a character without a text colour gives
        // wxNullColour.
        const long at = static_cast<long>(text.find(line));
        std::vector<wxColour> found;
        for (const long pos : {at, at + static_cast<long>(line.length()) - 1}) {
            wxTextAttr attr;
            found.push_back(shown->GetStyle(pos, attr) && attr.HasTextColour()
                                ? attr.GetTextColour()
                                : wxNullColour);
        }
        return found;
    };
    const std::vector<wxColour> removed = colours("  - removed: <p>Basket</p>");
    const std::vector<wxColour> added = colours("  + added: <p>Sold out</p>");
    const std::vector<wxColour> plain = colours("   <p>EUR</p>");
    // Each coloured line has one colour from start to end, and the three kinds all differ.
    EXPECT_EQ(removed[0], removed[1]);
    EXPECT_EQ(added[0], added[1]);
    EXPECT_NE(removed[0], added[0]);
    EXPECT_NE(removed[0], plain[0]);
    EXPECT_NE(added[0], plain[0]);
    EXPECT_EQ(box.Text(), text) << "the words stay as they are";
}
