// The real window for the benchmarks.
#include "WindowSupport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "app/SitequillApp.h"
#include "platform/wx/WxDialog.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxShell.h"
#include "tests/gui/StrictHook.h"
#include "ui/SitequillDlg.h"

wxIMPLEMENT_APP_NO_MAIN(CSitequillApp);

namespace sqbench {

namespace {

/// Lets the toolkit deliver and paint what is pending.
void Settle() {
    for (int i = 0; i < 3; ++i)
        wxTheApp->Yield(true);
}

}  // namespace

bool StartWindowToolkit(int argc, char** argv) {
    // No accessibility bridge unless asked for: without a session bus, GTK would try to start
    // one through the X server, which can hang a test; the accessibility test starts its own bus.
    setenv("NO_AT_BRIDGE", "1", 0);
    wxApp::SetInstance(new CSitequillApp);
    return wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
}

void StopWindowToolkit() {
    wxTheApp->OnExit();
    wxEntryCleanup();
}

struct BenchWindow::Impl {
    platform::wx::WxDialog* window = nullptr;
    bool closed = false;
};

BenchWindow::BenchWindow(CSitequillDlg& dlg) : m_impl(std::make_unique<Impl>()) {
    m_impl->window = new platform::wx::WxDialog(
        dlg, CSitequillApp::WindowSettingsFor(dlg.TemplateId()), nullptr);
    // No document viewer starts during a benchmark.
    platform::wx::SetShellOpenForTesting([](const std::string&, int) {});
}

BenchWindow::~BenchWindow() {
    if (!m_impl->closed)
        Close();
}

void BenchWindow::Open() {
    m_impl->window->Start();
    m_impl->window->Update();
    Settle();
}

void BenchWindow::Close() {
    m_impl->closed = true;
    m_impl->window->EndDialog(platform::IDCANCEL);
    m_impl->window->Finish();
    Settle();
}

void BenchWindow::ClickAnsweringNo(int buttonId) {
    wxTEST_DIALOG(m_impl->window->Deliver(platform::Message::Command(buttonId)),
                  wxExpectModal<wxMessageDialog>(wxID_NO));
    Settle();
}

int BenchWindow::RowCount() const {
    return m_impl->window->List()->RowCount();
}

void BenchWindow::FocusList() {
    m_impl->window->List()->SetFocus();
    Settle();
}

namespace {

/// Hands a key press and its release to GTK as the display server's would come, addressed to
/// the top-level window, which passes them to the focused control. (The toolkit's simulated
/// input pauses after each key, which would be all a figure measured.)
void SendKey(GtkWidget* toplevel, unsigned keyval) {
    GdkWindow* target = gtk_widget_get_window(toplevel);
    GdkDisplay* display = gdk_window_get_display(target);
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    const auto code = static_cast<guint16>(count > 0 ? keys[0].keycode : 0);
    g_free(keys);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = code;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

}  // namespace

void BenchWindow::PressInList(ListKey key) {
    const int before = MarkedRow();
    SendKey(m_impl->window->GetHandle(), key == ListKey::Home  ? GDK_KEY_Home
                                         : key == ListKey::End ? GDK_KEY_End
                                                               : GDK_KEY_Page_Down);
    // The list acts on the key at once; the program's handling of the move is queued after it.
    wxTheApp->ProcessPendingEvents();
    const auto start = Clock::now();
    while (MarkedRow() == before) {
        if (Seconds(start, Clock::now()) > 10)
            throw std::runtime_error("the list did not move its mark on a key");
        wxTheApp->Yield(true);
    }
    // GTK scrolls and draws at its frame clock's turn: the toolkit gets its turns, then
    // anything still waiting to be drawn is drawn.
    Settle();
    m_impl->window->Update();
}

int BenchWindow::MarkedRow() const {
    return m_impl->window->List()->SelectionMark();
}

double RunTestAllInWindow(int rows) {
    std::filesystem::remove("tester.log");
    std::filesystem::remove("report.htm");
    CSitequillDlg dlg;
    BenchWindow window(dlg);
    window.Open();
    if (window.RowCount() != rows)
        throw std::runtime_error("the window loaded " + std::to_string(window.RowCount()) +
                                 " tests");
    const auto start = Clock::now();
    window.ClickAnsweringNo(res::IDC_TEST_ALL);
    const double seconds = Seconds(start, Clock::now());
    CheckAllGood(rows);
    return seconds;
}

}  // namespace sqbench
