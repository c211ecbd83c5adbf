// The program as the desktop runs it, ended from outside: by a signal (with or without the About
// box up) and by the desktop's session manager; either way it closes as its close box does and
// saves the catalogue.
#include "tests/gui/GuiHarness.h"

#include <unistd.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "res/Strings.h"

using namespace sqgui;
using platform::wx::WxDialog;

/// The program as the desktop runs it (InitInstance, the modal loop): once its window runs, an
/// entry is typed and added, and then `AfterAdd` ends the program some way.
class RunningProgramTest : public WindowTest {
public:
    RunningProgramTest() {
        // Recovery files go to the scratch folder, never the user's own.
        std::filesystem::create_directory(stateHome);
        sqtest::WithoutPrivilege::GiveToUser(stateHome);
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            oldState = old;
        ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    }
    ~RunningProgramTest() override {
        if (oldState)
            ::setenv("XDG_STATE_HOME", oldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    void Attach(WxDialog& w) { window = &w; }
    void TypeAndAdd() {
        // Xvfb has no window manager: give the window the keyboard ourselves.
        window->Raise();
        Pump(20);
        TypeInto(res::IDC_TITLE, "Typed");
        TypeInto(res::IDC_URL, "http://127.0.0.1/typed");
        if (Text(res::IDC_TITLE) != "Typed") {
            ADD_FAILURE() << "typing did not reach the Title box";
            window->EndDialog(platform::IDCANCEL);
            return;
        }
        ClickControl(res::IDC_ADD);
        EXPECT_EQ(Titles(), std::vector<std::string>{"Typed"});
        AfterAdd();
    }
    virtual void AfterAdd() = 0;

protected:
    /// Runs the program until its window has closed, then checks that the entry was saved.
    void RunAndExpectTheEntrySaved() {
        s_current = this;
        CSitequillApp::SetMainWindowHookForTesting([](CSitequillDlg&, WxDialog& w) {
            s_current->Attach(w);
            w.CallAfter([] { s_current->TypeAndAdd(); });
        });
        RunProgramUntilClosed();
        EXPECT_EQ(sqtest::ReadBytes("sq.dat"),
                  "CREATOR=SITEQUILL 1.0\r\nTITLE=Typed\r\nURL=http://127.0.0.1/typed\r\nPOS1=\r\n"
                  "POS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n");
    }

    /// The recovery file of the working folder.
    std::filesystem::path RecoveryFile() const {
        std::string name;
        for (const char c : dir.Path().string())
            name += c == '/' ? std::string("%2F") : std::string(1, c);
        return stateHome / "sitequill" / (name + ".sq.dat");
    }

    static RunningProgramTest* s_current;
    std::filesystem::path stateHome = dir.Path() / "state";
    std::optional<std::string> oldState;
};
RunningProgramTest* RunningProgramTest::s_current = nullptr;

/// A signal after the Add, with the About box up or not.
struct SignalCase {
    const char* name;
    int signal;
    bool aboutBoxUp;
    bool typedTest = false;  ///< a test is typed after the Add, and Escape asks about it
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalTest : public RunningProgramTest, public ::testing::WithParamInterface<SignalCase> {
public:
    void AfterAdd() override {
        if (GetParam().typedTest) {
            // The signal never asks: it comes over the question Escape asks and ends the
            // program, the typed test kept in the recovery file.
            TypeInto(res::IDC_TITLE, "Other");
            // Escape returns at once unless the question holds it in its modal loop.
            inEscape = true;
            signalTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
                EXPECT_TRUE(inEscape) << "no question was open when the signal came";
                ::kill(::getpid(), GetParam().signal);
            });
            signalTimer.StartOnce(1500);
            Key(WXK_ESCAPE);
            inEscape = false;
            return;
        }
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
            return menu.FindItemByPosition(menu.GetMenuItemCount() - 1)->GetId();
        });
        window->ShowContextMenu();
        EXPECT_TRUE(aboutSeen);
    }

    bool aboutSeen = false;
    bool inEscape = false;
    wxTimer signalTimer;
};

TEST_P(SignalTest, ClosesTheWindowAsItsCloseBoxDoesAndSavesTheCatalogue) {
    RunAndExpectTheEntrySaved();
    if (GetParam().typedTest) {
        // Nobody was asked about the typed test: it is kept, at the top of the list, in the
        // recovery file that the next start offers.
        const std::string kept = sqtest::ReadBytes(RecoveryFile());
        EXPECT_EQ(kept.rfind(sqtest::ReadBytes("sq.dat"), 0), 0u) << kept;
        EXPECT_NE(kept.find("\r\n\r\nTITLE=Other\r\n"), std::string::npos) << kept;
    } else {
        EXPECT_FALSE(std::filesystem::exists(RecoveryFile())) << "nothing was left unsaved";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTest,
    ::testing::Values(SignalCase{"Term", SIGTERM, false}, SignalCase{"Hup", SIGHUP, false},
                      SignalCase{"Int", SIGINT, false},
                      SignalCase{"TermOverTheAboutBox", SIGTERM, true},
                      SignalCase{"HupOverTheTypedTestQuestion", SIGHUP, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

/// The desktop's session manager, started for one test: it ends the session once `goFile`
/// exists (or, told to vanish, just goes away then).
class SessionEndTest : public RunningProgramTest {
public:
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
    void StartManager(bool vanishing) {
        vanish = vanishing;
        const std::string command = std::string(SITEQUILL_FAKE_SESSION_MANAGER) + " '" +
                                    goFile.string() + "'" + (vanish ? " vanish" : "");
        manager = ::popen(command.c_str(), "r");
        ASSERT_NE(manager, nullptr);
        char line[4096];
        ASSERT_NE(std::fgets(line, sizeof line, manager), nullptr);
        std::string address(line);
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
    expected.insert(expected.end(), {"save-done 1", "closed"});
    EXPECT_EQ(steps, expected);
}

TEST_F(SessionEndTest, AManagerThatGoesAwayLeavesTheProgramRunning) {
    StartManager(true);
    RunAndExpectTheEntrySaved();
    std::vector<std::string> expected = kRegistration;
    expected.push_back("vanished");
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(status, 0);
}

/// SIGTERM while the catalogue cannot be saved (its folder turned read-only): the list goes to
/// the recovery file in the user's state folder, and the next start in the folder offers it.
class SignalRecoveryTest : public RunningProgramTest {
public:
    void AfterAdd() override {
        readOnly = std::make_unique<ReadOnlyFolder>();
        ::kill(::getpid(), SIGTERM);
    }

protected:
    std::unique_ptr<ReadOnlyFolder> readOnly;
};

TEST_F(SignalRecoveryTest, KeepsTheListInTheRecoveryFileAndTheNextStartOffersIt) {
    s_current = this;
    CSitequillApp::SetMainWindowHookForTesting([](CSitequillDlg&, WxDialog& w) {
        s_current->Attach(w);
        w.CallAfter([] { s_current->TypeAndAdd(); });
    });
    RunProgramUntilClosed();
    ASSERT_TRUE(readOnly) << "the test was not added";
    readOnly.reset();
    const std::string saved =
        "CREATOR=SITEQUILL 1.0\r\nTITLE=Typed\r\nURL=http://127.0.0.1/typed\r\nPOS1=\r\n"
        "POS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n";
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), "");
    const std::filesystem::path file = RecoveryFile();
    EXPECT_EQ(sqtest::ReadBytes(file), saved);

    // The next start in the folder.
    wxTEST_DIALOG(Open(),
                  ExpectChoice({file.string()}, "Unsaved Tests Found", {"Restore", "Discard"}, 0));
    EXPECT_EQ(Titles(), std::vector<std::string>{"Typed"});
    ClickControl(res::IDC_QUIT);
    ASSERT_TRUE(window->Ended());
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), saved);
    EXPECT_FALSE(std::filesystem::exists(file)) << "a restored recovery file goes once saved";
}
