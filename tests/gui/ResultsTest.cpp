// The window's view of results and of the mark, for real under Xvfb: the Result column, its
// tooltips and the Why? box, column widths that keep it in view, and keyboard moves of the mark.
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxReasonsBox.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ThreadedServer.h"

using namespace sqgui;
using platform::RowResult;
using platform::RowTone;
using platform::wx::ReasonsBox;
using platform::wx::WxDialog;
using platform::wx::WxListCtrl;

namespace {

const std::string kLongTitle =
    "The shop's seasonal offers page, checked every morning before the newsletter goes out to "
    "every customer who asked for it";

/// A catalogue file whose rows, from the top, have these titles (URL "http://127.0.0.1/<row>").
std::string CatalogueOf(const std::vector<std::string>& titles) {
    std::string file = "CREATOR=SITEQUILL 1.0\r\n";
    for (std::size_t i = titles.size(); i-- > 0;)  // the file holds the bottom row first
        file += "TITLE=" + titles[i] + "\r\nURL=http://127.0.0.1/" + std::to_string(i) +
                "\r\nPOS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=row " + std::to_string(i) +
                "\r\n\r\n";
    return file;
}

const RowResult kOk{RowTone::Good, "OK", ""};
const RowResult kMissing{RowTone::Bad, "Bad - Test String Total Not Found",
                         "POS1 \"Total\" is not on the page\nHTTP status 200"};
const RowResult kNotDownloaded{RowTone::Unreachable, "404",
                               "The page could not be downloaded: Connection refused"};

/// The Why? box, answered with Close; what it showed is kept.
class ExpectReasons : public wxExpectModalBase<ReasonsBox, ExpectReasons> {
public:
    ExpectReasons(std::string* caption, std::string* text) : m_caption(caption), m_text(text) {}

protected:
    int OnInvoked(ReasonsBox* box) const override {
        *m_caption = box->GetTitle().utf8_string();
        *m_text = box->Text().utf8_string();
        return wxID_CLOSE;
    }

private:
    std::string* m_caption;
    std::string* m_text;
};

/// A run's closing prompt, answered No; `seen` runs while it is up.
class ExpectPrompt : public wxExpectModalBase<wxMessageDialog, ExpectPrompt> {
public:
    explicit ExpectPrompt(std::function<void()> seen) : m_seen(std::move(seen)) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override {
        EXPECT_NE(box->GetMessage().Find("Would you like to view it now?"), wxNOT_FOUND);
        m_seen();
        return wxID_NO;
    }

private:
    std::function<void()> m_seen;
};

}  // namespace

class ResultsTest : public WindowTest {
protected:
    void OpenWith(const std::vector<std::string>& titles) {
        sqtest::WriteBytes("sq.dat", CatalogueOf(titles));
        Open();
        list = window->List();
    }
    /// What the control shows in a cell (`shown`: the control's own column).
    std::string Shown(int row, int shown) { return list->GetItemText(row, shown).utf8_string(); }
    /// The icon the control shows in a row's Result cell (-1: none).
    int Icon(int row) {
        wxListItem item;
        item.SetId(row);
        item.SetColumn(list->ResultColumn());
        item.SetMask(wxLIST_MASK_IMAGE);
        list->GetItem(item);
        return item.GetImage();
    }
    /// Points the simulated mouse at the middle of a cell and returns the tooltip shown there.
    std::string TipAt(int row, int shown) {
        wxRect r;
        EXPECT_TRUE(list->GetSubItemRect(row, shown, r));
        sim.MouseMove(list->ClientToScreen(r.GetPosition() + wxPoint(r.width / 2, r.height / 2)));
        Pump(4);
        return list->RowsWindow()->GetToolTipText().utf8_string();
    }

    WxListCtrl* list = nullptr;
};

TEST_F(ResultsTest, TheResultColumnShowsEachResultBesideTheTitleAndStaysInView) {
    OpenWith({"Shop", kLongTitle, "Contact", "Prices"});
    // The program still sees its seven columns; the control shows Result, Time, Status and Since
    // after Title.
    EXPECT_EQ(dlg.m_testList.GetHeaderItemCount(), 7);
    ASSERT_EQ(list->GetColumnCount(), 11);
    ASSERT_EQ(list->ResultColumn(), 1);
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(1, heading);
    EXPECT_EQ(heading.GetText(), "Result");
    EXPECT_EQ(Shown(0, 5), "http://127.0.0.1/0")
        << "URL comes after Result, Time, Status and Since";

    dlg.m_testList.SetRowResult(0, kOk);
    dlg.m_testList.SetRowResult(1, kMissing);
    dlg.m_testList.SetRowResult(2, kNotDownloaded);
    Pump();
    const std::vector<std::string> texts = {"OK", kMissing.text, "404", ""};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(Shown(row, 1), texts[static_cast<std::size_t>(row)]) << row;
    // Each kind its own icon, none without a result.
    EXPECT_EQ(Icon(0), 0);
    EXPECT_EQ(Icon(1), 1);
    EXPECT_EQ(Icon(2), 2);
    EXPECT_EQ(Icon(3), -1);

    // The long title neither hides Result nor is lost: its cell is cut and its tooltip whole.
    const int listWidth = list->GetClientSize().GetWidth();
    EXPECT_LT(list->GetColumnWidth(0), list->TextWidth(kLongTitle));
    EXPECT_LE(list->GetColumnWidth(0) + list->GetColumnWidth(1), listWidth);
    EXPECT_GE(list->GetColumnWidth(1), list->TextWidth("Result"));
    EXPECT_EQ(list->CellTip(1, 0), wxString::FromUTF8(kLongTitle));
    EXPECT_EQ(list->CellTip(0, 0), "") << "a title shown whole needs no tooltip";

    // A row added on top: the results stay with their rows. An edited row loses its result.
    TypeInto(res::IDC_TITLE, "New");
    ClickControl(res::IDC_ADD);
    EXPECT_EQ(Shown(0, 1), "");
    EXPECT_EQ(Shown(1, 1), "OK");
    EXPECT_EQ(Shown(3, 1), "404");
    ClickRow(1);
    TypeInto(res::IDC_DESCRIPTION, "edited");
    ClickControl(res::IDC_UPDATE);
    EXPECT_EQ(Shown(1, 1), "");
    EXPECT_EQ(Shown(2, 1), kMissing.text);
}

TEST_F(ResultsTest, TooltipsShowAResultsReasonsAndACutTitleWhole) {
    OpenWith({"Shop", kLongTitle});
    dlg.m_testList.SetRowResult(0, kMissing);
    Pump();
    EXPECT_EQ(TipAt(0, 1), kMissing.text + "\n" + kMissing.reasons);
    EXPECT_EQ(TipAt(1, 0), kLongTitle);
    EXPECT_EQ(TipAt(0, 0), "") << "a short title shown whole";
    EXPECT_EQ(TipAt(1, 1), "") << "a row not judged has no result to explain";
}

TEST_F(ResultsTest, WhyShowsTheMarkedRowsReasonsByKeyboardAlone) {
    OpenWith({"Shop", "Prices", "Contact"});
    dlg.m_testList.SetRowResult(0, kOk);
    dlg.m_testList.SetRowResult(1, kMissing);
    Pump();
    bool whyEnabled = false;
    int menus = 0;
    WxDialog::SetPopupForTesting([&](wxWindow&, wxMenu& menu) {
        ++menus;
        const int why = menu.FindItem("Why?");
        EXPECT_NE(why, wxNOT_FOUND);
        // Why? first, the program's About last.
        EXPECT_EQ(menu.FindItemByPosition(0)->GetId(), why);
        EXPECT_EQ(menu.FindItemByPosition(menu.GetMenuItemCount() - 1)->GetItemLabel(),
                  "&About Sitequill...");
        whyEnabled = why != wxNOT_FOUND && menu.IsEnabled(why);
        return why;
    });

    Focus(res::IDC_TEST_LIST);
    Key(WXK_HOME);
    Key(WXK_DOWN);
    ASSERT_EQ(list->SelectionMark(), 1);
    std::string caption, text;
    wxTEST_DIALOG(Key(WXK_MENU), ExpectReasons(&caption, &text));
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(whyEnabled);
    EXPECT_EQ(caption, "Prices");
    EXPECT_EQ(text, kMissing.text + "\n\n" + kMissing.reasons);

    // Shift+F10 opens the same menu; OK has no reasons but its result.
    Key(WXK_UP);
    wxTEST_DIALOG(Key(WXK_F10, wxMOD_SHIFT), ExpectReasons(&caption, &text));
    EXPECT_EQ(caption, "Shop");
    EXPECT_EQ(text, "OK");

    // With the mouse: a right click on a row marks it and opens the same menu.
    wxRect r;
    ASSERT_TRUE(list->GetItemRect(1, r));
    sim.MouseMove(list->ClientToScreen(wxPoint(r.GetLeft() + 10, r.GetTop() + r.GetHeight() / 2)));
    Pump(2);
    wxTEST_DIALOG(
        {
            sim.MouseClick(wxMOUSE_BTN_RIGHT);
            Pump();
        },
        ExpectReasons(&caption, &text));
    EXPECT_EQ(menus, 3);
    EXPECT_EQ(caption, "Prices");
    EXPECT_EQ(Text(res::IDC_TITLE), "Prices");

    // A row with no result: Why? is there but cannot be chosen, and no box opens.
    Key(WXK_END);
    ASSERT_EQ(list->SelectionMark(), 2);
    Key(WXK_MENU);
    EXPECT_EQ(menus, 4);
    EXPECT_FALSE(whyEnabled);
    EXPECT_FALSE(window->Ended());
}

TEST_F(ResultsTest, ClosingTheWindowWhileWhyIsOpenClosesBothAndSaves) {
    OpenWith({"Shop", "Prices"});
    dlg.m_testList.SetRowResult(1, kMissing);
    Pump();
    bool sawBox = false;
    WxDialog::SetPopupForTesting([&](wxWindow&, wxMenu& menu) {
        // Once the box is up, the window is closed as a logout or a signal closes it.
        wxTheApp->CallAfter([&] {
            for (wxWindow* top : wxTopLevelWindows)
                if (auto* box = dynamic_cast<ReasonsBox*>(top); box && box->IsModal())
                    sawBox = true;
            window->Close();
        });
        return menu.FindItem("Why?");
    });
    ClickRow(1);
    Key(WXK_MENU);
    Pump();
    EXPECT_TRUE(sawBox);
    ASSERT_TRUE(window->Ended());
    FinishWindow();
    // Saved: the save writes no blank line after the last entry, the file given had one.
    const std::string given = CatalogueOf({"Shop", "Prices"});
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), given.substr(0, given.size() - 2));
}

TEST_F(ResultsTest, KeyboardMovesOfTheMarkLoadTheBoxesSoUpdateAndRemoveActOnThatRow) {
    std::vector<std::string> titles;
    for (int i = 0; i < 40; ++i)
        titles.push_back("Row " + std::to_string(i));
    OpenWith(titles);
    Focus(res::IDC_TEST_LIST);
    const int page = list->GetCountPerPage();
    ASSERT_GT(page, 2);
    ASSERT_LT(page, 39);
    struct Move {
        const char* name;
        int key;
    };
    const Move moves[] = {
        {"Home", WXK_HOME},          {"Down", WXK_DOWN}, {"Down", WXK_DOWN},      {"Up", WXK_UP},
        {"Page Down", WXK_PAGEDOWN}, {"End", WXK_END},   {"Page Up", WXK_PAGEUP}, {"Up", WXK_UP}};
    for (const Move& m : moves) {
        Key(m.key);
        const int mark = list->SelectionMark();
        ASSERT_GE(mark, 0) << m.name;
        EXPECT_EQ(Text(res::IDC_TITLE), list->CellText(mark, 0)) << m.name;
        EXPECT_EQ(Text(res::IDC_URL), list->CellText(mark, 1)) << m.name;
        EXPECT_EQ(Text(res::IDC_DESCRIPTION), list->CellText(mark, 6)) << m.name;
    }
    const int mark = list->SelectionMark();
    EXPECT_GT(mark, 0);
    EXPECT_LT(mark, 39) << "Page Up and Up from the end";

    // Update changes the row the boxes came from, and only that row.
    const std::vector<std::string> before = Titles();
    TypeInto(res::IDC_DESCRIPTION, "changed");
    ClickControl(res::IDC_UPDATE);
    for (int r = 0; r < 40; ++r)
        EXPECT_EQ(list->CellText(r, 6), r == mark ? "changed" : "row " + std::to_string(r)) << r;
    EXPECT_EQ(Titles(), before);

    // Remove takes the row shown in the boxes.
    Focus(res::IDC_TEST_LIST);
    Key(WXK_DOWN);
    const std::string shown = Text(res::IDC_TITLE);
    EXPECT_EQ(shown, "Row " + std::to_string(mark + 1));
    ClickControl(res::IDC_REMOVE);
    const std::vector<std::string> after = Titles();
    EXPECT_EQ(after.size(), 39u);
    EXPECT_EQ(std::find(after.begin(), after.end(), shown), after.end());
}

TEST_F(ResultsTest, ARowAskedIntoViewIsScrolledTo) {
    std::vector<std::string> titles;
    for (int i = 0; i < 60; ++i)
        titles.push_back("Row " + std::to_string(i));
    OpenWith(titles);
    ASSERT_EQ(list->TopRow(), 0);
    dlg.m_testList.EnsureVisible(50);
    Pump();
    EXPECT_LE(list->TopRow(), 50);
    EXPECT_GT(list->TopRow() + list->GetCountPerPage(), 50);
    dlg.m_testList.EnsureVisible(0);
    Pump();
    EXPECT_EQ(list->TopRow(), 0);
}

TEST_F(ResultsTest, TestAllOverAMixedCatalogueFillsTheResultColumnAndCountsTheOutcomes) {
    sqtest::ThreadedServer server(ShopPages);
    const std::string offline = "http://127.0.0.1:" + std::to_string(sqtest::ClosedPort()) + "/";
    struct Row {
        std::string title, url, pos1, pos2, neg1, result;
        int icon;
    };
    const std::vector<Row> rows = {
        {"Shop", server.Url("/"), "basket", "", "Error", "OK", 0},
        {"Prices", server.Url("/prices"), "Prices", "", "Error", "Error String Found:Error", 1},
        {"Contact", server.Url("/contact"), "Phone", "Mail", "", "Bad - Test String text Not Found",
         1},
        {"Offers", offline, "EUR", "", "", "404", 2},
        {"Hours", server.Url("/hours"), "Open", "", "", "OK", 0},
    };
    std::string file = "CREATOR=SITEQUILL 1.0\r\n";
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        file += "TITLE=" + r->title + "\r\nURL=" + r->url + "\r\nPOS1=" + r->pos1 +
                "\r\nPOS2=" + r->pos2 + "\r\nNEG1=" + r->neg1 + "\r\nNEG2=\r\nDESC=\r\n\r\n";
    sqtest::WriteBytes("sq.dat", file);
    Open();
    list = window->List();
    const std::string caption = window->GetTitle().utf8_string();

    // Test One: its row's outcome is in the list by the time its prompt asks.
    ClickRow(0);
    std::string cellAtPrompt;
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ONE),
                  ExpectPrompt([&] { cellAtPrompt = Shown(0, 1); }));
    EXPECT_EQ(cellAtPrompt, "OK");
    EXPECT_EQ(window->GetTitle().utf8_string(),
              caption + " - Done: 1 OK, 0 not OK, 0 not downloaded");

    std::vector<std::string> cellsAtPrompt;
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL), ExpectPrompt([&] {
                      for (int r = 0; r < list->RowCount(); ++r)
                          cellsAtPrompt.push_back(Shown(r, 1));
                  }));
    EXPECT_EQ(Text(res::IDC_STATUS), "Done.");
    EXPECT_EQ(window->GetTitle().utf8_string(),
              caption + " - Done: 2 OK, 2 not OK, 1 not downloaded");
    const std::string log = sqtest::ReadBytes("tester.log");
    ASSERT_EQ(cellsAtPrompt.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i);
        EXPECT_EQ(cellsAtPrompt[i], rows[i].result) << rows[i].title;
        EXPECT_EQ(Shown(r, 1), rows[i].result) << rows[i].title;
        EXPECT_EQ(Icon(r), rows[i].icon) << rows[i].title;
        // The very text the log has for that row (each line begins with its line break).
        const std::string line = rows[i].url + " " + rows[i].result;
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << rows[i].title << "\n" << log;
        EXPECT_TRUE(at + line.size() == log.size() || log[at + line.size()] == '\r')
            << rows[i].title;
    }

    // The reasons of the page that could not be downloaded, with the keyboard alone.
    WxDialog::SetPopupForTesting([](wxWindow&, wxMenu& menu) { return menu.FindItem("Why?"); });
    Focus(res::IDC_TEST_LIST);
    Key(WXK_HOME);
    for (int i = 0; i < 3; ++i)
        Key(WXK_DOWN);
    ASSERT_EQ(list->SelectionMark(), 3);
    EXPECT_EQ(Text(res::IDC_TITLE), "Offers");
    std::string whyCaption, why;
    wxTEST_DIALOG(Key(WXK_MENU), ExpectReasons(&whyCaption, &why));
    EXPECT_EQ(whyCaption, "Offers");
    EXPECT_EQ(why.rfind("404\n\nnot downloaded: ", 0), 0u) << why;
    EXPECT_EQ(why, "404\n\n" + list->Result(3).reasons);
}
