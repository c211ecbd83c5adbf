// The main window's layout and names: the caption and product line name the program, and every
// label and status text is shown whole.
#include "tests/gui/GuiHarness.h"

#include <wx/textctrl.h>

#include <string>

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
