// The real window keeps the boxes and the marked row on the same test through runs and edits, and
// asks before a typed test is lost by closing.
#include "tests/gui/GuiHarness.h"

#include <httplib.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxReasonsBox.h"
#include "tests/support/ResultLines.h"
#include "tests/support/ThreadedServer.h"
#include "ui/FieldBoxes.h"

using namespace sqgui;

namespace {

const char* const kTypedQuestion = "The test in the boxes is not in the list.\nQuit without it?";
const char* const kAllPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";

/// The Why? box, closed at once.
class CloseReasons : public wxExpectModalBase<platform::wx::ReasonsBox, CloseReasons> {
protected:
    int OnInvoked(platform::wx::ReasonsBox*) const override { return wxID_CLOSE; }
};

/// Three tests of pages on a loopback server, written to sq.dat before the window opens.
class MarkTest : public WindowTest {
protected:
    MarkTest() {
        server.Get(R"(/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("page " + std::string(req.matches[1]), "text/html");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { server.listen_after_bind(); });
        const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
        for (const char* title : {"Alpha", "Beta", "Gamma"})
            rows.push_back(
                {title, base + title, "page", "", "", "", std::string("about ") + title});
        rows[1].pos2 = "absent";  // Beta fails
        sqtest::WriteBytes("sq.dat", catalogue::FormatCatalogue(rows));
    }
    ~MarkTest() override {
        server.stop();
        serving.join();
    }

    /// The boxes show the marked row's seven texts.
    void ExpectBoxesShowTheMark() {
        const int mark = window->List()->SelectionMark();
        ASSERT_GE(mark, 0);
        for (std::size_t c = 0; c < kTestFields.size(); ++c)
            EXPECT_EQ(Text(ui::BoxOf(kTestFields[c])),
                      window->List()->CellText(mark, static_cast<int>(c)))
                << kTestFields[c].heading;
    }

    httplib::Server server;
    std::thread serving;
    std::vector<TestEntry> rows;
};

}  // namespace

TEST_F(MarkTest, UpdateAfterTestAllChangesTheRowTheBoxesShowAndOnlyThat) {
    Open();
    ClickRow(0);
    ASSERT_EQ(Text(res::IDC_TITLE), "Alpha");
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    EXPECT_EQ(window->List()->SelectionMark(), 2) << "the mark moved with the run";
    ExpectBoxesShowTheMark();

    TypeInto(res::IDC_DESCRIPTION, "changed");
    ClickControl(res::IDC_UPDATE);
    std::vector<TestEntry> expected = rows;
    expected[2].description = "changed";
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    // The boxes show a row: Escape closes at once, and the file gets that one change.
    Key(WXK_ESCAPE);
    ASSERT_TRUE(window->Ended());
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), catalogue::FormatCatalogue(expected));
}

TEST_F(MarkTest, UpdateAfterTestOneOrAStoppedRunChangesTheRowTheBoxesShowAndOnlyThat) {
    // A fourth test at the bottom whose page takes 3 s: the run is stopped while it waits.
    sqtest::ServerOptions slowly;
    slowly.delay = std::chrono::milliseconds(3000);
    sqtest::ThreadedServer slow(sqtest::ThreadedServer::Always("<html>page</html>"), slowly);
    rows.push_back({"Slow", slow.Url("/"), "page", "", "", "", "about Slow"});
    sqtest::WriteBytes("sq.dat", catalogue::FormatCatalogue(rows));
    Open();
    std::vector<TestEntry> expected = rows;

    ClickRow(1);
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ONE),
                  ExpectBox("Your Test Has Been Performed.\nYour report was written to:\n"
                            "Report.htm\nWould you like to view it now?",
                            "Sitequill", wxID_NO, true));
    EXPECT_EQ(window->List()->SelectionMark(), 1);
    ExpectBoxesShowTheMark();
    TypeInto(res::IDC_DESCRIPTION, "after Test One");
    ClickControl(res::IDC_UPDATE);
    expected[1].description = "after Test One";

    // Test All from the top row, stopped by its own button once three rows are judged.
    ClickRow(0);
    wxTimer stopper;
    stopper.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!window->GetTitle().Contains(" - 3 of 4 - "))  // then the live counts
            return;
        stopper.Stop();
        ClickWindow(window->Control(res::IDC_TEST_ALL));  // it reads "Stop" during the run
    });
    stopper.Start(20);
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    stopper.Stop();
    EXPECT_EQ(Text(res::IDC_STATUS), "Stopped.");
    const int mark = window->List()->SelectionMark();
    EXPECT_GE(mark, 2) << "the mark moved with the run";
    ExpectBoxesShowTheMark();
    TypeInto(res::IDC_DESCRIPTION, "after Stop");
    ClickControl(res::IDC_UPDATE);
    expected[static_cast<std::size_t>(mark)].description = "after Stop";

    Key(WXK_ESCAPE);
    ASSERT_TRUE(window->Ended());
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), catalogue::FormatCatalogue(expected));
}

TEST_F(MarkTest, AddMarksTheNewRowAndRemoveLoadsTheNextOne) {
    Open();
    TypeInto(res::IDC_TITLE, "Delta");
    TypeInto(res::IDC_URL, rows[0].url);
    ClickControl(res::IDC_ADD);
    EXPECT_EQ(window->List()->SelectionMark(), 0);
    ExpectBoxesShowTheMark();
    // Test One right after Add checks the new row: the prompt comes, not "Please Select".
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ONE),
                  ExpectBox("Your Test Has Been Performed.\nYour report was written to:\n"
                            "Report.htm\nWould you like to view it now?",
                            "Sitequill", wxID_NO, true));
    EXPECT_EQ(sqtest::ResultTexts(sqtest::ReadBytes("tester.log")).size(), 1u);
    EXPECT_NE(window->List()->Result(0).tone, platform::RowTone::None) << "the new row is judged";

    ClickRow(1);
    ClickControl(res::IDC_REMOVE);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Delta", "Beta", "Gamma"}));
    EXPECT_EQ(window->List()->SelectionMark(), 1);
    EXPECT_EQ(Text(res::IDC_TITLE), "Beta");
    ExpectBoxesShowTheMark();
}

TEST_F(MarkTest, EnterWithATypedTestAsksAndNoKeepsTheWindowAndTheTexts) {
    Open();
    TypeInto(res::IDC_TITLE, "Unsaved");
    wxTEST_DIALOG(Key(WXK_RETURN), ExpectBox(kTypedQuestion, "Sitequill", wxID_NO, true));
    ASSERT_FALSE(window->Ended());
    EXPECT_EQ(Text(res::IDC_TITLE), "Unsaved");

    // Emptied again, the boxes hold nothing new: Enter ends the window at once and it saves.
    TypeInto(res::IDC_TITLE, "");
    {
        StrictHook noBox;
        Key(WXK_RETURN);
        noBox.CheckUnmetExpectations();
    }
    ASSERT_TRUE(window->Ended());
    EXPECT_EQ(window->Result(), platform::IDOK);
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), catalogue::FormatCatalogue(rows));
}

TEST_F(MarkTest, OneRightClickAfterARunMarksTheRowAndOffersWhy) {
    Open();
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    ASSERT_EQ(window->List()->Result(1).tone, platform::RowTone::Bad);
    const auto focusInList = [&] {
        const wxWindow* focus = wxWindow::FindFocus();
        return focus && (focus == window->List() || focus->GetParent() == window->List());
    };

    int menus = 0;
    bool whyEnabled = false;
    bool chooseWhy = false;
    int markAtMenu = -1;
    std::string titleAtMenu;
    platform::wx::WxDialog::SetPopupForTesting([&](wxWindow&, wxMenu& menu) {
        ++menus;
        const int why = menu.FindItem("Why?");
        whyEnabled = why != wxNOT_FOUND && menu.IsEnabled(why);
        markAtMenu = window->List()->SelectionMark();
        titleAtMenu = Text(res::IDC_TITLE);
        return chooseWhy ? why : wxID_NONE;
    });
    wxRect r;
    ASSERT_TRUE(window->List()->GetItemRect(1, r));
    sim.MouseMove(
        window->List()->ClientToScreen(wxPoint(r.GetLeft() + 10, r.GetTop() + r.GetHeight() / 2)));
    Pump(2);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    Pump(20);
    EXPECT_EQ(menus, 1) << "one right click, one menu";
    EXPECT_EQ(markAtMenu, 1);
    EXPECT_EQ(titleAtMenu, "Beta") << "the boxes were loaded before the menu opened";
    EXPECT_TRUE(whyEnabled);
    ExpectBoxesShowTheMark();
    EXPECT_TRUE(focusInList()) << "a right click on a row puts the focus in the list";

    // Why? chosen with the mouse: once its box closes, the focus is in the list again, and Down
    // moves to the next row.
    chooseWhy = true;
    wxTEST_DIALOG(
        {
            sim.MouseClick(wxMOUSE_BTN_RIGHT);
            Pump(20);
        },
        CloseReasons());
    EXPECT_EQ(menus, 2);
    EXPECT_TRUE(focusInList()) << "the focus is back where it was";
    Key(WXK_DOWN);
    EXPECT_EQ(window->List()->SelectionMark(), 2);
    EXPECT_EQ(Text(res::IDC_TITLE), "Gamma");
}
