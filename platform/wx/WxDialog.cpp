// A dialog window on wxWidgets, built from a dialog template, that delivers every user action to
// the program's dialog object as one message.
#include "platform/wx/WxDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include "platform/wx/WxKeys.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxReasonsBox.h"
#include "platform/wx/WxShell.h"
#include "platform/wx/WxTemplate.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

namespace {

constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_CLOSE = 0xF060;

}  // namespace

WxDialog::WxDialog(CDialog& dialog, WindowSettings settings, wxWindow* parent)
    : m_dialog(dialog), m_settings(std::move(settings)) {
    const DialogTemplate* tpl = m_settings.layout;
    wxASSERT(tpl);
    SetExtraStyle(GetExtraStyle() & ~wxWS_EX_BLOCK_EVENTS);
    m_caption = ToWx(tpl->caption);
    wxDialog::Create(parent, wxID_ANY, ToWx(tpl->caption), wxDefaultPosition, wxDefaultSize,
                     TemplateStyle(*tpl));
    // Enter, Escape and the close box are the program's to handle, not the toolkit's.
    SetEscapeId(wxID_NONE);
    SetAffirmativeId(wxID_NONE);
    TemplateControls built =
        BuildControls(*this, *tpl, m_settings.icons, [this](Message m) { Deliver(m); });
    m_controls = std::move(built.byId);
    m_list = built.list;
    m_firstTabStop = built.firstTabStop;
    if (m_list) {
        m_list->SetContextMenuHandler([this] { ShowContextMenu(); });
        m_list->SetResultHeadings(m_settings.words.resultHeading, m_settings.words.detailHeadings);
    }
    m_placed = std::move(built.placed);
    m_templateClient = built.client;
    for (const auto& [id, ctrl] : built.boxes) {
        m_boxes[id].ctrl = ctrl;
        const int boxId = id;
        ctrl->Bind(wxEVT_TEXT, [this, boxId](wxCommandEvent&) {
            Box& box = m_boxes[boxId];
            box.edited = true;
            box.shown.reset();
        });
    }
    if (m_list)
        SetUpList();
    m_dialog.SetBackend(this);
    Bind(wxEVT_CHAR_HOOK, &WxDialog::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &WxDialog::OnClose, this);
    Bind(wxEVT_PAINT, &WxDialog::OnPaint, this);
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { ShowContextMenu(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        LayOutControls(m_placed, GetClientSize() - m_templateClient);
        NoteNormalRect();
        event.Skip();
    });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
        NoteNormalRect();
        event.Skip();
    });
}

WxDialog::~WxDialog() {
    m_disabler.reset();
    if (m_state != State::Destroyed && m_dialog.Backend() == this)
        m_dialog.SetBackend(nullptr);
}

wxWindow* WxDialog::Control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

int WxDialog::DoModal() {
    Start();
    const int result = Ended() ? m_result : ShowModal();
    Finish();
    return result;
}

void WxDialog::Start() {
    Message init = Message::Plain(WM_INITDIALOG);
    m_dialog.Dispatch(init);
    if (!RestorePlace())
        CentreOnScreen();
    UpdateAttentionButton();
    if (!IsModal() && !Ended())
        Show();
    if (init.result && FirstFocus()) {
        FirstFocus()->SetFocus();
        // Toolkit workaround: a window that is not mapped yet may drop the focus request.
        CallAfter([this] {
            if (!Ended() && FirstFocus())
                FirstFocus()->SetFocus();
        });
    }
}

wxWindow* WxDialog::FirstFocus() const {
    // A window with a list starts there, where the keys move through the tests; on Quit, the
    // first tab stop, one Enter too many would end the program.
    return m_list ? m_list : m_firstTabStop;
}

void WxDialog::Finish() {
    if (m_state != State::Destroyed) {
        KeepPlace();
        m_state = State::Destroyed;
        // The list and its rows still exist while the dialog handles its destruction.
        Message destroy = Message::Plain(WM_DESTROY);
        m_dialog.Dispatch(destroy);
    }
    m_dialog.SetBackend(nullptr);
    Hide();
    Destroy();
}

void WxDialog::Deliver(Message message) {
    switch (m_state) {
        case State::Idle:
            break;
        case State::InRun:
            // Only what stops the run gets through: its button, Escape, closing.
            if (message.code == WM_CLOSE || (message.code == WM_COMMAND &&
                                             (message.id == IDCANCEL || message.id == m_runButton)))
                m_dialog.Dispatch(message);
            return;
        case State::InHandler:  // one handler at a time: the window takes no input meanwhile
        case State::Ended:
        case State::Destroyed:
            return;
    }
    m_state = State::InHandler;
    m_dialog.Dispatch(message);
    if (m_state == State::InRun)
        RunEnded(std::string());  // a run never outlives the handler that started it
    if (m_state == State::InHandler)
        m_state = State::Idle;
    if (m_disabler) {
        m_disabler.reset();
        if (m_focusBeforeRun && !Ended())
            m_focusBeforeRun->SetFocus();
    }
    UpdateAttentionButton();
    UpdateRowButtons();
    if (m_closeAfterRun && !Ended()) {
        m_closeAfterRun = false;
        Deliver(CloseMessage());
    } else if (m_markMovedPending && m_state == State::Idle && !Ended()) {
        m_markMovedPending = false;
        Deliver(Message::Notify(m_list->GetId(), LVN_ITEMCHANGED));
    }
}

void WxDialog::RunStarted(int buttonId, int /*total*/) {
    auto* button = dynamic_cast<wxButton*>(Control(buttonId));
    if (!button || m_state != State::InHandler)
        return;
    m_state = State::InRun;
    m_runStart = std::chrono::steady_clock::now();
    m_runButton = buttonId;
    m_focusBeforeRun = FindFocus();
    if (m_list)
        m_list->SetBatching(true);  // the rows a run changes are shown at its keep-alive
    // The window takes on the run's look (Stop, the other controls greyed) at its first turn:
    // nothing is drawn and no input arrives before it.
}

void WxDialog::ShowRun() {
    if (m_state != State::InRun || m_runShown)
        return;
    m_runShown = true;
    auto* button = dynamic_cast<wxButton*>(Control(m_runButton));
    if (!button)
        return;
    m_runButtonLabel = button->GetLabel();
    button->SetLabel(ToWx(m_settings.words.stopLabel));
    // Until the run ends, the Stop button and the list with its find box are the controls that
    // take input: the list can be scrolled, sorted, filtered and searched, and its menu and
    // tooltips answer; what would change the catalogue, and a second run, wait.
    button->SetFocus();
    for (wxWindow* child : GetChildren())
        if (child != button && child != m_list && child != m_findBox && child->IsEnabled()) {
            child->Disable();
            m_disabledForRun.push_back(child);
        }
}

void WxDialog::RunProgress(const std::string& text) {
    if (m_state != State::InRun)
        return;
    m_progressTitle = m_caption + " - " + ToWx(text);
}

void WxDialog::RunEnded(const std::string& summary) {
    if (m_state != State::InRun)
        return;
    m_state = State::InHandler;
    if (m_list)
        m_list->SetBatching(false);
    FlushBoxes();
    m_progressTitle.clear();
    if (m_runShown) {
        m_runShown = false;
        if (wxWindow* button = Control(m_runButton))
            button->SetLabel(m_runButtonLabel);
        for (wxWindow* child : m_disabledForRun)
            child->Enable();
        m_disabledForRun.clear();
        if (m_focusBeforeRun)
            m_focusBeforeRun->SetFocus();
    }
    // The counts stay in the title until the next run, so they need no report to be read. The
    // window is drawn at the toolkit's next turn (a message box that follows gives it one).
    SetTitle(summary.empty() ? m_caption : m_caption + " - " + ToWx(summary));
    m_runButton = 0;
    m_focusBeforeRun = nullptr;
}

std::string WxDialog::GetDlgItemText(int id) {
    const auto it = m_boxes.find(id);
    if (it == m_boxes.end()) {
        wxWindow* w = Control(id);
        return w ? FromWx(w->GetLabel()) : std::string();
    }
    Box& box = it->second;
    if (!box.edited)
        return box.bytes;
    const wxString now = box.ctrl->GetValue();
    if (now == ToWx(box.bytes))
        return box.bytes;  // typed back to what it was: keep the exact bytes
    return FromWx(now);
}

void WxDialog::SetDlgItemText(int id, const std::string& text) {
    const auto it = m_boxes.find(id);
    if (it == m_boxes.end()) {
        if (wxWindow* w = Control(id))
            w->SetLabel(ToWx(text));
        return;
    }
    Box& box = it->second;
    if (!box.edited && box.bytes == text)
        return;
    box.bytes = text;
    box.edited = false;
    if (m_state != State::InRun) {
        box.ctrl->ChangeValue(ToWx(text));
        box.shown = text;
        return;
    }
    // During a run the boxes change several times per test, far faster than anyone can read;
    // setting a toolkit text box each time would cost more than the downloads. They are shown
    // whenever the window gets its turn (the run's keep-alive, a few dozen times a second) and
    // when the run ends.
    box.pending = true;
}

void WxDialog::FlushBoxes() {
    for (auto& [id, box] : m_boxes)
        if (box.pending) {
            box.pending = false;
            // A run empties the boxes and fills them again for each row: a box back to what it
            // shows is left alone, which spares the toolkit its layout and a screen reader's
            // events.
            if (box.shown != box.bytes) {
                box.ctrl->ChangeValue(ToWx(box.bytes));
                box.shown = box.bytes;
            }
        }
    if (m_list)
        m_list->Flush();
    if (!m_progressTitle.empty()) {
        SetTitle(m_progressTitle);
        m_progressTitle.clear();
    }
}

IListBackend* WxDialog::GetListControl(int id) {
    return (m_list && m_list->GetId() == id) ? &m_list->Backend() : nullptr;
}

void WxDialog::ShellOpen(const std::string& target, int showCommand) {
    platform::wx::ShellOpen(target, showCommand);
}

bool WxDialog::AppendSystemMenuItem(const std::string& text, unsigned command) {
    // GTK gives a program no system menu to extend: the item goes on the context menu.
    m_menuText = text;
    m_menuCommand = command;
    return true;
}

void WxDialog::SetIcon(IconHandle icon, bool) {
    const auto it = m_settings.icons.find(icon.resource);
    if (it != m_settings.icons.end())
        SetIcons(it->second);
}

void WxDialog::DrawIcon(IconHandle handle) {
    const auto it = m_settings.icons.find(handle.resource);
    if (!m_paintDC || it == m_settings.icons.end())
        return;
    const wxIcon icon = it->second.GetIcon(wxSize(32, 32));
    const wxSize client = GetClientSize();
    m_paintDC->DrawIcon(icon, (client.x - icon.GetWidth() + 1) / 2,
                        (client.y - icon.GetHeight() + 1) / 2);
}

void WxDialog::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (m_state == State::Destroyed)
        return;
    m_paintDC = &dc;
    m_dialog.Dispatch(Message::Plain(WM_PAINT));
    m_paintDC = nullptr;
}

void WxDialog::DefaultProcessing(const Message& message) {
    if (message.code != WM_SYSCOMMAND)
        return;  // the toolkit paints and destroys on its own
    const unsigned command = static_cast<unsigned>(message.id) & 0xFFF0u;
    if (command == SC_CLOSE)
        CallAfter([this] { Close(); });
    else if (command == SC_MINIMIZE)
        Iconize();
}

void WxDialog::EndDialog(int result) {
    if (Ended())
        return;
    m_state = State::Ended;
    m_result = result;
    if (IsModal())
        EndModal(result);
    else
        Hide();
}

void WxDialog::RunAboutBox() {
    if (m_settings.runAboutBox)
        m_settings.runAboutBox(*this);
}

void WxDialog::KeepAlive() {
    if (!Busy())
        return;
    // During a run the window takes its turn ten times a second: each turn draws the rows and
    // boxes that changed, which costs more than many pages' downloads, and a tenth of a second
    // is still at once for Stop and the eye. The first turn comes a quarter of a second in: a
    // shorter run is over before anyone could read it, and the window is drawn once, at its
    // end, without flashing. Other long work takes every call.
    const auto now = std::chrono::steady_clock::now();
    if (m_state == State::InRun &&
        now < (m_runShown ? m_lastTurn + kRunTurnEvery : m_runStart + kRunShownAfter))
        return;
    m_lastTurn = now;
    ShowRun();
    FlushBoxes();
    if (!m_disabler && m_state == State::InHandler) {
        // From the first sign of long work on, the windows take no input until it ends.
        m_focusBeforeRun = FindFocus();
        m_disabler = std::make_unique<wxWindowDisabler>(true);
    }
    // Paint, and let the toolkit breathe; input goes to disabled windows and is dropped, and
    // Deliver refuses anything that would start a second handler.
    wxTheApp->Yield(true);
}

void WxDialog::OnCharHook(wxKeyEvent& event) {
    if (Ended())
        return;
    wxWindow* focus = FindFocus();
    // During a run the list and its find box take their keys as between runs.
    const bool inList =
        m_list && focus && (focus == m_list || focus->GetParent() == m_list || focus == m_findBox);
    const bool browsing = m_state == State::InRun && m_runShown && inList;
    if ((m_state == State::Idle || browsing) && HandleListKey(event, focus))
        return;
    const bool focusStopsRun = m_state == State::InRun && focus == Control(m_runButton);
    switch (RouteKey(event.GetKeyCode(), event.GetModifiers(), focus, Busy() && !browsing,
                     focusStopsRun)) {
        case KeyRoute::Cancel:
            Deliver(Message::Command(IDCANCEL));
            break;
        case KeyRoute::Ok:
            Deliver(Message::Command(IDOK));
            break;
        case KeyRoute::Help:
            if (m_settings.onHelp)
                m_settings.onHelp();
            break;
        case KeyRoute::ContextMenu:
            ShowContextMenu();
            break;
        case KeyRoute::Control:
            event.Skip();
            break;
        case KeyRoute::Dropped:
            break;
    }
}

Message WxDialog::CloseMessage() const {
    Message close = Message::Plain(WM_CLOSE);
    if (m_sessionEnding)
        close.param = kCloseSessionEnding;
    return close;
}

void WxDialog::CloseForSessionEnd() {
    m_sessionEnding = true;
    // A message box's modal loop is the toolkit's own: it ends when the box is answered, here
    // as by its close box (an OK, or a No to a question).
    if (m_messageBox && m_messageBox->GetHandle())
        gtk_dialog_response(GTK_DIALOG(m_messageBox->GetHandle()), GTK_RESPONSE_DELETE_EVENT);
    if (m_choiceBox)
        m_choiceBox->EndModal(wxID_CANCEL);
    Close();
}

void WxDialog::OnClose(wxCloseEvent& event) {
    if (Busy()) {
        // A run in progress stops at once, without its prompt; the window closes as soon as
        // the handler has returned, so the catalogue is saved as on any close. An open Why? box
        // goes first.
        if (m_reasonsBox)
            m_reasonsBox->EndModal(wxID_CLOSE);
        m_closeAfterRun = true;
        Deliver(CloseMessage());
        if (event.CanVeto())
            event.Veto();
        return;
    }
    if (!Ended())
        Deliver(CloseMessage());
    if (!Ended() && event.CanVeto())
        event.Veto();
}

}  // namespace platform::wx
