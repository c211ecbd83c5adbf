// The window as a screen reader and a keyboard user meet it: every control named (an edit box by
// its own label), Tab through the controls in reading order, past the boxes that only show.
#include "tests/gui/GuiHarness.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "platform/LocalTime.h"
#include "platform/WindowPlace.h"
#include "platform/wx/WxListCtrl.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ThreadedServer.h"

using namespace sqgui;

namespace {

/// "role<TAB>name" of every object a screen reader sees in the window, outermost first; with
/// `testAll`, after a Test All clicked in the window and its closing question answered No.
/// `option`: another of the reader's options instead ("--history").
std::vector<std::string> AccessibleTree(const std::filesystem::path& folder, bool testAll = false,
                                        const std::string& option = {}) {
    const std::string command = std::string("/usr/bin/python3 '") + SITEQUILL_ACCESSIBLE_TREE +
                                "' '" + SITEQUILL_PROGRAM + "' '" + folder.string() + "'" +
                                (testAll ? " --test-all" : "") +
                                (option.empty() ? "" : " " + option);
    // Each program started here opens its window as a first one does.
    std::error_code ignored;
    std::filesystem::remove(platform::WindowPlaceFile(), ignored);
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (!pipe)
        return lines;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        text.erase(text.find_last_not_of('\n') + 1);
        text.erase(0, text.find_first_not_of(' '));
        lines.push_back(text);
    }
    EXPECT_EQ(::pclose(pipe), 0) << "the accessible tree could not be read";
    return lines;
}

/// The lines of the tree that begin with `prefix`, without it.
std::vector<std::string> Lines(const std::vector<std::string>& tree, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : tree)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

}  // namespace

TEST(AccessibilityTest, EveryControlHasANameAndEachBoxItsLabels) {
    sqtest::ScratchDir dir;
    sqtest::WriteBytes(
        dir.Path() / "sq.dat",
        "CREATOR=SITEQUILL 1.0\r\nTITLE=Alpha\r\nURL=http://127.0.0.1/a\r\nPOS1=p1\r\n"
        "TITLE=Beta\r\nURL=http://127.0.0.1/b\r\nPOS1=\r\nDESC=second\r\n");
    const std::vector<std::string> tree = AccessibleTree(dir.Path());
    ASSERT_FALSE(tree.empty());
    std::vector<std::string> boxes, buttons;
    for (const std::string& line : tree) {
        if (line.rfind("text\t", 0) == 0)
            boxes.push_back(line.substr(5));
        if (line.rfind("push button\t", 0) == 0)
            buttons.push_back(line.substr(12));
    }
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"Find:", "Title:", "URL:", "Pos 1:", "Pos 2:", "Neg 1:",
                                        "Neg 2:", "Desc:", "Number of tests", "Status"}));
    EXPECT_EQ(buttons, (std::vector<std::string>{"Quit", "Help", "Add", "Update", "Remove",
                                                 "Test One", "Test All", "Test Failed"}));
    EXPECT_NE(std::find(tree.begin(), tree.end(), "scroll pane\tTests"), tree.end())
        << "the list is named";
    EXPECT_EQ(Lines(tree, "table\t"), std::vector<std::string>{"Tests"}) << "and its table";
    // Each label labels the box right after it, and nothing else.
    EXPECT_EQ(Lines(tree, "label for\t"),
              (std::vector<std::string>{
                  "Find:\tFind:", "URL:\tURL:", "Title:\tTitle:", "Pos 1:\tPos 1:",
                  "Pos 2:\tPos 2:", "Neg 1:\tNeg 1:", "Neg 2:\tNeg 2:", "Desc:\tDesc:"}));

    // The list as a screen reader walks it: its headings, then one row per test, newest first,
    // each cell by its text (empty Result, Time and Status: no run yet).
    std::vector<std::string> headings, rows;
    for (const std::string& line : tree) {
        if (line.rfind("table column header\t", 0) == 0)
            headings.push_back(line.substr(20));
        if (line.rfind("row\t", 0) == 0)
            rows.push_back(line.substr(4));
    }
    EXPECT_EQ(headings,
              (std::vector<std::string>{"Title", "Result", "Time", "Status", "Since", "URL", "POS1",
                                        "POS2", "NEG1", "NEG2", "Description"}));
    EXPECT_EQ(rows, (std::vector<std::string>{"Beta\t\t\t\t\thttp://127.0.0.1/b\t\t\t\t\tsecond",
                                              "Alpha\t\t\t\t\thttp://127.0.0.1/a\tp1\t\t\t\t"}));
}

TEST(AccessibilityTest, AfterAMixedTestAllEveryRowReadsItsTitleAndItsResult) {
    // Pages that pass, that fail for a missing and for a forbidden text, and one that cannot be
    // downloaded; the screen reader has read the list before the run, so what it reads after
    // shows whether the list told it of the results.
    sqtest::ThreadedServer server(ShopPages);
    const std::string offline = "http://127.0.0.1:" + std::to_string(sqtest::ClosedPort()) + "/";
    struct Row {
        std::string title, url, pos1, pos2, neg1, result;
    };
    const std::vector<Row> rows = {
        {"Shop", server.Url("/"), "basket", "", "Error", "OK"},
        {"Prices", server.Url("/prices"), "Prices", "", "Error", "Error String Found:Error"},
        {"Contact", server.Url("/contact"), "Phone", "Mail", "",
         "Bad - Test String text Not Found"},
        {"Offers", offline, "EUR", "", "", "404"},
        {"Hours", server.Url("/hours"), "Open", "", "", "OK"},
    };
    sqtest::ScratchDir dir;
    std::string file = "CREATOR=SITEQUILL 1.0\r\n";
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)  // the file holds the bottom row first
        file += "TITLE=" + r->title + "\r\nURL=" + r->url + "\r\nPOS1=" + r->pos1 +
                "\r\nPOS2=" + r->pos2 + "\r\nNEG1=" + r->neg1 + "\r\nNEG2=\r\nDESC=\r\n\r\n";
    sqtest::WriteBytes(dir.Path() / "sq.dat", file);

    const std::vector<std::string> tree = AccessibleTree(dir.Path(), true);
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(Lines(tree, "frame\t"),
              (std::vector<std::string>{"Sitequill - Done: 2 OK, 2 not OK, 1 not downloaded"}))
        << "the run ended and its counts are in the title";
    EXPECT_EQ(Lines(tree, "question\t"),
              (std::vector<std::string>{"Sitequill - Done: 2 OK, 2 not OK, 1 not downloaded"}))
        << "the closing question is announced with the counts";
    // One row per test, in the list's order; each row's title, its Result cell and its Time and
    // Status cells by their texts (the time as "<seconds> s", none for the page not downloaded),
    // the rest of its cells as before the run.
    std::vector<std::string> expected;
    for (const Row& r : rows) {
        const bool downloaded = r.result != "404";
        expected.push_back(r.title + "\t" + r.result + "\t" + (downloaded ? "TIME\t200" : "\t") +
                           "\tSINCE\t" + r.url + "\t" + r.pos1 + "\t" + r.pos2 + "\t" + r.neg1 +
                           "\t\t");
    }
    std::vector<std::string> read = Lines(tree, "row\t");
    static const std::regex kTime("^([^\t]*\t[^\t]*\t)[0-9]+\\.[0-9]{3} s\t");
    // Since: how long the row has had its result, a few seconds at most just after the run.
    static const std::regex kSince("^([^\t]*\t[^\t]*\t[^\t]*\t[^\t]*\t)[0-9] s\t");
    for (std::string& line : read) {
        line = std::regex_replace(line, kTime, "$1TIME\t", std::regex_constants::format_first_only);
        line =
            std::regex_replace(line, kSince, "$1SINCE\t", std::regex_constants::format_first_only);
    }
    EXPECT_EQ(read, expected);
    EXPECT_EQ(Lines(tree, "alert\t"), std::vector<std::string>{}) << "the question has closed";
    // The run really went through the pages: the log has one line per test.
    const std::string log = sqtest::ReadBytes(dir.Path() / "tester.log");
    for (const Row& r : rows)
        EXPECT_NE(log.find(r.url + " " + r.result), std::string::npos) << r.title << "\n" << log;
}

TEST_F(WindowTest, TabFollowsTheLayoutAndPassesTheBoxesThatOnlyShow) {
    Open();
    std::vector<int> order;
    for (wxWindow* child : window->GetChildren())
        if (child->IsShown() && child->AcceptsFocusFromKeyboard())
            order.push_back(child == window->List() ? res::IDC_TEST_LIST : child->GetId());
    EXPECT_EQ(order,
              (std::vector<int>{res::IDC_TEST_LIST, res::IDC_FIND, res::IDC_HELP_BUTTON,
                                res::IDC_QUIT, res::IDC_TITLE, res::IDC_URL, res::IDC_POS1,
                                res::IDC_POS2, res::IDC_NEG1, res::IDC_NEG2, res::IDC_DESCRIPTION,
                                res::IDC_ADD, res::IDC_UPDATE, res::IDC_REMOVE, res::IDC_TEST_ONE,
                                res::IDC_TEST_ALL, res::IDC_TEST_FAILED}));

    // By the keyboard itself: from the list to the find box that searches it, then to the
    // column beside them; from Test All, never stopping on the read-only boxes, round to the
    // list (Test Failed is disabled while nothing failed); Shift+Tab goes back the same way.
    const auto inList = [this] {
        const wxWindow* focus = wxWindow::FindFocus();
        return focus == window->List() || (focus && focus->GetParent() == window->List());
    };
    Focus(res::IDC_TEST_LIST);
    Key(WXK_TAB);
    EXPECT_EQ(wxWindow::FindFocus(), window->Control(res::IDC_FIND));
    Key(WXK_TAB);
    EXPECT_EQ(wxWindow::FindFocus(), window->Control(res::IDC_HELP_BUTTON));
    Key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_EQ(wxWindow::FindFocus(), window->Control(res::IDC_FIND));
    Key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(inList());
    Focus(res::IDC_TEST_ALL);
    Key(WXK_TAB);
    EXPECT_TRUE(inList());
}

TEST(AccessibilityTest, TheHistoryViewReadsAsText) {
    sqtest::ScratchDir dir;
    sqtest::WriteBytes(dir.Path() / "sq.dat",
                       "CREATOR=SITEQUILL 1.0\r\nTITLE=Shop\r\nURL=http://127.0.0.1:9/\r\n"
                       "POS1=Basket\r\n");
    const double now = static_cast<double>(std::time(nullptr));
    {
        history::Problem problem;
        std::unique_ptr<history::Store> store =
            history::Store::Open((dir.Path() / history::kFileName).string(), problem);
        ASSERT_TRUE(store) << problem.text;
        for (int i = 3; i > 0; --i) {
            const std::int64_t run = store->BeginRun({"command", "host", "", now - i}, problem);
            history::Result r;
            r.title = "Shop";
            r.url = "http://127.0.0.1:9/";
            r.status = i == 1 ? history::Status::NotOk : history::Status::Ok;
            r.outcome = i == 1 ? "positive_missing" : "ok";
            r.resultText = i == 1 ? "Bad - Test String text Not Found" : "OK";
            r.seconds = 0.2;
            r.judged = now - i;
            ASSERT_TRUE(store->Record(run, r, problem)) << problem.text;
            ASSERT_TRUE(store->EndRun(run, now - i, {}, problem)) << problem.text;
        }
    }
    const std::vector<std::string> read = AccessibleTree(dir.Path(), false, "--history");
    EXPECT_EQ(Lines(read, "window\t"), std::vector<std::string>{"Shop"});
    EXPECT_EQ(
        Lines(read, "history\t"),
        (std::vector<std::string>{"OK 2 of 3 runs; failing since " +
                                      platform::FormatLocalTime(static_cast<std::time_t>(now - 1)) +
                                      " (1 run); median time 0.20\xC2\xA0s.",
                                  "OK share: last 24 hours 67%, last 7 days 67%, last 30 days 67%.",
                                  "Last 3 runs, oldest first: OK, OK, not OK."}));
}

TEST(AccessibilityTest, WhySaysWhatChangedOnThePageSinceItLastPassed) {
    // The page passes at the first Test One and has changed by the second: a needed text went,
    // or a forbidden one came. Why? then reads since when it fails and the lines that changed,
    // each removed or added line saying which it is in words.
    struct Case {
        std::string pos1, neg1, before, after, result;
        std::vector<std::string> change;
    };
    const std::vector<Case> cases = {
        {"Basket",
         "",
         "<html>\n<h1>Shop</h1>\n<p>Basket: 3 items</p>\n<p>Open daily</p>\n</html>",
         "<html>\n<h1>Shop</h1>\n<p>Cart is gone</p>\n<p>Open daily</p>\n</html>",
         "Bad - Test String text Not Found",
         {"  @@ -1,5 +1,5 @@", "   <html>", "   <h1>Shop</h1>",
          "  - removed: <p>Basket: 3 items</p>", "  + added: <p>Cart is gone</p>",
          "   <p>Open daily</p>", "   </html>"}},
        {"EUR",
         "Error",
         "<html>\n<h1>Prices</h1>\n<p>From 5 EUR</p>\n</html>",
         "<html>\n<h1>Prices</h1>\n<p>From 5 EUR</p>\n<p>Error: no prices</p>\n</html>",
         "Error String Found:Error",
         {"  @@ -1,4 +1,5 @@", "   <html>", "   <h1>Prices</h1>", "   <p>From 5 EUR</p>",
          "  + added: <p>Error: no prices</p>", "   </html>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::atomic<int> served{0};
        sqtest::ThreadedServer server([&](const std::string&) {
            return sqtest::ThreadedServer::Ok(served++ == 0 ? c.before : c.after);
        });
        sqtest::ScratchDir dir;
        sqtest::WriteBytes(dir.Path() / "sq.dat",
                           "CREATOR=SITEQUILL 1.0\r\nTITLE=Shop\r\nURL=" + server.Url("/") +
                               "\r\nPOS1=" + c.pos1 + "\r\nPOS2=\r\nNEG1=" + c.neg1 +
                               "\r\nNEG2=\r\nDESC=\r\n\r\n");
        const std::vector<std::string> read = AccessibleTree(dir.Path(), false, "--why 2");
        EXPECT_EQ(served, 2);
        EXPECT_EQ(Lines(read, "window\t"), std::vector<std::string>{"Shop"});
        const std::vector<std::string> why = Lines(read, "why\t");
        ASSERT_FALSE(why.empty());
        EXPECT_EQ(why.front(), c.result);
        const auto failing = std::find_if(why.begin(), why.end(), [](const std::string& line) {
            return line.rfind("failing since ", 0) == 0;
        });
        ASSERT_NE(failing, why.end()) << ::testing::PrintToString(why);
        EXPECT_NE(failing->find(" (1 run); OK before"), std::string::npos) << *failing;
        const auto changed =
            std::find(failing, why.end(), "changed on the page since it last passed:");
        ASSERT_NE(changed, why.end()) << ::testing::PrintToString(why);
        EXPECT_EQ(std::vector<std::string>(changed + 1, why.end()), c.change);
    }
}

TEST(AccessibilityTest, TheWhyAndAboutBoxesAreNamedByTheirTitlesAndLabelledByNothing) {
    sqtest::ScratchDir dir;
    const std::string offline = "http://127.0.0.1:" + std::to_string(sqtest::ClosedPort()) + "/";
    sqtest::WriteBytes(dir.Path() / "sq.dat",
                       "CREATOR=SITEQUILL 1.0\r\nTITLE=Offers\r\nURL=" + offline + "\r\n");
    const std::vector<std::string> read = AccessibleTree(dir.Path(), false, "--boxes");
    EXPECT_EQ(Lines(read, "box\t"), (std::vector<std::string>{"Offers", "About Sitequill"}));
    // The edit boxes keep their labels; no window and no button has a label, nor is one.
    const std::vector<std::string> relations = Lines(read, "relation\t");
    EXPECT_FALSE(relations.empty()) << "the boxes' labels were read";
    for (const std::string& relation : relations)
        for (const char* role : {"frame ", "dialog ", "push button "})
            EXPECT_EQ(relation.find(role), std::string::npos) << relation;
}

TEST(AccessibilityTest, RowsThatComeBackAfterFindAreReadAndAnnounced) {
    // Forty tests, every other one found by "south"; Escape in Find brings the others back. A
    // screen reader hears that the table's rows changed and reads every row again, and the
    // table's state follows the focus afterwards as before.
    sqtest::ScratchDir dir;
    std::vector<std::string> rows;
    std::string file;
    for (int i = 0; i < 40; ++i) {
        const std::string title = (i % 2 ? "South " : "North ") + std::to_string(i);
        const std::string url = "http://127.0.0.1/" + std::to_string(i);
        rows.push_back(title + "\t\t\t\t\t" + url + "\t\t\t\t\t");
        // The file holds the bottom row first.
        file = "TITLE=" + title + "\r\nURL=" + url +
               "\r\nPOS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n\r\n" + file;
    }
    sqtest::WriteBytes(dir.Path() / "sq.dat", "CREATOR=SITEQUILL 1.0\r\n" + file);

    const std::vector<std::string> read = AccessibleTree(dir.Path(), false, "--find south");
    ASSERT_FALSE(read.empty());
    std::vector<std::string> south;
    for (std::size_t i = 1; i < rows.size(); i += 2)
        south.push_back(rows[i]);
    EXPECT_EQ(Lines(read, "found\t"), south);
    const std::vector<std::string> heard = Lines(read, "heard\t");
    for (const char* news : {"object:model-changed", "object:row-inserted"})
        EXPECT_NE(std::find(heard.begin(), heard.end(), news), heard.end()) << news;
    EXPECT_EQ(Lines(read, "row\t"), rows);
    const std::vector<std::string> list = Lines(read, "state\tlist\t");
    const std::vector<std::string> find = Lines(read, "state\tfind\t");
    ASSERT_EQ(list.size(), 1U);
    ASSERT_EQ(find.size(), 1U);
    EXPECT_NE(list[0].find("focused"), std::string::npos) << list[0];
    EXPECT_EQ(find[0].find("focused"), std::string::npos) << find[0];
    EXPECT_NE(find[0].find("manages descendants"), std::string::npos) << find[0];
}
