// The real main window under Xvfb: start-up, editing with keyboard and mouse, the runs, the About
// box, Help, and every way of closing, driven with simulated input.
#include "tests/gui/GuiHarness.h"

#include <httplib.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/ThreadedServer.h"

#include "catalogue/CatalogueFormat.h"
#include "platform/wx/WxKeys.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxShell.h"
#include "platform/wx/WxText.h"
#include "res/HelpPage.h"
#include "res/Strings.h"
#include "res/Templates.h"

using namespace sqgui;
using platform::wx::WxDialog;

namespace {

// Three entries, each with its fields ended by CRLF and separated by blank lines. The first test
// expects them listed Gamma, Beta, Alpha, so the file holds the oldest first. The
// unreadable-catalogue test compares the file with these bytes exactly.
const std::string kThreeEntries =
    "CREATOR=SITEQUILL 1.0\r\n"
    "TITLE=Alpha\r\nURL=http://127.0.0.1/a\r\nPOS1=a1\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=first\r\n"
    "\r\n"
    "TITLE=Beta\r\nURL=http://127.0.0.1/b\r\nPOS1=\r\nPOS2=b2\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n"
    "\r\n"
    "TITLE=Gamma\r\nURL=http://127.0.0.1/"
    "c\r\nPOS1=\r\nPOS2=\r\nNEG1=c1\r\nNEG2=c2\r\nDESC=last\r\n";

/// Every static text of a window shows its whole label, nothing cut off.
void ExpectLabelsWhole(wxWindow* window) {
    // Only the window's direct children are checked; static texts nested inside other children are
    // not reached.
    for (wxWindow* child : window->GetChildren()) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        if (!text)
            continue;
        // GetLabelText gives the label without its mnemonic marks. The label's extent in the
        // control's own font must fit within the control's width.
        const wxString label = text->GetLabelText();
        EXPECT_LE(text->GetTextExtent(label).GetWidth(), text->GetSize().GetWidth())
            << label.utf8_string();
    }
}

}  // namespace

TEST_F(WindowTest, StartUpShowsTheCatalogueNewestFirstWithFocusOnQuit) {
    sqtest::WriteBytes("sq.dat", kThreeEntries);
    Open();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    EXPECT_EQ(Text(res::IDC_TEST_COUNT), "3");
    for (const TestField& field : kTestFields)
        EXPECT_EQ(Text(field.controlId), "") << field.heading;
    EXPECT_EQ(Text(res::IDC_STATUS), "");
    // The program must give the keyboard focus to Quit at start-up.
    EXPECT_EQ(wxWindow::FindFocus(), window->Control(res::IDC_QUIT));
}

TEST_F(WindowTest, MissingCatalogueGivesZeroAndAnEmptyFile) {
    Open();
    EXPECT_EQ(Text(res::IDC_TEST_COUNT), "0");
    EXPECT_EQ(Titles().size(), 0u);
    // A missing catalogue is created when the window opens, and counts as zero entries.
    EXPECT_TRUE(std::filesystem::exists("sq.dat"));
}

TEST_F(WindowTest, AnUnreadableCatalogueIsReportedAsTheWindowOpensAndKept) {
    sqtest::WriteBytes("sq.dat", kThreeEntries);
    // The folder and the file are handed to the user before privilege is given up, so that they
    // belong to the user the window runs as.
    sqtest::WithoutPrivilege::GiveToUser(".");
    sqtest::WithoutPrivilege::GiveToUser("sq.dat");
    {
        sqtest::WithoutPrivilege user;
        // With only write permission left, opening the catalogue for reading fails.
        std::filesystem::permissions("sq.dat", std::filesystem::perms::owner_write);
        wxTEST_DIALOG(Open(), ExpectBox("The catalogue sq.dat cannot be read.\nThe list starts "
                                        "empty, and sq.dat will be left as it is.",
                                        "Error Reading File", wxID_OK));
        EXPECT_EQ(Titles().size(), 0u);
        EXPECT_EQ(Text(res::IDC_TEST_COUNT), "0");
        // An entry is added and the window is ended with Escape, so that there is something that
        // could be saved over the unreadable file.
        TypeInto(res::IDC_TITLE, "New");
        ClickControl(res::IDC_ADD);
        Key(WXK_ESCAPE);
        ASSERT_TRUE(window->Ended());
        // Any box shown while the window finishes fails the test; no second message may follow the
        // first.
        StrictHook noBox;  // the window closes without a second message
        FinishWindow();
        noBox.CheckUnmetExpectations();
        // Read permission is given back so that the file's bytes can be checked after the block.
        std::filesystem::permissions(
            "sq.dat", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // The catalogue must be byte for byte what it was: the entry added in the session was not
    // written over it.
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), kThreeEntries);
}

TEST_F(WindowTest, TypedTestIsAddedOnTopAndBlankTitleIsRefused) {
    Open();
    TypeInto(res::IDC_TITLE, "First");
    TypeInto(res::IDC_URL, "http://127.0.0.1/1");
    ClickControl(res::IDC_ADD);
    TypeInto(res::IDC_TITLE, "Second");
    ClickControl(res::IDC_ADD);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Second", "First"}));
    // Newest first puts "First" on row 1; column 1 holds the URL typed for it.
    EXPECT_EQ(window->List()->CellText(1, 1), "http://127.0.0.1/1");
    EXPECT_EQ(Text(res::IDC_TEST_COUNT), "2");

    // Title box emptied by the keyboard: Add shows the program's own error box.
    Focus(res::IDC_TITLE);
    // The box is emptied with the keyboard (select all, then Delete) rather than by setting its
    // value, the way a user would empty it.
    static_cast<wxTextCtrl*>(window->Control(res::IDC_TITLE))->SelectAll();
    Key(WXK_DELETE);
    // wxTEST_DIALOG answers the error box that the click shows and checks its text and caption.
    wxTEST_DIALOG(ClickControl(res::IDC_ADD),
                  ExpectBox("Course Name Blank.\nNo entry added.", "Error", wxID_OK));
    EXPECT_EQ(Titles().size(), 2u);
}

TEST_F(WindowTest, MouseClickOnRowFillsTheBoxesAndUpdateRemoveActOnIt) {
    Open();
    for (const char* title : {"One", "Two", "Three"}) {
        TypeInto(res::IDC_TITLE, title);
        TypeInto(res::IDC_DESCRIPTION, std::string("about ") + title);
        ClickControl(res::IDC_ADD);
    }
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Three", "Two", "One"}));
    // A mouse click on a row copies that entry into the boxes and sets the selection mark to the
    // row.
    ClickRow(1);
    EXPECT_EQ(Text(res::IDC_TITLE), "Two");
    EXPECT_EQ(Text(res::IDC_DESCRIPTION), "about Two");
    EXPECT_EQ(window->List()->SelectionMark(), 1);

    // Keyboard moves select other rows but leave the boxes alone.
    Key(WXK_DOWN);
    EXPECT_EQ(window->List()->SelectionMark(), 2);
    EXPECT_EQ(Text(res::IDC_TITLE), "Two");

    ClickRow(0);
    TypeInto(res::IDC_TITLE, "Three bis");
    ClickControl(res::IDC_UPDATE);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Three bis", "Two", "One"}));

    ClickRow(2);
    // Row 2 is "One". After it is removed, the count drops to 2 and no row remains marked, so the
    // mark reads -1.
    ClickControl(res::IDC_REMOVE);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Three bis", "Two"}));
    EXPECT_EQ(Text(res::IDC_TEST_COUNT), "2");
    EXPECT_EQ(window->List()->SelectionMark(), -1);
}

TEST_F(WindowTest, TestAllOverTwoRowsAgainstALoopbackServer) {
    httplib::Server server;
    server.Get("/good", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>all is well</html>", "text/html");
    });
    server.Get("/bad", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>error page</html>", "text/html");
    });
    // The server binds to any free port on the loopback address, and the URLs below are built from
    // that port.
    const int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop, so it runs on its own thread while the window runs on
    // this one.
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    // Header.htm and Footer.htm are put around the report; the report is later checked to begin
    // with the header.
    sqtest::WriteBytes("Header.htm", "<h1>Run</h1>");
    sqtest::WriteBytes("Footer.htm", "<hr>");
    Open();
    TypeInto(res::IDC_TITLE, "Bad");
    TypeInto(res::IDC_URL, base + "/bad");
    TypeInto(res::IDC_NEG1, "error");
    ClickControl(res::IDC_ADD);
    TypeInto(res::IDC_TITLE, "Good");
    TypeInto(res::IDC_URL, base + "/good");
    TypeInto(res::IDC_POS1, "well");
    // NEG1 is emptied, so the "Good" entry does not carry over the word "error" typed for "Bad".
    TypeInto(res::IDC_NEG1, "");
    ClickControl(res::IDC_ADD);

    // The first run's prompt is answered No, so nothing may be handed to the viewer (`opened`
    // stays empty).
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox("Your Tests Have Been Performed.\nYour report was written to:\n"
                            "Report.htm\nWould you like to view it now?",
                            "Sitequill", wxID_NO, true));
    EXPECT_EQ(Text(res::IDC_STATUS), "Done.");
    const std::string log = sqtest::ReadBytes("tester.log");
    EXPECT_NE(log.find("OK"), std::string::npos) << log;
    EXPECT_NE(log.find("error"), std::string::npos) << log;
    // The file is read as report.htm, while the prompt names Report.htm.
    const std::string report = sqtest::ReadBytes("report.htm");
    EXPECT_EQ(report.rfind("<h1>Run</h1>", 0), 0u) << report;
    EXPECT_NE(report.find("<br>"), std::string::npos);
    EXPECT_TRUE(opened.empty());

    // Answered Yes, the prompt hands the report to the viewer.
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox("Your Tests Have Been Performed.\nYour report was written to:\n"
                            "Report.htm\nWould you like to view it now?",
                            "Sitequill", wxID_YES, true));
    ASSERT_EQ(opened.size(), 1u);
    // The request names the report in either case, which is why the comparison ignores case.
    EXPECT_TRUE(wxString(opened[0].first).IsSameAs("Report.htm", false)) << opened[0].first;
    // The server is stopped before the join; until then, listen_after_bind does not return.
    server.stop();
    serving.join();
}

TEST_F(WindowTest, TestOneWithNothingMarkedSaysSo) {
    Open();
    TypeInto(res::IDC_TITLE, "Only");
    ClickControl(res::IDC_ADD);
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ONE),
                  ExpectBox("Please Select a Test to Run from the list", "Error", wxID_OK));
    // No run starts when nothing is marked, so no log is written.
    EXPECT_FALSE(std::filesystem::exists("tester.log"));
}

TEST_F(WindowTest, AboutBoxOpensFromTheContextMenuAndClosesWithOk) {
    Open();
    TypeInto(res::IDC_TITLE, "kept");
    std::string label;
    bool sawAbout = false;
    // The popup hook takes the place of showing the menu. It records the first item's label,
    // schedules the handling of the About box, and returns the first item's id as if the user had
    // chosen it. The About box then opens after the hook returns.
    WxDialog::SetPopupForTesting([&](wxWindow&, wxMenu& menu) {
        label = menu.FindItemByPosition(0)->GetItemLabel().utf8_string();
        // The About box runs for real; once it is up, its OK button is clicked with the mouse.
        wxTheApp->CallAfter([&] {
            // The deferred call runs while the About box's modal loop runs, and it looks through
            // the top-level windows, up to 100 pumps, for the modal dialog captioned "About
            // Sitequill".
            for (int i = 0; i < 100 && !sawAbout; ++i) {
                Pump(1);
                for (wxWindow* top : wxTopLevelWindows) {
                    auto* about = dynamic_cast<WxDialog*>(top);
                    if (about && about->IsModal() && top->GetLabel() == "About Sitequill") {
                        sawAbout = true;
                        EXPECT_EQ(about->Control(res::IDC_ABOUT_OK)->GetLabel(), "OK");
                        ExpectLabelsWhole(about);
                        ClickWindow(about->Control(res::IDC_ABOUT_OK));
                        if (!about->Ended())  // never leave the test waiting on the box
                            about->EndModal(wxID_CANCEL);
                        break;
                    }
                }
            }
        });
        return menu.FindItemByPosition(0)->GetId();
    });
    Focus(res::IDC_QUIT);
    Key(WXK_MENU);
    Pump();
    // The label keeps its mnemonic ampersand, as the menu holds it.
    EXPECT_EQ(label, "&About Sitequill...");
    EXPECT_TRUE(sawAbout);
    // Closing the About box must leave the main window open, with its boxes as they were.
    EXPECT_FALSE(window->Ended());
    EXPECT_EQ(Text(res::IDC_TITLE), "kept");
}

TEST_F(WindowTest, HelpButtonAndF1ReachTheOpenRequest) {
    Open();
    TypeInto(res::IDC_TITLE, "stays");
    ClickControl(res::IDC_HELP_BUTTON);
    // Each open request is recorded in `opened` as a pair of the target and how it is shown.
    ASSERT_EQ(opened.size(), 1u);
    // What Help opens depends on SiteName. With no site it opens the help page on disk, shown
    // normally. With a site it opens that site's help page, hidden.
    if (res::SiteName().empty()) {
        // No web site: the page that ships with the program, as F1 opens it.
        EXPECT_EQ(opened[0].first, res::HelpPagePath());
        EXPECT_EQ(opened[0].second, platform::SW_SHOWNORMAL);
    } else {
        EXPECT_EQ(opened[0].first, "http://" + res::SiteName() + "/help.htm");
        EXPECT_EQ(opened[0].second, platform::SW_HIDE);
    }
    EXPECT_EQ(Text(res::IDC_TITLE), "stays");
    // F1 always opens the page on disk, and that page must exist.
    Key(WXK_F1);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].first, res::HelpPagePath());
    EXPECT_TRUE(std::filesystem::exists(opened[1].first));
}

TEST_F(WindowTest, CaptionProductLineAndQuestionBoxesNameTheProgram) {
    Open();
    const std::string site = res::SiteName();
    EXPECT_EQ(window->GetTitle().utf8_string(),
              site.empty() ? "Sitequill" : "Sitequill from " + site);
    const std::string line = window->Control(res::IDC_PRODUCT_LINE)->GetLabel().utf8_string();
    // rfind with position 0 finds only a match at the start, so this is a prefix test on the
    // product line.
    EXPECT_EQ(line.rfind((site.empty() ? "Sitequill" : site) + " - v1.02 - Website Tester - ", 0),
              0u)
        << line;
    ExpectLabelsWhole(window);

    TypeInto(res::IDC_TITLE, "Home");
    TypeInto(res::IDC_URL, "http://127.0.0.1/");
    ClickControl(res::IDC_ADD);
    // Adding the same title and URL a second time asks first; answering No leaves a single entry.
    wxTEST_DIALOG(
        ClickControl(res::IDC_ADD),
        ExpectBox("This entry is already in the list.\nDo you really want to add this item?",
                  "Sitequill", wxID_NO, true));
    EXPECT_EQ(Titles().size(), 1u);
}

/// The program as the desktop runs it (InitInstance, the modal loop): once its window runs, an
/// entry is typed and added, and then `AfterAdd` ends the program some way.
class RunningProgramTest : public WindowTest {
public:
    void Attach(WxDialog& w) { window = &w; }
    // Runs from inside the program's own modal loop, after the window has been attached.
    void TypeAndAdd() {
        // Xvfb has no window manager: give the window the keyboard ourselves.
        window->Raise();
        Pump(20);
        TypeInto(res::IDC_TITLE, "Typed");
        TypeInto(res::IDC_URL, "http://127.0.0.1/typed");
        // If the typing did not arrive, the window is ended with Cancel so that InitInstance
        // returns instead of waiting for the guard.
        if (Text(res::IDC_TITLE) != "Typed") {
            ADD_FAILURE() << "typing did not reach the Title box";
            window->EndDialog(platform::IDCANCEL);
            return;
        }
        ClickControl(res::IDC_ADD);
        EXPECT_EQ(Titles(), std::vector<std::string>{"Typed"});
        // Each subclass decides here how the program ends: by a signal or by the end of the
        // session.
        AfterAdd();
    }
    virtual void AfterAdd() = 0;

protected:
    /// Runs the program until its window has closed, then checks that the entry was saved.
    void RunAndExpectTheEntrySaved() {
        // The hook's lambdas capture nothing, so they reach the fixture through this static.
        s_current = this;
        CSitequillApp::SetMainWindowHookForTesting([](CSitequillDlg&, WxDialog& w) {
            s_current->Attach(w);
            w.CallAfter([] { s_current->TypeAndAdd(); });
        });
        // Never leave the run waiting on a window that does not close.
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            ADD_FAILURE() << "the window did not close";
            for (wxWindow* top : wxTopLevelWindows)
                if (auto* w = dynamic_cast<WxDialog*>(top))
                    w->EndDialog(platform::IDCANCEL);
        });
        guard.StartOnce(20000);
        // InitInstance runs the whole program, through the window's modal loop, and is expected to
        // return false once the window has closed.
        EXPECT_FALSE(wxGetApp().InitInstance());
        guard.Stop();
        // The hook is removed so that later runs of InitInstance are not hooked.
        CSitequillApp::SetMainWindowHookForTesting(nullptr);
        finished = true;  // InitInstance has destroyed the window
        window = nullptr;
        Pump(2);
        // However the program ended, the catalogue must hold exactly the typed entry, as a close
        // with the close box would save it.
        EXPECT_EQ(sqtest::ReadBytes("sq.dat"),
                  "CREATOR=SITEQUILL 1.0\r\nTITLE=Typed\r\nURL=http://127.0.0.1/typed\r\nPOS1=\r\n"
                  "POS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n");
    }

    static RunningProgramTest* s_current;
};
RunningProgramTest* RunningProgramTest::s_current = nullptr;

/// A signal after the Add, with the About box up or not.
struct SignalCase {
    const char* name;
    int signal;
    bool aboutBoxUp;
};

// GoogleTest prints the parameter with this function, so failures name the case.
void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalTest : public RunningProgramTest, public ::testing::WithParamInterface<SignalCase> {
public:
    // Without the About box, the program sends the signal to itself at once. With the box, the
    // popup hook chooses About, and the signal is sent from a deferred call that runs inside the
    // About box's own modal loop.
    void AfterAdd() override {
        if (!GetParam().aboutBoxUp) {
            ::kill(::getpid(), GetParam().signal);
            return;
        }
        // The signal comes while the About box runs its own modal loop over the window.
        WxDialog::SetPopupForTesting([this](wxWindow&, wxMenu& menu) {
            wxTheApp->CallAfter([this] {
                Pump(10);
                for (wxWindow* top : wxTopLevelWindows)
                    if (auto* about = dynamic_cast<WxDialog*>(top);
                        about && about->IsModal() && top->GetLabel() == "About Sitequill")
                        aboutSeen = true;
                ::kill(::getpid(), GetParam().signal);
            });
            return menu.FindItemByPosition(0)->GetId();
        });
        window->ShowContextMenu();
        // aboutSeen is read only after ShowContextMenu returns, so the deferred call must have run
        // by then.
        EXPECT_TRUE(aboutSeen);
    }

    bool aboutSeen = false;
};

TEST_P(SignalTest, ClosesTheWindowAsItsCloseBoxDoesAndSavesTheCatalogue) {
    RunAndExpectTheEntrySaved();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"Term", SIGTERM, false},
                                           SignalCase{"Hup", SIGHUP, false},
                                           SignalCase{"Int", SIGINT, false},
                                           SignalCase{"TermOverTheAboutBox", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

/// The desktop's session manager, started for one test: it ends the session once `goFile`
/// exists (or, told to vanish, just goes away then).
class SessionEndTest : public RunningProgramTest {
public:
    // Writing `goFile` is what makes the manager end the session.
    void AfterAdd() override {
        sqtest::WriteBytes(goFile, "");
        if (vanish) {
            // Once the manager has gone and the program has noticed, a SIGTERM still closes it.
            readSteps();
            Pump(20);
            ::kill(::getpid(), SIGTERM);
        }
    }

protected:
    // The manager's first line of output is its address. It goes into SESSION_MANAGER before the
    // program starts, so that the program connects to this manager.
    void StartManager(bool vanishing) {
        vanish = vanishing;
        // The go file's path is wrapped in single quotes for the shell that popen starts.
        const std::string command = std::string(SITEQUILL_FAKE_SESSION_MANAGER) + " '" +
                                    goFile.string() + "'" + (vanish ? " vanish" : "");
        manager = ::popen(command.c_str(), "r");
        ASSERT_NE(manager, nullptr);
        char line[4096];
        ASSERT_NE(std::fgets(line, sizeof line, manager), nullptr);
        std::string address(line);
        // The trailing newline is cut from the address before it is used.
        address.erase(address.find_last_not_of('\n') + 1);
        ::setenv("SESSION_MANAGER", address.c_str(), 1);
    }
    /// Every step the manager reported, to its end; then its exit status.
    void readSteps() {
        char line[4096];
        while (manager && std::fgets(line, sizeof line, manager)) {
            steps.emplace_back(line);
            steps.back().pop_back();
        }
        if (manager)
            status = ::pclose(manager);
        manager = nullptr;
    }
    // The variable is removed so that later tests do not try to reach a manager that has gone.
    ~SessionEndTest() override {
        ::unsetenv("SESSION_MANAGER");
        readSteps();
    }

    std::filesystem::path goFile = dir.Path() / "session-ends";
    bool vanish = false;
    FILE* manager = nullptr;
    std::vector<std::string> steps;
    int status = -1;
};

// The steps the manager reports while the program registers, in the order it must report them.
const std::vector<std::string> kRegistration{"registered",
                                             "property Program",
                                             "property UserID",
                                             "property RestartCommand",
                                             "property CloneCommand",
                                             "property RestartStyleHint"};

TEST_F(SessionEndTest, ClosesTheWindowAsItsCloseBoxDoesAndSavesTheCatalogue) {
    StartManager(false);
    RunAndExpectTheEntrySaved();
    readSteps();
    EXPECT_EQ(status, 0) << "the session manager saw no close";
    std::vector<std::string> expected = kRegistration;
    // After registering, the session end must bring a finished save and then the program's close;
    // exit status 0 means the manager saw the close.
    expected.insert(expected.end(), {"save-done 1", "closed"});
    EXPECT_EQ(steps, expected);
}

TEST_F(SessionEndTest, AManagerThatGoesAwayLeavesTheProgramRunning) {
    StartManager(true);
    // AfterAdd has already read the manager's steps to their end; in this case the program was
    // closed by the SIGTERM.
    RunAndExpectTheEntrySaved();
    std::vector<std::string> expected = kRegistration;
    expected.push_back("vanished");
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(status, 0);
}

/// A box that must say the document could not be opened, naming it.
class ExpectOpenFailure : public wxExpectModalBase<wxMessageDialog, ExpectOpenFailure> {
public:
    ExpectOpenFailure(std::string text, bool* seen) : m_text(std::move(text)), m_seen(seen) {}

protected:
    // Checks the box's message and caption, marks it seen, and answers OK as if the user had
    // clicked it.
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

void PrintTo(const ViewerCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewerTest : public WindowTest, public ::testing::WithParamInterface<ViewerCase> {};

TEST_P(ViewerTest, SaysSoAndNamesTheFileWhenNothingCanShowIt) {
    const ViewerCase& c = GetParam();
    // A fake xdg-open is put in `bin`; for the case with none, `bin` stays empty.
    std::filesystem::create_directory("bin");
    if (c.xdgOpen) {
        std::ofstream("bin/xdg-open") << c.xdgOpen;
        std::filesystem::permissions("bin/xdg-open", std::filesystem::perms::owner_all);
    }
    sqtest::WriteBytes("report.htm", "<p>report</p>");
    const std::string target = c.report ? "Report.htm" : res::HelpPagePath();
    // For the report, the box must name the absolute path of report.htm found in the current
    // folder. For the help page, it must name the target as it was given.
    const std::string named =
        c.report ? (std::filesystem::current_path() / "report.htm").string() : target;
    wxString savedPath;
    wxGetEnv("PATH", &savedPath);
    // PATH holds only `bin`, so the only xdg-open that can be found is the fake one; the old PATH
    // is restored afterwards.
    wxSetEnv("PATH", (std::filesystem::current_path() / "bin").string());
    bool seen = false;
    // The box can come after LaunchDefault returns, so the events are pumped up to 300 times until
    // it has been seen.
    wxTEST_DIALOG(
        {
            platform::wx::LaunchDefault(target);
            for (int i = 0; i < 300 && !seen; ++i)
                Pump(1);
        },
        ExpectOpenFailure(
            "Sitequill could not open\n" + named + "\nNo program to show it could be started.",
            &seen));
    wxSetEnv("PATH", savedPath);
    EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerTest,
    ::testing::Values(ViewerCase{"NoXdgOpenReport", nullptr, true},
                      ViewerCase{"NoViewerReport", "#!/bin/sh\nexit 3\n", true},
                      ViewerCase{"NoViewerHelpPage", "#!/bin/sh\nexit 3\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, AViewerThatOpensTheFileBringsNoBox) {
    std::filesystem::create_directory("bin");
    const std::string opened = (std::filesystem::current_path() / "bin/opened").string();
    // The fake viewer writes its first argument to bin/opened, which shows which file it was asked
    // to open.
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
    // The viewer must have been given the absolute path of report.htm; the newline comes from
    // echo.
    EXPECT_EQ(sqtest::ReadBytes("bin/opened"),
              (std::filesystem::current_path() / "report.htm").string() + "\n");
}

struct EndingKey {
    const char* name;
    int key;
    int result;
    const char* titleTaken;  ///< what the exchange left in the title member
};

void PrintTo(const EndingKey& c, std::ostream* os) {
    *os << c.name;
}

class EndingKeyTest : public WindowTest, public ::testing::WithParamInterface<EndingKey> {};

TEST_P(EndingKeyTest, EndsTheWindowAndSavesTheList) {
    const EndingKey& c = GetParam();
    Open();
    TypeInto(res::IDC_TITLE, "Saved");
    ClickControl(res::IDC_ADD);
    TypeInto(res::IDC_TITLE, "typed");
    Key(c.key);
    ASSERT_TRUE(window->Ended());
    EXPECT_EQ(window->Result(), c.result);
    // Enter takes the boxes into the members, so the title member holds "typed". Escape leaves
    // what the Add's exchange took, "Saved".
    EXPECT_EQ(dlg.m_fields.title, c.titleTaken);
    FinishWindow();
    // The catalogue is parsed rather than compared byte for byte. Either way, only the added entry
    // is saved, never the text typed after it.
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

TEST_F(WindowTest, BytesThatAreNotUtf8AreShownAsLatin1AndComeBackExact) {
    Open();
    // The first string holds bytes that do not form UTF-8. The second is valid UTF-8.
    const std::string latin1 = "caf\xE9 \xFF";
    const std::string utf8 = "caf\xC3\xA9";
    window->SetDlgItemText(res::IDC_TITLE, latin1);
    window->SetDlgItemText(res::IDC_URL, utf8);
    auto* title = static_cast<wxTextCtrl*>(window->Control(res::IDC_TITLE));
    // The control shows each byte that is not UTF-8 as the character with that code, so E9 appears
    // encoded as C3 A9.
    EXPECT_EQ(title->GetValue(), wxString::FromUTF8("caf\xC3\xA9 \xC3\xBF"));
    // Text read back while unchanged gives the exact bytes that were set.
    EXPECT_EQ(window->GetDlgItemText(res::IDC_TITLE), latin1);
    EXPECT_EQ(window->GetDlgItemText(res::IDC_URL), utf8);
    // Typed on, the text becomes the user's (UTF-8).
    Focus(res::IDC_TITLE);
    title->SetInsertionPointEnd();
    sim.Text("x");
    Pump();
    // Once typed on, the whole box comes back as UTF-8, and the bytes that were not UTF-8 are now
    // their two-byte encodings.
    EXPECT_EQ(window->GetDlgItemText(res::IDC_TITLE), "caf\xC3\xA9 \xC3\xBFx");

    // Cells in the list keep bytes that are not UTF-8 exact in the same way.
    window->List()->Backend().InsertItem(0, latin1);
    EXPECT_EQ(window->List()->CellText(0, 0), latin1);
}

TEST_F(WindowTest, EveryKeyGoesWhereItsRouteSays) {
    using platform::wx::KeyRoute;
    Open();
    enum Focus { List, Button, Box };
    // Indexed by the Focus values, so each case names the window the key arrives at.
    const wxWindow* focus[] = {window->List(), window->Control(res::IDC_ADD),
                               window->Control(res::IDC_TITLE)};
    struct Case {
        const char* name;
        int key;
        int modifiers;
        Focus on;
        bool busy;
        bool focusStopsRun;
        KeyRoute route;
    };
    // RouteKey decides from the key, the modifiers, the focused window and the run's state alone.
    // Escape cancels even during a run. F1 is dropped while busy. Enter means OK only on the list,
    // and only without Ctrl. During a run, Space reaches a control only when the focus stops the
    // run.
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
    for (const Case& c : cases)
        EXPECT_EQ(platform::wx::RouteKey(c.key, c.modifiers, focus[c.on], c.busy, c.focusStopsRun),
                  c.route)
            << c.name;
}

TEST(AppTest, FailedInternetStartUpShowsString103AndTouchesNoFile) {
    // This test uses no fixture, so it makes its own scratch folder.
    sqtest::ScratchDir dir;
    // Internet start-up is made to fail; InitInstance must then show the box and return false
    // before any catalogue file is touched.
    CSitequillApp::SetInternetStartupForTesting([] { return false; });
    wxTEST_DIALOG(EXPECT_FALSE(wxGetApp().InitInstance()),
                  ExpectBox("Windows sockets initialization failed.", "Sitequill", wxID_OK, true));
    // The start-up hook is removed so that later runs start normally.
    CSitequillApp::SetInternetStartupForTesting(nullptr);
    EXPECT_FALSE(std::filesystem::exists("sq.dat"));
}

namespace {

/// A catalogue of one quick page above two that take seconds to answer.
struct SlowCatalogue {
    SlowCatalogue()
        : fast(sqtest::ThreadedServer::Always("<html>all is well</html>")), slow(Slow()) {
        // The catalogue file holds the bottom row first, so the fast page, added last, is the top
        // row. Each page contains "well", which every entry's POS1 looks for.
        std::string file = "CREATOR=SITEQUILL 1.0\r\n";
        // The file holds the bottom row first.
        for (const std::string& url : {slow.Url("/2"), slow.Url("/1"), fast.Url("/")})
            file += "TITLE=t\r\nURL=" + url + "\r\nPOS1=well\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n\r\n";
        sqtest::WriteBytes("sq.dat", file);
        sqtest::WriteBytes("Footer.htm", "<hr>");
    }
    static sqtest::ThreadedServer Slow();

    sqtest::ThreadedServer fast;
    sqtest::ThreadedServer slow;
};

sqtest::ThreadedServer SlowCatalogue::Slow() {
    sqtest::ServerOptions options;
    // Each answer from the slow server is held back 3 seconds.
    options.delay = std::chrono::milliseconds(3000);
    return sqtest::ThreadedServer(sqtest::ThreadedServer::Always("<html>all is well</html>"),
                                  options);
}

const char* const kAllPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";

}  // namespace

/// Runs `act` once, from inside the run, when the window's title first ends with `progress`.
class RunWatcher {
public:
    RunWatcher(WxDialog& window, std::string progress, std::function<void()> act)
        : m_window(window), m_progress(std::move(progress)), m_act(std::move(act)) {
        // The timer fires every 20 ms even during a run, because the run pumps events while it
        // waits.
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_timer.Start(20);
    }
    ~RunWatcher() { m_timer.Stop(); }
    std::vector<std::string> titles;  ///< every title seen, in order

private:
    void Tick() {
        const std::string title = m_window.GetTitle().utf8_string();
        // Only a change of title is recorded, so a title that stays the same appears once.
        if (titles.empty() || titles.back() != title)
            titles.push_back(title);
        // m_done makes `act` run only the first time the title ends with `progress`.
        if (!m_done && title.ends_with(m_progress)) {
            m_done = true;
            m_act();
        }
    }
    WxDialog& m_window;
    std::string m_progress;
    std::function<void()> m_act;
    bool m_done = false;
    wxTimer m_timer;
};

TEST_F(WindowTest, TestAllShowsItsProgressAndItsButtonStopsIt) {
    SlowCatalogue catalogue;
    Open();
    const std::string caption = window->GetTitle().utf8_string();
    auto* button = dynamic_cast<wxButton*>(window->Control(res::IDC_TEST_ALL));
    std::string label;
    bool othersDisabled = false;
    // " - 1 of 3" marks the first of the three pages; by then the run has moved on to the slow
    // ones.
    RunWatcher watcher(*window, " - 1 of 3", [&] {
        label = button->GetLabel().utf8_string();
        // During the run, only the Test All button may stay enabled; Add, Test One and the list
        // are disabled.
        othersDisabled = !window->Control(res::IDC_ADD)->IsEnabled() &&
                         !window->Control(res::IDC_TEST_ONE)->IsEnabled() &&
                         !window->List()->IsEnabled() && button->IsEnabled();
        // A real click on the button; the run takes it while it waits for the slow pages.
        sim.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(5, 5));
        sim.MouseClick();
    });
    const auto start = std::chrono::steady_clock::now();
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox(kAllPrompt, platform::AfxGetAppName(), wxID_NO, true));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The slow pages take 3 s each, so a finish under 2.5 s shows that Stop did not wait for them.
    EXPECT_LT(seconds, 2.5) << "the slow pages are not waited for";
    EXPECT_EQ(label, "Stop");
    EXPECT_TRUE(othersDisabled);
    ASSERT_GE(watcher.titles.size(), 2u);
    EXPECT_EQ(watcher.titles[0], caption);
    EXPECT_NE(std::find(watcher.titles.begin(), watcher.titles.end(), caption + " - 1 of 3"),
              watcher.titles.end());
    // After the stop, the caption, the button's label and the other controls are back as before
    // the run.
    EXPECT_EQ(window->GetTitle().utf8_string(), caption);
    EXPECT_EQ(button->GetLabel().utf8_string(), "Test All");
    EXPECT_TRUE(window->Control(res::IDC_ADD)->IsEnabled());
    EXPECT_EQ(Text(res::IDC_STATUS), "Stopped.");
    const std::string log = sqtest::ReadBytes("tester.log");
    EXPECT_NE(log.find(catalogue.fast.Url("/") + " OK"), std::string::npos) << log;
    // The fast page is logged as OK, and the slow page /1 is never logged.
    EXPECT_EQ(log.find(catalogue.slow.Url("/1")), std::string::npos) << log;
}

TEST_F(WindowTest, EscapeStopsARunAndClosingDuringARunSavesTheCatalogue) {
    SlowCatalogue catalogue;
    Open();
    {
        // The key as the window receives it (the simulator's keys wait for the event loop, which
        // is the run's own here).
        RunWatcher watcher(*window, " - 1 of 3", [&] {
            wxKeyEvent escape(wxEVT_CHAR_HOOK);
            escape.m_keyCode = WXK_ESCAPE;
            window->GetEventHandler()->ProcessEvent(escape);
        });
        wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                      ExpectBox(kAllPrompt, platform::AfxGetAppName(), wxID_NO, true));
        EXPECT_EQ(Text(res::IDC_STATUS), "Stopped.");
        EXPECT_FALSE(window->Ended());
    }
    // After the stopped run, the window still takes a new entry, which makes four rows; the next
    // progress reads " - 2 of 4".
    TypeInto(res::IDC_TITLE, "Typed during the session");
    TypeInto(res::IDC_URL, catalogue.fast.Url("/"));
    ClickControl(res::IDC_ADD);
    {
        // The close box during a run: the run stops without its prompt and the window closes.
        RunWatcher watcher(*window, " - 2 of 4", [&] { window->Close(); });
        ClickControl(res::IDC_TEST_ALL);
        Pump(20);
    }
    // No prompt is answered for the second run: closing stops it and ends the window.
    ASSERT_TRUE(window->Ended());
    FinishWindow();
    // The entry added during the session is saved, even though the window closed during a run.
    EXPECT_NE(sqtest::ReadBytes("sq.dat").find("TITLE=Typed during the session"),
              std::string::npos);
    // The report of the stopped run still ends with the footer.
    EXPECT_TRUE(sqtest::ReadBytes("report.htm").ends_with("<br><hr>")) << "the footer closes it";
}

TEST_F(WindowTest, TheStatusBoxShowsEveryStatusTextWhole) {
    Open();
    auto* status = dynamic_cast<wxTextCtrl*>(window->Control(res::IDC_STATUS));
    ASSERT_NE(status, nullptr);
    for (const char* text : {"Checking...", "Downloading...", "Searching Page...", "Stopped."}) {
        // Each status text the program shows must fit within the box's client width, padding
        // included.
        const int textWidth = status->GetTextExtent(text).x;
        // GTK keeps a few pixels of padding inside an entry on each side.
        EXPECT_LT(textWidth + 12, status->GetClientSize().x) << text;
    }
}
