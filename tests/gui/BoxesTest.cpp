// The boxes and pages the main window opens: the About box, Help, the viewer for the report and the
// help page, and the box of a failed start-up.
#include "tests/gui/GuiHarness.h"

#include <wx/menu.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/wx/WxShell.h"
#include "res/HelpPage.h"
#include "res/Strings.h"

using namespace sqgui;
using platform::wx::WxDialog;

// The popup hook stands in for the context menu. It records the last item's label and returns that
// item's id as if it were picked, so the About command runs. The search for the box is queued with
// CallAfter because the box only opens after the hook returns. It then runs while the box's modal
// loop turns.
TEST_F(WindowTest, AboutBoxOpensFromTheContextMenuAndClosesWithOk) {
    Open();
    TypeInto(res::IDC_TITLE, "kept");
    std::string label;
    bool sawAbout = false;
    WxDialog::SetPopupForTesting([&](wxWindow&, wxMenu& menu) {
        const wxMenuItem* last = menu.FindItemByPosition(menu.GetMenuItemCount() - 1);
        label = last->GetItemLabel().utf8_string();
        // The About box runs for real; once it is up, its OK button is clicked with the mouse.
        wxTheApp->CallAfter([&] {
            // Each round is Pump(1): two yields around a 10 ms sleep. So the box gets about a
            // second to appear, and sawAbout ends the search at once.
            for (int i = 0; i < 100 && !sawAbout; ++i) {
                Pump(1);
                for (wxWindow* top : wxTopLevelWindows) {
                    auto* about = dynamic_cast<WxDialog*>(top);
                    if (about && about->IsModal() && top->GetLabel() == "About Sitequill") {
                        sawAbout = true;
                        EXPECT_EQ(about->Control(res::IDC_ABOUT_OK)->GetLabel(), "OK");
                        ExpectLabelsWhole(about);
                        ClickWindow(about->Control(res::IDC_ABOUT_OK));
                        // The OK click has already been checked to end the box; EndModal here only
                        // keeps a missed click from hanging the run.
                        if (!about->Ended())  // never leave the test waiting on the box
                            about->EndModal(wxID_CANCEL);
                        break;
                    }
                }
            }
        });
        return last->GetId();
    });
    // The menu key, pressed with focus on Quit, opens the context menu from the keyboard; Pump
    // lets the About box run and close inside it.
    Focus(res::IDC_QUIT);
    Key(WXK_MENU);
    Pump();
    EXPECT_EQ(label, "&About Sitequill...");
    EXPECT_TRUE(sawAbout);
    // Closing the About box must leave the main window open and the typed title untouched.
    EXPECT_FALSE(window->Ended());
    EXPECT_EQ(Text(res::IDC_TITLE), "kept");
}

TEST_F(WindowTest, HelpButtonAndF1ReachTheOpenRequest) {
    Open();
    TypeInto(res::IDC_TITLE, "stays");
    ClickControl(res::IDC_HELP_BUTTON);
    ASSERT_EQ(opened.size(), 1u);
    if (res::SiteName().empty()) {
        // No web site: the page that ships with the program, as F1 opens it.
        EXPECT_EQ(opened[0].first, res::HelpPagePath());
        EXPECT_EQ(opened[0].second, platform::SW_SHOWNORMAL);
    } else {
        EXPECT_EQ(opened[0].first, "http://" + res::SiteName() + "/help.htm");
        EXPECT_EQ(opened[0].second, platform::SW_HIDE);
    }
    EXPECT_EQ(Text(res::IDC_TITLE), "stays");
    Key(WXK_F1);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].first, res::HelpPagePath());
    EXPECT_TRUE(std::filesystem::exists(opened[1].first));
}

/// A box that must say the document could not be opened, naming it.
class ExpectOpenFailure : public wxExpectModalBase<wxMessageDialog, ExpectOpenFailure> {
public:
    ExpectOpenFailure(std::string text, bool* seen) : m_text(std::move(text)), m_seen(seen) {}

protected:
    // Setting the flag lets the pumping loop in the test stop as soon as the box has been handled.
    int OnInvoked(wxMessageDialog* box) const override {
        EXPECT_EQ(box->GetMessage().utf8_string(), m_text);
        EXPECT_EQ(box->GetCaption().utf8_string(), "Sitequill");
        *m_seen = true;
        return wxID_OK;
    }

private:
    std::string m_text;
    bool* m_seen;
};

struct ViewerCase {
    const char* name;
    const char* xdgOpen;  ///< the script put on PATH as xdg-open; nullptr: none there
    bool report;          ///< the report (else the help page)
};

// Google Test uses this to print a parameter in its messages; only the case name is shown.
void PrintTo(const ViewerCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewerTest : public WindowTest, public ::testing::WithParamInterface<ViewerCase> {};

// PATH is narrowed to the scratch bin folder, so the only viewer that can be found is the case's
// script, or none at all. Report.htm is asked for while report.htm is written. For the report, the
// box must still name the absolute path of report.htm; the help page is named by its own path.
TEST_P(ViewerTest, SaysSoAndNamesTheFileWhenNothingCanShowIt) {
    const ViewerCase& c = GetParam();
    std::filesystem::create_directory("bin");
    if (c.xdgOpen) {
        std::ofstream("bin/xdg-open") << c.xdgOpen;
        std::filesystem::permissions("bin/xdg-open", std::filesystem::perms::owner_all);
    }
    sqtest::WriteBytes("report.htm", "<p>report</p>");
    const std::string target = c.report ? "Report.htm" : res::HelpPagePath();
    const std::string named =
        c.report ? (std::filesystem::current_path() / "report.htm").string() : target;
    wxString savedPath;
    wxGetEnv("PATH", &savedPath);
    wxSetEnv("PATH", (std::filesystem::current_path() / "bin").string());
    bool seen = false;
    // The box may come only after LaunchDefault returns, once the viewer has failed. So up to 300
    // rounds, about three seconds, are pumped while watching for it.
    wxTEST_DIALOG(
        {
            platform::wx::LaunchDefault(target);
            for (int i = 0; i < 300 && !seen; ++i)
                Pump(1);
        },
        ExpectOpenFailure(
            "Sitequill could not open\n" + named + "\nNo program to show it could be started.",
            &seen));
    // PATH is put back before the checks, so a failure does not leave later tests without their
    // programs.
    wxSetEnv("PATH", savedPath);
    EXPECT_TRUE(seen);
}

// The three cases are: no xdg-open on PATH, an xdg-open that exits with status 3 for the report,
// and the same for the help page. The case name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerTest,
    ::testing::Values(ViewerCase{"NoXdgOpenReport", nullptr, true},
                      ViewerCase{"NoViewerReport", "#!/bin/sh\nexit 3\n", true},
                      ViewerCase{"NoViewerHelpPage", "#!/bin/sh\nexit 3\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The script writes its first argument to bin/opened. The test waits for that file and then pumps
// 20 more rounds, so that handling of the script's exit also falls inside the strict hook.
TEST_F(WindowTest, AViewerThatOpensTheFileBringsNoBox) {
    std::filesystem::create_directory("bin");
    const std::string opened = (std::filesystem::current_path() / "bin/opened").string();
    std::ofstream("bin/xdg-open") << "#!/bin/sh\necho \"$1\" > '" + opened + "'\n";
    std::filesystem::permissions("bin/xdg-open", std::filesystem::perms::owner_all);
    sqtest::WriteBytes("report.htm", "<p>report</p>");
    wxString savedPath;
    wxGetEnv("PATH", &savedPath);
    wxSetEnv("PATH", (std::filesystem::current_path() / "bin").string());
    {
        StrictHook noBox;  // any box at all fails the run
        platform::wx::LaunchDefault("Report.htm");
        for (int i = 0; i < 300 && !std::filesystem::exists("bin/opened"); ++i)
            Pump(1);
        Pump(20);  // time for xdg-open's end to arrive
        noBox.CheckUnmetExpectations();
    }
    wxSetEnv("PATH", savedPath);
    // The viewer must have been handed the absolute path of report.htm, followed by the newline
    // from echo.
    EXPECT_EQ(sqtest::ReadBytes("bin/opened"),
              (std::filesystem::current_path() / "report.htm").string() + "\n");
}

TEST(AppTest, FailedInternetStartUpShowsString103AndTouchesNoFile) {
    sqtest::ScratchDir dir;
    // With the start-up hook failing, InitInstance shows the sockets box with a warning icon and
    // returns false. It stops before the catalogue is created. The hook is cleared afterwards so
    // later tests use the real start-up.
    CSitequillApp::SetInternetStartupForTesting([] { return false; });
    wxTEST_DIALOG(EXPECT_FALSE(wxGetApp().InitInstance()),
                  ExpectBox("Windows sockets initialization failed.", "Sitequill", wxID_OK, true));
    CSitequillApp::SetInternetStartupForTesting(nullptr);
    EXPECT_FALSE(std::filesystem::exists("sq.dat"));
}
