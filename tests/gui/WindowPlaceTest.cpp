// The main window's size, place and column widths, kept from one start of the program to the
// next in the user's settings folder.
#include "tests/gui/GuiHarness.h"

#include <wx/display.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/WindowPlace.h"
#include "platform/wx/WxListCtrl.h"
#include "res/Resource.h"

using namespace sqgui;

namespace {

/// Runs the program's start-up in the test's folder; while its window runs, `whileOpen` is
/// called once and then the window is closed with its close box.
class WindowPlaceTest : public WindowTest {
protected:
    // The hook and the call it defers are lambdas that capture nothing, so they reach this test
    // and `whileOpen` only through the two statics, which must be set before the hook is
    // installed. Only one run can be under way at a time, because each call overwrites both
    // statics.
    void RunProgram(std::function<void()> whileOpen) {
        s_current = this;
        s_whileOpen = std::move(whileOpen);
        CSitequillApp::SetMainWindowHookForTesting([](CSitequillDlg&, platform::wx::WxDialog& w) {
            s_current->window = &w;
            // CallAfter holds the body back until the program's window is running its event loop,
            // so GetRect, the user's changes and the close all act on a window that is really
            // shown.
            w.CallAfter([] {
                WindowPlaceTest& t = *s_current;
                // The window is raised and the events are pumped before `whileOpen` runs, so that
                // its size and place have settled when they are read.
                t.window->Raise();
                Pump(20);
                s_whileOpen();
                // Closing through the close box makes the program keep the place as a user's close
                // would, and lets RunProgramUntilClosed return.
                t.window->Close();
            });
        });
        RunProgramUntilClosed();
    }

    static WindowPlaceTest* s_current;
    static std::function<void()> s_whileOpen;
};
WindowPlaceTest* WindowPlaceTest::s_current = nullptr;
std::function<void()> WindowPlaceTest::s_whileOpen;

}  // namespace

TEST_F(WindowPlaceTest, TheWindowOpensAsItWasClosedWithItsColumnsAsWide) {
    sqtest::WriteBytes("sq.dat",
                       "CREATOR=SITEQUILL 1.0\r\nTITLE=Shop\r\nURL=http://127.0.0.1:9/\r\n"
                       "TITLE=Prices\r\nURL=http://127.0.0.1:9/prices\r\n");
    const std::string file = platform::WindowPlaceFile();
    ASSERT_FALSE(file.empty());
    // The test needs a folder with no kept place, so that the first run shows the default size and
    // place.
    ASSERT_FALSE(std::filesystem::exists(file));
    // The template's size, in the middle of the screen, the first time.
    wxRect first;
    wxSize templateSize;
    int titleBoxWidth = 0;
    RunProgram([&] {
        first = window->GetRect();
        templateSize = window->GetMinSize();
        // The title box's width is kept here to compare with the same box once the window has been
        // grown.
        titleBoxWidth = window->Control(res::IDC_TITLE)->GetSize().x;
        // The user moves and grows the window, and widens two columns by their edges.
        window->SetSize(40, 50, 900, 640);
        Pump(10);
        platform::wx::WxListCtrl* list = window->List();
        list->GetColumn(0)->SetWidth(231);
        // The second shown column is reached through the index ShownColumn(1) gives, and the
        // second run reads ShownWidths at that same index.
        list->GetColumn(static_cast<unsigned>(list->ShownColumn(1)))->SetWidth(287);
        Pump(10);
    });
    EXPECT_EQ(first.GetSize(), templateSize);
    const wxRect screen = wxDisplay(0u).GetClientArea();
    // The window must be centred across the screen to within 2 pixels; the halving of odd widths
    // can put either centre a pixel off.
    EXPECT_LE(std::abs((first.x + first.width / 2) - (screen.x + screen.width / 2)), 2);
    // The file exists only after the window has closed, because the place is written then.
    ASSERT_TRUE(std::filesystem::exists(file)) << "kept when the window closed";

    wxRect second;
    std::vector<int> widths;
    int grownBoxWidth = 0;
    int url = 0;
    RunProgram([&] {
        second = window->GetRect();
        widths = window->List()->ShownWidths();
        url = window->List()->ShownColumn(1);
        grownBoxWidth = window->Control(res::IDC_TITLE)->GetSize().x;
    });
    EXPECT_EQ(second, wxRect(40, 50, 900, 640));
    // This check must pass before `widths` is read at the URL column's index.
    ASSERT_GT(widths.size(), static_cast<std::size_t>(url));
    EXPECT_EQ(widths[0], 231);
    EXPECT_EQ(widths[static_cast<std::size_t>(url)], 287) << "the URL column, after the results";
    // The first window had the template's least size, and it was grown to 900 by 640, so the title
    // box must have widened with it.
    EXPECT_GT(grownBoxWidth, titleBoxWidth) << "the edit boxes grow with the window";
}

TEST_F(WindowPlaceTest, AKeptPlaceIsFittedToTheScreenAndAMalformedOneIgnored) {
    const std::string file = platform::WindowPlaceFile();
    const wxRect screen = wxDisplay(0u).GetClientArea();
    struct Case {
        const char* what;
        std::string bytes;
        wxRect expected;  ///< empty: the window opens as the first time
    };
    // In the first case, a width of twice the screen and a height 50 over it are cut to the
    // screen, and x=-500, y=-300 are moved onto it, so the window fills exactly the client area.
    // In the second case, the 700 by 500 window keeps its size but is moved back until its right
    // and bottom edges meet the screen's: with a client area 1280 wide starting at 0, x = 1279 + 1
    // - 700 = 580.
    const Case cases[] = {
        {"larger than the screen, above and left of it",
         "x=-500\ny=-300\nwidth=" + std::to_string(screen.width * 2) +
             "\nheight=" + std::to_string(screen.height + 50) + "\ncolumns=100,60\n",
         screen},
        {"beyond the screen's right and bottom edges", "x=5000\ny=4000\nwidth=700\nheight=500\n",
         wxRect(screen.GetRight() + 1 - 700, screen.GetBottom() + 1 - 500, 700, 500)},
        {"a width that is not a number", "x=10\ny=10\nwidth=wide\nheight=500\n", {}},
        {"no height", "x=10\ny=10\nwidth=700\n", {}},
        {"a column width of nothing", "x=10\ny=10\nwidth=700\nheight=500\ncolumns=100,,80\n", {}},
        {"not key=value at all", std::string("\x89PNG\r\n\x1a\n", 8), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder the place file lives in may not exist yet in a fresh test folder.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        sqtest::WriteBytes(file, c.bytes);
        wxRect opened;
        wxSize least;
        RunProgram([&] {
            opened = window->GetRect();
            least = window->GetMinSize();
        });
        // An empty expected rectangle means the file must have been ignored, so the window opens
        // at its least size, centred on both axes.
        if (!c.expected.IsEmpty()) {
            EXPECT_EQ(opened, c.expected);
        } else {
            EXPECT_EQ(opened.GetSize(), least);
            EXPECT_LE(std::abs((opened.x + opened.width / 2) - (screen.x + screen.width / 2)), 2);
            EXPECT_LE(std::abs((opened.y + opened.height / 2) - (screen.y + screen.height / 2)), 2);
        }
    }
}
