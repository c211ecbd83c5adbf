// The main window's keys: where each key goes for each focus and state, and the keys that end the
// window.
#include "tests/gui/GuiHarness.h"

#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "platform/wx/WxKeys.h"
#include "platform/wx/WxListCtrl.h"
#include "res/Strings.h"

using namespace sqgui;

namespace {
// Checks two things: that Enter in a box and Escape end the window and save its list, asking first
// when the boxes hold a test that no row has, and that RouteKey sends each key, modifier, focus
// and busy state to its route. kTypedQuestion is that question.
const char* const kTypedQuestion = "The test in the boxes is not in the list.\nQuit without it?";
}  // namespace

struct EndingKey {
    const char* name;
    int key;
    int result;
    const char* titleTaken;  ///< what the exchange left in the title member
};

// gtest prints a parameter through this, so failures show the case's name.
void PrintTo(const EndingKey& c, std::ostream* os) {
    *os << c.name;
}

class EndingKeyTest : public WindowTest, public ::testing::WithParamInterface<EndingKey> {};

TEST_P(EndingKeyTest, EndsTheWindowAndSavesTheList) {
    const EndingKey& c = GetParam();
    Open();
    // "Saved" is added as a row; "typed" is then left in the title box without being added.
    TypeInto(res::IDC_TITLE, "Saved");
    ClickControl(res::IDC_ADD);
    TypeInto(res::IDC_TITLE, "typed");
    // A typed test that no row holds is dropped only after a question.
    wxTEST_DIALOG(Key(c.key), ExpectBox(kTypedQuestion, "Sitequill", wxID_YES, true));
    ASSERT_TRUE(window->Ended());
    EXPECT_EQ(window->Result(), c.result);
    // Enter takes the boxes into the title member; Escape leaves what the last exchange took.
    EXPECT_EQ(dlg.m_fields.title, c.titleTaken);
    FinishWindow();
    // Either way only the added row is saved.
    EXPECT_EQ(catalogue::ParseCatalogue(sqtest::ReadBytes("sq.dat")),
              std::vector<TestEntry>{TestEntry{"Saved"}});
}

INSTANTIATE_TEST_SUITE_P(Keys, EndingKeyTest,
                         ::testing::Values(
                             // Enter in a box is OK: the boxes are taken.
                             EndingKey{"EnterInTheTitleBox", WXK_RETURN, platform::IDOK, "typed"},
                             // Escape is Cancel: the members keep what the last exchange took.
                             EndingKey{"Escape", WXK_ESCAPE, platform::IDCANCEL, "Saved"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, EveryKeyGoesWhereItsRouteSays) {
    using platform::wx::KeyRoute;
    Open();
    // Indexes the focus array below.
    enum Focus { List, Button, Box };
    const wxWindow* focus[] = {window->List(), window->Control(res::IDC_ADD),
                               window->Control(res::IDC_TITLE)};
    struct Case {
        const char* name;
        int key;
        int modifiers;
        Focus on;
        bool busy;
        // Whether focus is on the control that stops a run, as with Space on Stop.
        bool focusStopsRun;
        KeyRoute route;
    };
    const Case cases[] = {
        {"Escape", WXK_ESCAPE, wxMOD_NONE, Box, false, false, KeyRoute::Cancel},
        {"EscapeInARun", WXK_ESCAPE, wxMOD_NONE, Box, true, false, KeyRoute::Cancel},
        {"ShiftEscape", WXK_ESCAPE, wxMOD_SHIFT, Box, false, false, KeyRoute::Control},
        {"F1", WXK_F1, wxMOD_NONE, List, false, false, KeyRoute::Help},
        {"F1WhileBusy", WXK_F1, wxMOD_NONE, List, true, false, KeyRoute::Dropped},
        {"MenuKey", WXK_MENU, wxMOD_NONE, Button, false, false, KeyRoute::ContextMenu},
        {"ShiftF10", WXK_F10, wxMOD_SHIFT, Box, false, false, KeyRoute::ContextMenu},
        {"F10", WXK_F10, wxMOD_NONE, Box, false, false, KeyRoute::Control},
        {"EnterOnTheList", WXK_RETURN, wxMOD_NONE, List, false, false, KeyRoute::Ok},
        {"KeypadEnterOnTheList", WXK_NUMPAD_ENTER, wxMOD_NONE, List, false, false, KeyRoute::Ok},
        {"CtrlEnterOnTheList", WXK_RETURN, wxMOD_CONTROL, List, false, false, KeyRoute::Control},
        {"EnterOnAButton", WXK_RETURN, wxMOD_NONE, Button, false, false, KeyRoute::Control},
        {"EnterInABox", WXK_RETURN, wxMOD_NONE, Box, false, false, KeyRoute::Control},
        {"SpaceOnStop", WXK_SPACE, wxMOD_NONE, Button, true, true, KeyRoute::Control},
        {"SpaceElsewhereInARun", WXK_SPACE, wxMOD_NONE, Box, true, false, KeyRoute::Dropped},
    };
    // Calls RouteKey directly, without sending key events, and names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(platform::wx::RouteKey(c.key, c.modifiers, focus[c.on], c.busy, c.focusStopsRun),
                  c.route)
            << c.name;
}
