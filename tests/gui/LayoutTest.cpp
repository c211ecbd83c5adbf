// The main window's layout and names: the caption and product line name the program, and every
// label and status text is shown whole.
#include "tests/gui/GuiHarness.h"

#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxResultCells.h"
#include "res/Strings.h"
#include "res/Templates.h"

using namespace sqgui;

TEST_F(WindowTest, CaptionProductLineAndQuestionBoxesNameTheProgram) {
    Open();
    const std::string site = res::SiteName();
    EXPECT_EQ(window->GetTitle().utf8_string(),
              site.empty() ? "Sitequill" : "Sitequill from " + site);
    const std::string line = window->Control(res::IDC_PRODUCT_LINE)->GetLabel().utf8_string();
    EXPECT_EQ(line.rfind((site.empty() ? "Sitequill" : site) + " - v1.02 - Website Tester - ", 0),
              0u)
        << line;
    ExpectLabelsWhole(window);

    TypeInto(res::IDC_TITLE, "Home");
    TypeInto(res::IDC_URL, "http://127.0.0.1/");
    ClickControl(res::IDC_ADD);
    wxTEST_DIALOG(
        ClickControl(res::IDC_ADD),
        ExpectBox("This entry is already in the list.\nDo you really want to add this item?",
                  "Sitequill", wxID_NO, true));
    EXPECT_EQ(Titles().size(), 1u);
}

TEST_F(WindowTest, TheStatusBoxShowsEveryStatusTextWhole) {
    Open();
    auto* status = dynamic_cast<wxTextCtrl*>(window->Control(res::IDC_STATUS));
    ASSERT_NE(status, nullptr);
    for (const char* text : {"Checking...", "Downloading...", "Searching Page...", "Stopped."}) {
        const int textWidth = status->GetTextExtent(text).x;
        // GTK keeps a few pixels of padding inside an entry on each side.
        EXPECT_LT(textWidth + 12, status->GetClientSize().x) << text;
    }
}

// The window opens at its template's size and grows: the list takes most of the room (wider
// columns, more rows), the column of controls right of it the rest (its edit boxes wider, no two
// controls on each other), the product line keeps its distance from the bottom. It never gets
// smaller than the template.
TEST_F(WindowTest, TheWindowGrowsAndTheListTakesTheRoom) {
    std::string file = "CREATOR=SITEQUILL 1.0\r\n";
    const std::string longUrl = "http://127.0.0.1/" + std::string(300, 'u');
    for (int i = 0; i < 60; ++i)
        file += "TITLE=Row " + std::to_string(i) + "\r\nURL=" + longUrl + "\r\n";
    sqtest::WriteBytes("sq.dat", file);
    Open();
    EXPECT_TRUE(window->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(window->HasFlag(wxMAXIMIZE_BOX));
    const wxSize opened = window->GetClientSize();
    EXPECT_EQ(opened, window->ConvertDialogToPixels(wxSize(320, 200)));

    platform::wx::WxListCtrl* list = window->List();
    const auto bottomGap = [&](int id) {
        return window->GetClientSize().y - window->Control(id)->GetRect().GetBottom();
    };
    const wxSize listBefore = list->GetSize();
    const int rowsBefore = list->GetCountPerPage();
    const int urlBefore = list->GetColumnWidth(list->ShownColumn(1));
    const int titleBefore = window->Control(res::IDC_TITLE)->GetSize().x;
    // The controls right of the list, and which of them stand apart.
    std::vector<wxWindow*> column;
    for (wxWindow* child : window->GetChildren())
        if (child->IsShown() && child->GetRect().GetLeft() >= list->GetRect().GetRight())
            column.push_back(child);
    const auto apart = [&] {
        std::vector<bool> pairs;
        for (wxWindow* a : column)
            for (wxWindow* b : column)
                pairs.push_back(!a->GetRect().Intersects(b->GetRect()));
        return pairs;
    };
    const std::vector<bool> apartBefore = apart();
    const int productGap = bottomGap(res::IDC_PRODUCT_LINE);

    window->SetSize(1000, 700);
    Pump(20);
    const wxSize grown = window->GetClientSize();
    ASSERT_GT(grown.x, opened.x);
    ASSERT_GT(grown.y, opened.y);
    const wxSize extra = grown - opened;
    EXPECT_EQ(list->GetSize().y, listBefore.y + extra.y);
    EXPECT_NEAR(list->GetSize().x, listBefore.x + extra.x * platform::wx::kListShare, 1);
    EXPECT_GT(list->GetCountPerPage(), rowsBefore) << "more rows show";
    EXPECT_GT(list->GetColumnWidth(list->ShownColumn(1)), urlBefore) << "a cut column widens";
    EXPECT_GT(window->Control(res::IDC_TITLE)->GetSize().x, titleBefore + extra.x / 8)
        << "the edit boxes grow too";
    EXPECT_EQ(apart(), apartBefore) << "no control on another";
    EXPECT_NEAR(window->Control(res::IDC_FIND)->GetRect().GetRight(), list->GetRect().GetRight(), 2)
        << "the find box as wide as the list it searches";
    for (wxWindow* control : column) {
        EXPECT_GT(control->GetRect().GetLeft(), list->GetRect().GetRight());
        EXPECT_LE(control->GetRect().GetRight(), grown.x);
    }
    EXPECT_EQ(bottomGap(res::IDC_PRODUCT_LINE), productGap);
    ExpectLabelsWhole(window);

    window->SetSize(100, 100);
    Pump(20);
    EXPECT_EQ(window->GetClientSize(), opened) << "never smaller than the template";
}

TEST(TooltipTest, AWordLongerThanALineIsBrokenAndNothingElseChanges) {
    const wxString url = "http://127.0.0.1/" + wxString(200, 'x');
    const wxString broken = platform::wx::BreakLongWords("OK\n" + url + " end");
    wxString joined = broken;
    joined.Replace("\n", "");
    EXPECT_EQ(joined, "OK" + url + " end");
    for (const wxString& line : wxSplit(broken, '\n'))
        EXPECT_LE(line.length(), 70u) << line;
    const wxString prose = "Words of a reason, each short, however long the line they make up is";
    EXPECT_EQ(platform::wx::BreakLongWords(prose + prose), prose + prose);
}
