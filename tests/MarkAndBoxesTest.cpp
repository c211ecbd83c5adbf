// The marked row and the boxes after every kind of action, and the question before a typed test
// is lost by closing the window.
#include <gtest/gtest.h>

#include <functional>

#include "catalogue/CatalogueFormat.h"
#include "tests/support/CheckFixture.h"
#include "tests/support/LoopbackServer.h"

using namespace sqtest;
using platform::IDNO;
using platform::IDYES;

namespace {

const std::string kTypedQuestion = "The test in the boxes is not in the list.\r\nQuit without it?";

class MarkAndBoxesTest : public CheckTest {
public:
    // For the tables' actions.
    using DialogTest::Add;
    using DialogTest::backend;
    using DialogTest::Boxes;
    using DialogTest::Click;
    using DialogTest::ClickRow;
    using DialogTest::Type;

protected:
    void SetUp() override {
        server.Server().Get(R"(/page/(\w+))",
                            [](const httplib::Request& req, httplib::Response& res) {
                                res.set_content("page " + std::string(req.matches[1]), "text/html");
                            });
        server.Start();
        Open();
        // Shown from the top: A, B, C, D.
        for (const char* title : {"D", "C", "B", "A"})
            Add({title, server.Url(std::string("/page/") + title), "page", "", "", "", title});
        backend.boxes.clear();
    }

    /// The boxes show the marked row's texts, or nothing is marked and they show no row.
    void ExpectBoxesShowTheMark(const std::string& what) {
        const int mark = backend.list.GetSelectionMark();
        if (mark >= 0) {
            ASSERT_LT(mark, static_cast<int>(Rows().size())) << what;
            EXPECT_EQ(Boxes(), Rows()[static_cast<std::size_t>(mark)]) << what;
        } else {
            for (const Entry& row : Rows())
                EXPECT_NE(Boxes(), row) << what << ": boxes show a row with no mark";
        }
    }

    HttpServer server;
};

struct Action {
    const char* name;
    std::function<void(MarkAndBoxesTest&)> act;
    int mark;           ///< the row marked afterwards
    const char* title;  ///< the title the boxes show afterwards
};

}  // namespace

// After each action an Update changes exactly the row whose texts the boxes show, and the
// catalogue saved at close holds that change and nothing else.
TEST_F(MarkAndBoxesTest, UpdateAfterEveryActionChangesTheRowTheBoxesShow) {
    const std::vector<Action> actions = {
        {"click then Test All",
         [](MarkAndBoxesTest& t) {
             t.ClickRow(1);
             t.backend.answers = {IDNO};
             t.Click(res::IDC_TEST_ALL);
         },
         3, "D"},
        {"click then Test One",
         [](MarkAndBoxesTest& t) {
             t.ClickRow(2);
             t.Type(Titled("typed over"));
             t.backend.answers = {IDNO};
             t.Click(res::IDC_TEST_ONE);
         },
         2, "C"},
        {"click then Test All stopped after its second row",
         [](MarkAndBoxesTest& t) {
             t.ClickRow(3);
             t.backend.onRowJudged = [&t](int judged, int) {
                 if (judged == 2)
                     t.Click(res::IDC_TEST_ALL);  // the button reads "Stop" during its run
             };
             t.backend.answers = {IDNO};
             t.Click(res::IDC_TEST_ALL);
             t.backend.onRowJudged = nullptr;
         },
         1, "B"},
        {"click then Add",
         [](MarkAndBoxesTest& t) {
             t.ClickRow(2);
             t.Add(Titled("New", "http://127.0.0.1/new"));
         },
         0, "New"},
        {"click then Remove in the middle",
         [](MarkAndBoxesTest& t) {
             t.ClickRow(1);
             t.Click(res::IDC_REMOVE);
         },
         1, "C"},
        {"click then Remove of the bottom row",
         [](MarkAndBoxesTest& t) {
             t.ClickRow(3);
             t.Click(res::IDC_REMOVE);
         },
         -1, ""},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(a.name);
        backend.list.SetRows({});
        backend.list.SetSelectionMark(-1);
        for (const char* title : {"D", "C", "B", "A"})
            Add({title, server.Url(std::string("/page/") + title), "page", "", "", "", title});

        a.act(*this);
        ExpectBoxesShowTheMark(a.name);
        EXPECT_EQ(backend.list.GetSelectionMark(), a.mark);
        EXPECT_EQ(Boxes().title, a.title);

        const std::vector<Entry> before = Rows();
        Entry edited = Boxes();
        edited.title = "edited";
        Type(edited);
        Click(res::IDC_UPDATE);
        std::vector<Entry> expected = before;
        if (a.mark >= 0)
            expected[static_cast<std::size_t>(a.mark)] = edited;
        EXPECT_EQ(Rows(), expected);
    }
    // The last state is what the file gets: nothing but the edits made through the boxes.
    const std::vector<Entry> rows = Rows();
    Close();
    EXPECT_EQ(ReadBytes("sq.dat"), catalogue::FormatCatalogue(rows));
}

TEST_F(MarkAndBoxesTest, RemovingEveryRowFromTheTopLoadsEachNextRowThenEmptiesTheBoxes) {
    ClickRow(0);
    for (const char* next : {"B", "C", "D"}) {
        Click(res::IDC_REMOVE);
        EXPECT_EQ(Boxes().title, next);
        EXPECT_EQ(backend.list.GetSelectionMark(), 0);
    }
    Click(res::IDC_REMOVE);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Boxes(), Entry{});
    EXPECT_EQ(backend.list.GetSelectionMark(), -1);
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], "0");
    EXPECT_TRUE(backend.boxes.empty());
}

TEST_F(MarkAndBoxesTest, TestOneRightAfterAddChecksTheNewRow) {
    Add({"New", server.Url("/page/New"), "page New", "", "", "", ""});
    backend.answers = {IDNO};
    Click(res::IDC_TEST_ONE);
    ASSERT_EQ(backend.boxes.size(), 1u) << "no \"Please Select a Test\" box, only the prompt";
    EXPECT_EQ(backend.list.GetRowResult(0).text, "OK") << "the new row is judged";
    for (int row = 1; row < backend.list.GetItemCount(); ++row)
        EXPECT_EQ(backend.list.GetRowResult(row).tone, platform::RowTone::None) << row;
    EXPECT_EQ(ReadBytes("tester.log"), LogLine(server.Url("/page/New"), "OK"));
}

namespace {

struct CloseCase {
    const char* name;
    platform::Message message;
    int endResult;
};

const CloseCase kCloses[] = {
    {"Quit or Enter", platform::Message::Command(platform::IDOK), platform::IDOK},
    {"Escape", platform::Message::Command(platform::IDCANCEL), platform::IDCANCEL},
    {"close box", platform::Message::Plain(platform::WM_CLOSE), platform::IDCANCEL},
};

}  // namespace

// Every way a user closes the window asks before a typed test that no row holds is lost: No
// keeps the window and the texts, Yes ends it without them. Boxes that are empty or show a row
// close at once, as does the end of the session, whatever the boxes hold.
TEST_F(MarkAndBoxesTest, ClosingWithATypedTestAsksFirst) {
    const Entry typed = {"Typed", "http://127.0.0.1/t", "", "", "", "", ""};
    const struct {
        const char* name;
        std::function<void(MarkAndBoxesTest&)> fill;
        bool asks;
    } boxStates[] = {
        {"empty boxes", [](MarkAndBoxesTest& t) { t.Type({}); }, false},
        {"a row loaded", [](MarkAndBoxesTest& t) { t.ClickRow(2); }, false},
        {"a new test typed", [&typed](MarkAndBoxesTest& t) { t.Type(typed); }, true},
        {"a row edited",
         [](MarkAndBoxesTest& t) {
             t.ClickRow(2);
             Entry e = t.Boxes();
             e.description += "!";
             t.Type(e);
         },
         true},
    };
    for (const CloseCase& c : kCloses)
        for (const auto& state : boxStates) {
            SCOPED_TRACE(std::string(c.name) + ", " + state.name);
            state.fill(*this);
            const Entry shown = Boxes();
            backend.boxes.clear();
            backend.endResults.clear();
            backend.answers = {IDNO};
            platform::Message m = c.message;
            dlg.Dispatch(m);
            if (!state.asks) {
                EXPECT_TRUE(backend.boxes.empty());
                EXPECT_EQ(backend.endResults, std::vector<int>{c.endResult});
                continue;
            }
            ASSERT_EQ(backend.boxes.size(), 1u);
            EXPECT_EQ(backend.boxes[0].text, kTypedQuestion);
            EXPECT_EQ(backend.boxes[0].caption, "Sitequill");
            EXPECT_EQ(backend.boxes[0].type, platform::MB_YESNO | platform::MB_ICONEXCLAMATION);
            EXPECT_TRUE(backend.endResults.empty()) << "No keeps the window";
            EXPECT_EQ(Boxes(), shown) << "... and what was typed";

            backend.answers = {IDYES};
            m = c.message;
            dlg.Dispatch(m);
            EXPECT_EQ(backend.boxes.size(), 2u);
            EXPECT_EQ(backend.endResults, std::vector<int>{c.endResult}) << "Yes ends it";
        }

    Type(typed);
    backend.boxes.clear();
    backend.endResults.clear();
    platform::Message ending = platform::Message::Plain(platform::WM_CLOSE);
    ending.param = platform::kCloseSessionEnding;
    dlg.Dispatch(ending);
    EXPECT_TRUE(backend.boxes.empty()) << "the session's end never asks";
    EXPECT_EQ(backend.endResults, std::vector<int>{platform::IDCANCEL});
}
