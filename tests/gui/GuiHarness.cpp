// Window test harness: the application object, simulated input and the main window's set-up.
#include "tests/gui/GuiHarness.h"
#include <cstdlib>
#include <filesystem>

#include <wx/app.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "platform/WindowPlace.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxShell.h"
#include "platform/wx/WxText.h"
#include "tests/support/ThreadedServer.h"

wxIMPLEMENT_APP_NO_MAIN(CSitequillApp);

namespace sqgui {

void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        wxYield();
        wxMilliSleep(10);
    }
    wxYield();
}

void ClickWindow(wxWindow* w) {
    wxUIActionSimulator sim;
    const wxRect r = w->GetScreenRect();
    sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    Pump(2);
    sim.MouseClick();
    Pump();
}

void ExpectLabelsWhole(wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        if (!text)
            continue;
        const wxString label = text->GetLabelText();
        EXPECT_LE(text->GetTextExtent(label).GetWidth(), text->GetSize().GetWidth())
            << label.utf8_string();
    }
}

ReadOnlyFolder::ReadOnlyFolder() {
    namespace fs = std::filesystem;
    sqtest::WithoutPrivilege::GiveToUser(".");
    sqtest::WithoutPrivilege::GiveToUser("sq.dat");
    fs::permissions("sq.dat", fs::perms(0444));
    fs::permissions(".", fs::perms(0555));
    m_user = std::make_unique<sqtest::WithoutPrivilege>();
}

void ReadOnlyFolder::Lift() {
    namespace fs = std::filesystem;
    if (!m_user)
        return;
    m_user.reset();
    fs::permissions(".", fs::perms(0755));
    fs::permissions("sq.dat", fs::perms(0644));
}

WindowTest::WindowTest() {
    // Each test's window opens as a first one does, wherever an earlier test left its window.
    std::error_code ignored;
    std::filesystem::remove(platform::WindowPlaceFile(), ignored);
    platform::wx::SetShellOpenForTesting(
        [this](const std::string& target, int show) { opened.emplace_back(target, show); });
}

WindowTest::~WindowTest() {
    if (window && !finished) {
        window->EndDialog(platform::IDCANCEL);
        window->Finish();
    }
    Pump(2);
    platform::wx::SetShellOpenForTesting(nullptr);
    platform::wx::WxDialog::SetPopupForTesting(nullptr);
}

void WindowTest::Open() {
    window = new platform::wx::WxDialog(dlg, CSitequillApp::WindowSettingsFor(dlg.TemplateId()),
                                        nullptr);
    window->Move(20, 20);
    window->Start();
    // Xvfb has no window manager: give the window the keyboard ourselves.
    window->Raise();
    Pump(20);
    window->FirstFocus()->SetFocus();
    Pump();
}

void WindowTest::FinishWindow() {
    window->Finish();
    finished = true;
    Pump(2);
}

void WindowTest::RunProgramUntilClosed() {
    // Never leave the test waiting on a window that does not close.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        ADD_FAILURE() << "the window did not close";
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* w = dynamic_cast<platform::wx::WxDialog*>(top))
                w->EndDialog(platform::IDCANCEL);
    });
    guard.StartOnce(20000);
    EXPECT_FALSE(wxGetApp().InitInstance());
    guard.Stop();
    CSitequillApp::SetMainWindowHookForTesting(nullptr);
    finished = true;  // InitInstance has destroyed the window
    window = nullptr;
    Pump(2);
}

void WindowTest::Focus(int id) {
    window->Control(id)->SetFocus();
    Pump(3);
}

void WindowTest::TypeInto(int id, const std::string& text) {
    Focus(id);
    auto* box = static_cast<wxTextCtrl*>(window->Control(id));
    box->SelectAll();
    Key(WXK_DELETE);
    if (!text.empty())
        sim.Text(text.c_str());
    Pump();
}

void WindowTest::Key(int keyCode, int modifiers) {
    sim.Char(keyCode, modifiers);
    Pump();
}

void WindowTest::ClickControl(int id) {
    ClickWindow(window->Control(id));
}

void WindowTest::ClickRow(int row) {
    platform::wx::WxListCtrl* list = window->List();
    wxRect r;
    ASSERT_TRUE(list->GetItemRect(row, r));
    const wxPoint at =
        list->ClientToScreen(wxPoint(r.GetLeft() + 10, r.GetTop() + r.GetHeight() / 2));
    sim.MouseMove(at);
    Pump(2);
    sim.MouseClick();
    Pump();
}

std::string WindowTest::Text(int id) {
    return platform::wx::FromWx(static_cast<wxTextCtrl*>(window->Control(id))->GetValue());
}

std::vector<std::string> WindowTest::Titles() {
    std::vector<std::string> titles;
    for (int r = 0; r < window->List()->RowCount(); ++r)
        titles.push_back(window->List()->CellText(r, 0));
    return titles;
}

}  // namespace sqgui

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // No accessibility bridge unless asked for: without a session bus, GTK would try to start
    // one through the X server, which can hang a test; the accessibility test starts its own bus.
    setenv("NO_AT_BRIDGE", "1", 0);
    // The user's own settings are neither read nor changed: the windows (this program's and the
    // ones the accessibility tests start) keep theirs in a scratch folder.
    char configHome[] = "/tmp/sitequill-gui-config-XXXXXX";
    if (!::mkdtemp(configHome)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", configHome, 1);
    wxApp::SetInstance(new CSitequillApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "no display: run the window tests under xvfb-run\n");
        return 1;
    }
    // Expectations of the toolkit's own that fail must fail the test, even in release builds.
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                          const wxString& msg) {
        ADD_FAILURE_AT(file.utf8_str(), line) << cond.utf8_string() << " " << msg.utf8_string();
    });
    const int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(configHome, ignored);
    return rc;
}

namespace sqgui {

std::string ShopPages(const std::string& request) {
    const std::string path = request.substr(4, request.find(' ', 4) - 4);
    if (path == "/prices")
        return sqtest::ThreadedServer::Ok("<html>Prices: Error 500 while loading</html>");
    if (path == "/contact")
        return sqtest::ThreadedServer::Ok("<html>Phone: 0123 456 789</html>");
    return sqtest::ThreadedServer::Ok("<html>Add to basket. Open 9 to 5.</html>");
}

}  // namespace sqgui
