// The window as a screen reader and a keyboard user meet it: every control named (an edit box by
// its own label), Tab through the controls in reading order, past the boxes that only show.
#include "tests/gui/GuiHarness.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wx/WxListCtrl.h"

using namespace sqgui;

namespace {

/// "role<TAB>name" of every object a screen reader sees in the window, outermost first.
std::vector<std::string> AccessibleTree(const std::filesystem::path& folder) {
    const std::string command = std::string("/usr/bin/python3 '") + SITEQUILL_ACCESSIBLE_TREE +
                                "' '" + SITEQUILL_PROGRAM + "' '" + folder.string() + "'";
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

    // The list as a screen reader walks it: its headings, then one row per test, newest first,
    // each cell by its text (empty Result, Time and Status: no run yet).
    std::vector<std::string> headings, rows;
    for (const std::string& line : tree) {
        if (line.rfind("table column header\t", 0) == 0)
            headings.push_back(line.substr(20));
        if (line.rfind("row\t", 0) == 0)
            rows.push_back(line.substr(4));
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Title", "Result", "Time", "Status", "URL",
                                                  "POS1", "POS2", "NEG1", "NEG2", "Description"}));
    EXPECT_EQ(rows, (std::vector<std::string>{"Beta\t\t\t\thttp://127.0.0.1/b\t\t\t\t\tsecond",
                                              "Alpha\t\t\t\thttp://127.0.0.1/a\tp1\t\t\t\t"}));
}

TEST_F(WindowTest, TabFollowsTheLayoutAndPassesTheBoxesThatOnlyShow) {
    Open();
    std::vector<int> order;
    for (wxWindow* child : window->GetChildren())
        if (child->IsShown() && child->AcceptsFocusFromKeyboard())
            order.push_back(child == window->List() ? res::IDC_TEST_LIST : child->GetId());
    EXPECT_EQ(order,
              (std::vector<int>{res::IDC_TEST_LIST, res::IDC_HELP_BUTTON, res::IDC_QUIT,
                                res::IDC_TITLE, res::IDC_URL, res::IDC_POS1, res::IDC_POS2,
                                res::IDC_NEG1, res::IDC_NEG2, res::IDC_DESCRIPTION, res::IDC_ADD,
                                res::IDC_UPDATE, res::IDC_REMOVE, res::IDC_TEST_ONE,
                                res::IDC_TEST_ALL, res::IDC_FIND, res::IDC_TEST_FAILED}));

    // By the keyboard itself: from Test All to the find box, never stopping on the read-only
    // boxes, then round to the list (Test Failed is disabled while nothing failed); Shift+Tab
    // from the list comes back to the find box.
    Focus(res::IDC_TEST_ALL);
    Key(WXK_TAB);
    EXPECT_EQ(wxWindow::FindFocus(), window->Control(res::IDC_FIND));
    Key(WXK_TAB);
    const wxWindow* focus = wxWindow::FindFocus();
    EXPECT_TRUE(focus == window->List() || (focus && focus->GetParent() == window->List()));
    Key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_EQ(wxWindow::FindFocus(), window->Control(res::IDC_FIND));
}
