// One window per folder: while a window (of this process or another) has the folder, a second
// start says so in a box and ends without touching any file; the first window's edits are saved.
// A folder that cannot be locked at all is worked in only when the user agrees.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/FolderLock.h"
#include "tests/gui/GuiHarness.h"

using namespace sqgui;
using platform::wx::WxDialog;
namespace fs = std::filesystem;

namespace {

/// Every entry of the working folder with its bytes and time of change.
std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::directory_iterator(".")) {
        const auto changed = fs::last_write_time(e.path()).time_since_epoch().count();
        entries[e.path().filename().string()] =
            sqtest::ReadBytes(e.path()) + " @" + std::to_string(changed);
    }
    return entries;
}

ExpectBox AlreadyOpenBox() {
    return ExpectBox("Sitequill is already open in this folder:\n" + fs::current_path().string() +
                         "\nUse the window that is open there.",
                     "Sitequill", wxID_OK, true);
}

/// Runs the program's start-up; while its window runs, `whileOpen` is called once and then the
/// window is closed with its close box.
class OneWindowPerFolderTest : public WindowTest {
protected:
    void RunProgram(std::function<void()> whileOpen) {
        s_current = this;
        s_whileOpen = std::move(whileOpen);
        CSitequillApp::SetMainWindowHookForTesting([](CSitequillDlg&, WxDialog& w) {
            s_current->window = &w;
            w.CallAfter([] {
                OneWindowPerFolderTest& t = *s_current;
                t.window->Raise();
                Pump(20);
                s_whileOpen();
                t.window->Close();
            });
        });
        RunProgramUntilClosed();
    }

    static OneWindowPerFolderTest* s_current;
    static std::function<void()> s_whileOpen;
};
OneWindowPerFolderTest* OneWindowPerFolderTest::s_current = nullptr;
std::function<void()> OneWindowPerFolderTest::s_whileOpen;

TEST_F(OneWindowPerFolderTest, ASecondWindowRefusesAndTheFirstSavesItsEdits) {
    sqtest::WriteBytes("Header.htm", "<h1>Mine</h1>");
    RunProgram([this] {
        TypeInto(res::IDC_TITLE, "First window's test");
        ClickControl(res::IDC_ADD);
        ASSERT_EQ(Titles(), std::vector<std::string>{"First window's test"});

        // The menu entry clicked a second time: the same start-up in the same folder.
        const auto before = Snapshot();
        wxTEST_DIALOG(EXPECT_FALSE(wxGetApp().InitInstance()), AlreadyOpenBox());
        EXPECT_EQ(Snapshot(), before) << "the second start touches no file";
        EXPECT_EQ(Titles(), std::vector<std::string>{"First window's test"});
    });
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"),
              "CREATOR=SITEQUILL 1.0\r\nTITLE=First window's test\r\nURL=\r\nPOS1=\r\nPOS2=\r\n"
              "NEG1=\r\nNEG2=\r\nDESC=\r\n");
    EXPECT_EQ(sqtest::ReadBytes("Header.htm"), "<h1>Mine</h1>");

    // Once the first has closed, the folder is free again.
    RunProgram([] {});
}

TEST_F(OneWindowPerFolderTest, AFolderHeldByAnotherProcessIsRefusedUntilThatProcessEnds) {
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const platform::FolderLock lock(".");
        const char held = lock.Held() ? 'y' : 'n';
        char byte;
        if (::write(ready[1], &held, 1) == 1 && ::read(release[0], &byte, 1) >= 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    wxTEST_DIALOG(EXPECT_FALSE(wxGetApp().InitInstance()), AlreadyOpenBox());
    EXPECT_TRUE(fs::is_empty(".")) << "no sq.dat made, nothing saved";

    // The kernel gives the lock back however the holder ends.
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(release[1]);
    RunProgram([] {});
    EXPECT_TRUE(fs::exists("sq.dat"));
}

TEST_F(OneWindowPerFolderTest, AFolderThatCannotBeReadStillHasOneWindow) {
    // The folder itself cannot be opened (as for a user who may enter it but not read it): the
    // lock file keyed by its device and inode keeps the second window out, without a question.
    platform::SetFolderLockFaultsForTesting(EACCES, 0);
    RunProgram([] { wxTEST_DIALOG(EXPECT_FALSE(wxGetApp().InitInstance()), AlreadyOpenBox()); });
    platform::SetFolderLockFaultsForTesting(0, 0);
    EXPECT_TRUE(fs::exists("sq.dat"));
}

/// The main window, shown modally, answered at once with Cancel: the program went on to run it.
class ExpectMainWindow : public wxExpectModalBase<WxDialog, ExpectMainWindow> {
public:
    explicit ExpectMainWindow(bool& shown) : m_shown(shown) {}

protected:
    int OnInvoked(WxDialog*) const override {
        m_shown = true;
        return wxID_CANCEL;
    }

private:
    bool& m_shown;
};

/// The question asked in a folder that cannot be locked, answered with `answer`: Yes and No,
/// No the default, a warning.
class ExpectUnlockedQuestion : public wxExpectModalBase<wxMessageDialog, ExpectUnlockedQuestion> {
public:
    explicit ExpectUnlockedQuestion(int answer) : m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override {
        EXPECT_EQ(box->GetMessage().utf8_string(),
                  "Sitequill cannot lock this folder:\n" + fs::current_path().string() +
                      "\n(the folder cannot be opened (Permission denied); no folder for lock "
                      "files (Read-only file system))\n\nAnother Sitequill window or "
                      "sitequill-tests could then change the catalogue here at the same time, "
                      "and the changes of one would be lost.\n\nWork in this folder all the "
                      "same?");
        EXPECT_EQ(box->GetCaption().utf8_string(), "Sitequill");
        const long style = box->GetMessageDialogStyle();
        EXPECT_EQ(style & (wxYES_NO | wxOK | wxCANCEL), wxYES_NO);
        EXPECT_TRUE(style & wxNO_DEFAULT);
        EXPECT_TRUE(style & wxICON_WARNING);
        return m_answer;
    }

private:
    int m_answer;
};

TEST_F(OneWindowPerFolderTest, AFolderThatCannotBeLockedAsksOnceAndNoEndsTheProgram) {
    // No folder for lock files, and a folder that cannot be read.
    platform::SetFolderLockFaultsForTesting(EACCES, EROFS);
    wxTEST_DIALOG(EXPECT_FALSE(wxGetApp().InitInstance()), ExpectUnlockedQuestion(wxID_NO));
    EXPECT_TRUE(fs::is_empty(".")) << "No ends the program before any file is touched";

    bool shown = false;
    wxTEST_DIALOG(EXPECT_FALSE(wxGetApp().InitInstance()), ExpectUnlockedQuestion(wxID_YES),
                  ExpectMainWindow(shown));
    platform::SetFolderLockFaultsForTesting(0, 0);
    EXPECT_TRUE(shown) << "Yes goes on to the window";
}

}  // namespace
