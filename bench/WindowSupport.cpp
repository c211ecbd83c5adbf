// The real window for the benchmarks.
#include "WindowSupport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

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
    int draws = 0;               ///< the list's drawings so far
    Clock::time_point lastDraw;  ///< when the last one ended
    gulong drawHandler = 0;
};

BenchWindow::BenchWindow(CSitequillDlg& dlg) : m_impl(std::make_unique<Impl>()) {
    platform::wx::WindowSettings settings = CSitequillApp::WindowSettingsFor(dlg.TemplateId());
    settings.placeFile.clear();  // the user's own window place is neither read nor changed
    m_impl->window = new platform::wx::WxDialog(dlg, std::move(settings), nullptr);
    // No document viewer starts during a benchmark.
    platform::wx::SetShellOpenForTesting([](const std::string&, int) {});
}

BenchWindow::~BenchWindow() {
    if (!m_impl->closed)
        Close();
}

namespace {

/// Counts the list's drawings and notes when each ended.
gboolean AfterListDrawn(GtkWidget*, cairo_t*, gpointer data) {
    auto* impl = static_cast<BenchWindow::Impl*>(data);
    ++impl->draws;
    impl->lastDraw = Clock::now();
    return FALSE;
}

}  // namespace

void BenchWindow::Open() {
    m_impl->window->Start();
    m_impl->window->Update();
    Settle();
}

void BenchWindow::Close() {
    m_impl->closed = true;
    if (m_impl->drawHandler)
        g_signal_handler_disconnect(m_impl->window->List()->GtkGetTreeView(), m_impl->drawHandler);
    m_impl->window->EndDialog(platform::IDCANCEL);
    m_impl->window->Finish();
    Settle();
}

void BenchWindow::CloseAsUser() {
    m_impl->closed = true;
    if (m_impl->drawHandler)
        g_signal_handler_disconnect(m_impl->window->List()->GtkGetTreeView(), m_impl->drawHandler);
    m_impl->window->Deliver(platform::Message::Command(platform::IDCANCEL));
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
void SendKey(GtkWidget* toplevel, unsigned keyval, unsigned state = 0) {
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
        event->key.state = state;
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

double RunTestAllInWindow(int rows, ClickCpu* cpu) {
    std::filesystem::remove("tester.log");
    std::filesystem::remove("report.htm");
    CSitequillDlg dlg;
    BenchWindow window(dlg);
    window.Open();
    if (window.RowCount() != rows)
        throw std::runtime_error("the window loaded " + std::to_string(window.RowCount()) +
                                 " tests");
    const double thread = CpuSeconds(CpuOf::Thread);
    const double process = CpuSeconds(CpuOf::Process);
    const auto start = Clock::now();
    window.ClickAnsweringNo(res::IDC_TEST_ALL);
    const double seconds = Seconds(start, Clock::now());
    if (cpu)
        *cpu = {CpuSeconds(CpuOf::Thread) - thread, CpuSeconds(CpuOf::Process) - process};
    CheckAllGood(rows);
    return seconds;
}

}  // namespace sqbench

namespace sqbench {

void BenchWindow::SetResults(const std::function<platform::RowResult(int)>& result) {
    platform::wx::WxListCtrl* list = m_impl->window->List();
    platform::IListBackend& rows = list->Backend();
    rows.SetRedraw(false);
    for (int r = 0; r < list->RowCount(); ++r)
        rows.SetRowResult(r, result(r));
    rows.SetRedraw(true);
    Settle();
    if (!m_impl->drawHandler)
        m_impl->drawHandler = g_signal_connect_after(list->GtkGetTreeView(), "draw",
                                                     G_CALLBACK(AfterListDrawn), m_impl.get());
}

namespace {

/// Waits for the list's next drawing after `drawsBefore`; the seconds from `start` to its end.
double UntilDrawn(BenchWindow::Impl& impl, int drawsBefore, Clock::time_point start) {
    while (impl.draws == drawsBefore) {
        if (Seconds(start, Clock::now()) > 30)
            throw std::runtime_error("the list was not drawn after a change of its view");
        gtk_main_iteration_do(FALSE);
        wxTheApp->ProcessPendingEvents();
        if (impl.draws == drawsBefore && !gtk_events_pending())
            wxTheApp->ProcessIdle();
    }
    return Seconds(start, impl.lastDraw);
}

}  // namespace

double BenchWindow::KeyToRepaint(ViewKey key) {
    if (key == ViewKey::Escape)
        m_impl->window->Control(res::IDC_FIND)->SetFocus();
    Settle();
    const auto start = Clock::now();
    if (key == ViewKey::OnlyNotOk)
        SendKey(m_impl->window->GetHandle(), GDK_KEY_N, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    else
        SendKey(m_impl->window->GetHandle(), GDK_KEY_Escape);
    return UntilDrawn(*m_impl, m_impl->draws, start);
}

double BenchWindow::TypeInFindToRepaint(char c) {
    m_impl->window->Control(res::IDC_FIND)->SetFocus();
    Settle();
    const auto start = Clock::now();
    SendKey(m_impl->window->GetHandle(), gdk_unicode_to_keyval(static_cast<guint32>(c)));
    return UntilDrawn(*m_impl, m_impl->draws, start);
}

double BenchWindow::HeadingToRepaint(int shown) {
    Settle();
    GtkTreeViewColumn* column =
        gtk_tree_view_get_column(GTK_TREE_VIEW(m_impl->window->List()->GtkGetTreeView()), shown);
    if (!column)
        throw std::runtime_error("the list has no column " + std::to_string(shown));
    // The heading's button gets the mouse's press and release as the display server's would
    // come (the toolkit takes a heading's click from the press).
    GtkWidget* button = gtk_tree_view_column_get_button(column);
    GdkDisplay* display = gtk_widget_get_display(button);
    const auto start = Clock::now();
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(button)));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.button = 1;
        event->button.x = event->button.y = 4;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
        gboolean handled = FALSE;
        g_signal_emit_by_name(
            button, type == GDK_BUTTON_PRESS ? "button-press-event" : "button-release-event", event,
            &handled);
        gdk_event_free(event);
    }
    return UntilDrawn(*m_impl, m_impl->draws, start);
}

int BenchWindow::ResultColumn() const {
    return m_impl->window->List()->ResultColumn();
}

int BenchWindow::TimeColumn() const {
    return m_impl->window->List()->DetailColumn(0);
}

int BenchWindow::ShownRowCount() const {
    return m_impl->window->List()->ShownRowCount();
}

int BenchWindow::SortColumn() const {
    return m_impl->window->List()->SortColumn();
}

void BenchWindow::SetView(bool onlyNotOk, int sortShown, bool ascending, const char* find) {
    platform::wx::WxListCtrl* list = m_impl->window->List();
    list->SetOnlyNeedingAttention(onlyNotOk);
    list->SortBy(sortShown, ascending);
    auto* box = static_cast<wxTextCtrl*>(m_impl->window->Control(res::IDC_FIND));
    box->ChangeValue(find);
    list->SetFindText(find);
    list->SetFocus();
    Settle();
    m_impl->window->Update();
    Settle();
}

}  // namespace sqbench
