// The main window's list as a workbench: its context menu (why, open and copy the page, the view,
// the next failure) and the keys that do the same.
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "platform/wx/WxDialog.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxReasonsBox.h"
#include "platform/wx/WxShell.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

namespace {

enum MenuId : int {
    kMenuAbout = wxID_HIGHEST + 1,
    kMenuWhy,
    kMenuHistory,
    kMenuOpen,
    kMenuCopy,
    kMenuOnlyAttention,
    kMenuNext,
    kMenuPrevious,
    kMenuFind,
    kMenuOwnOrder,
    kMenuSortFirst,  ///< one item per control column from here
};

/// What chooses a context menu item instead of the user (tests), or empty.
std::function<int(wxWindow&, wxMenu&)> g_popupForTesting;

/// A web address the browser may be handed: http or https only, so that a catalogue's text never
/// opens a local file or starts a program.
bool IsWebAddress(const std::string& text) {
    const wxString lower = ToWx(text).Lower();
    return lower.StartsWith("http://") || lower.StartsWith("https://");
}

}  // namespace

void WxDialog::SetPopupForTesting(std::function<int(wxWindow&, wxMenu&)> choose) {
    g_popupForTesting = std::move(choose);
}

void WxDialog::SetUpList() {
    m_list->SetContextMenuHandler([this] { ShowContextMenu(); });
    m_list->SetResultHeadings(m_settings.words.resultHeading, m_settings.words.detailHeadings);
    m_list->SetSearchedColumns(m_settings.list.searchedColumns);
    m_list->SetViewChangedHandler([this](bool markMoved) { OnListViewChanged(markMoved); });
    const auto box = m_boxes.find(m_settings.list.findBoxId);
    if (box == m_boxes.end())
        return;
    m_findBox = box->second.ctrl;
    m_findBox->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        m_list->SetFindText(FromWx(m_findBox->GetValue()));
        event.Skip();
    });
    // Enter in the find box goes to the rows found; it never ends the program as in the other
    // boxes (bound last, so it runs first and the box's own Enter does not).
    m_findBox->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { m_list->SetFocus(); });
}

int WxDialog::MenuRow() const {
    if (!m_list)
        return -1;
    // During a run the mark follows the row being checked: the menu and the keys act on the row
    // the user picked.
    const int picked = m_list->PickedRow();
    return m_state == State::InRun && picked >= 0 ? picked : m_list->SelectionMark();
}

std::string WxDialog::MarkedLink() const {
    const int row = MenuRow();
    if (row < 0 || m_settings.list.linkColumn < 0)
        return {};
    return m_list->CellText(row, m_settings.list.linkColumn);
}

void WxDialog::CopyMarkedLink() {
    const std::string link = MarkedLink();
    if (link.empty() || !wxTheClipboard->Open())
        return;
    wxTheClipboard->SetData(new wxTextDataObject(ToWx(link)));
    wxTheClipboard->Close();
}

void WxDialog::OpenMarkedLink() {
    const std::string link = MarkedLink();
    if (IsWebAddress(link))
        ShellOpen(link, SW_SHOWNORMAL);
}

void WxDialog::UpdateAttentionButton() {
    wxWindow* button = Control(m_settings.list.attentionButtonId);
    if (!button || !m_list || Ended())
        return;
    const bool any = m_list->NeedingAttentionCount() > 0;
    if (button->IsEnabled() != any)
        button->Enable(any);
}

void WxDialog::UpdateRowButtons() {
    if (!m_list || Ended() || m_runShown)
        return;  // during a run its look decides
    const bool any = m_list->RowCount() == 0 || m_list->ShownRowCount() > 0;
    for (int id : m_settings.list.rowButtonIds)
        if (wxWindow* button = Control(id); button && button->IsEnabled() != any)
            button->Enable(any);
}

void WxDialog::OnListViewChanged(bool markMoved) {
    UpdateRowButtons();
    if (!markMoved)
        return;
    if (m_state == State::Idle)
        Deliver(Message::Notify(m_list->GetId(), LVN_ITEMCHANGED));
    else
        m_markMovedPending = true;
}

void WxDialog::FocusFindBox() {
    if (!m_findBox)
        return;
    m_findBox->SetFocus();
    m_findBox->SelectAll();
}

bool WxDialog::HandleListKey(wxKeyEvent& event, wxWindow* focus) {
    if (!m_list)
        return false;
    const int key = event.GetKeyCode();
    const int mods = event.GetModifiers();
    if (focus && focus == m_findBox && key == WXK_ESCAPE && mods == wxMOD_NONE) {
        // Escape in the find box clears it; in an empty one it goes back to the list. It never
        // ends the program.
        if (m_findBox->IsEmpty())
            m_list->SetFocus();
        else
            m_findBox->Clear();
        return true;
    }
    if (key == 'F' && mods == wxMOD_CONTROL) {
        FocusFindBox();
        return m_findBox != nullptr;
    }
    if (key == WXK_F8 && (mods == wxMOD_NONE || mods == wxMOD_SHIFT)) {
        m_list->MarkNextNeedingAttention(mods == wxMOD_NONE);
        return true;
    }
    if (key == 'N' && mods == (wxMOD_CONTROL | wxMOD_SHIFT)) {
        m_list->SetOnlyNeedingAttention(!m_list->OnlyNeedingAttention());
        return true;
    }
    if (key == 'F' && mods == (wxMOD_CONTROL | wxMOD_SHIFT)) {
        // The button for the rows needing attention, by its key, when it may be clicked.
        const int id = m_settings.list.attentionButtonId;
        if (wxWindow* button = Control(id); button && button->IsEnabled())
            Deliver(Message::Command(id));
        return true;
    }
    if (key == 'H' && mods == wxMOD_CONTROL && m_settings.list.historyCommandId != 0) {
        if (m_list->SelectionMark() >= 0)
            Deliver(Message::Command(m_settings.list.historyCommandId));
        return true;
    }
    if (key == 'C' && mods == wxMOD_CONTROL && focus == m_list) {
        CopyMarkedLink();
        return true;
    }
    return false;
}

void WxDialog::AddListItems(wxMenu& menu) {
    const WindowWords& words = m_settings.words;
    // Why the marked row came out as it did first, the item a right click on a row is most
    // often for; there is nothing to say before the row was judged.
    const int mark = MenuRow();
    menu.Append(kMenuWhy, ToWx(words.whyItem));
    menu.Enable(kMenuWhy, m_list->Result(mark).tone != RowTone::None);
    if (m_settings.list.historyCommandId != 0) {
        menu.Append(kMenuHistory, ToWx(words.historyItem));
        menu.Enable(kMenuHistory, mark >= 0 && m_state == State::Idle);
    }
    if (m_settings.list.linkColumn >= 0) {
        menu.Append(kMenuOpen, ToWx(words.openItem));
        menu.Enable(kMenuOpen, IsWebAddress(MarkedLink()));
        menu.Append(kMenuCopy, ToWx(words.copyItem));
        menu.Enable(kMenuCopy, !MarkedLink().empty());
    }
    menu.AppendSeparator();
    menu.Append(kMenuNext, ToWx(words.nextItem));
    menu.Append(kMenuPrevious, ToWx(words.previousItem));
    const bool anyNeedsAttention = m_list->NeedingAttentionCount() > 0;
    menu.Enable(kMenuNext, anyNeedsAttention);
    menu.Enable(kMenuPrevious, anyNeedsAttention);
    menu.AppendCheckItem(kMenuOnlyAttention, ToWx(words.onlyAttentionItem));
    menu.Check(kMenuOnlyAttention, m_list->OnlyNeedingAttention());
    if (m_findBox)
        menu.Append(kMenuFind, ToWx(words.findItem));
    // Sorting by keyboard: one item per column, and the rows' own order.
    auto* sort = new wxMenu;
    for (unsigned c = 0; c < m_list->GetColumnCount(); ++c) {
        const int id = kMenuSortFirst + static_cast<int>(c);
        sort->AppendRadioItem(id, m_list->GetColumn(c)->GetTitle());
        sort->Check(id, m_list->SortColumn() == static_cast<int>(c));
    }
    sort->AppendRadioItem(kMenuOwnOrder, ToWx(words.ownOrderItem));
    sort->Check(kMenuOwnOrder, m_list->SortColumn() < 0);
    menu.AppendSubMenu(sort, ToWx(words.sortMenu));
}

void WxDialog::ShowContextMenu() {
    const bool inRun = m_state == State::InRun;
    if ((m_state != State::Idle && !(inRun && m_runShown)) || (m_menuText.empty() && !m_list))
        return;
    wxMenu menu;
    if (m_list)
        AddListItems(menu);
    if (!m_menuText.empty()) {  // the program's own item last
        if (menu.GetMenuItemCount() > 0)
            menu.AppendSeparator();
        menu.Append(kMenuAbout, ToWx(m_menuText));
        menu.Enable(kMenuAbout, !inRun);
    }
    // Wherever the focus was, it comes back there when the menu or the box it opens closes.
    wxWindow* focus = FindFocus();
    const int chosen =
        g_popupForTesting ? g_popupForTesting(*this, menu) : GetPopupMenuSelectionFromUser(menu);
    const auto enabled = [&menu](int id) {
        const wxMenuItem* item = menu.FindItem(id);
        return item && item->IsEnabled();
    };
    switch (chosen) {
        case kMenuAbout:
            if (enabled(kMenuAbout))
                Deliver(Message::SysCommand(static_cast<int>(m_menuCommand)));
            break;
        case kMenuWhy:
            if (enabled(kMenuWhy))
                ShowReasons();
            break;
        case kMenuHistory:
            if (enabled(kMenuHistory))
                Deliver(Message::Command(m_settings.list.historyCommandId));
            break;
        case kMenuOpen:
            if (enabled(kMenuOpen))
                OpenMarkedLink();
            break;
        case kMenuCopy:
            if (enabled(kMenuCopy))
                CopyMarkedLink();
            break;
        case kMenuNext:
        case kMenuPrevious:
            if (enabled(chosen))
                m_list->MarkNextNeedingAttention(chosen == kMenuNext);
            break;
        case kMenuOnlyAttention:
            m_list->SetOnlyNeedingAttention(!m_list->OnlyNeedingAttention());
            break;
        case kMenuFind:
            FocusFindBox();
            return;  // the focus stays in the find box
        case kMenuOwnOrder:
            m_list->SortBy(-1);
            break;
        default:
            if (m_list && chosen >= kMenuSortFirst &&
                chosen < kMenuSortFirst + static_cast<int>(m_list->GetColumnCount()))
                m_list->SortBy(chosen - kMenuSortFirst, true);
            break;
    }
    if (focus && !Ended() && (m_state == State::Idle || m_state == State::InRun))
        focus->SetFocus();
}

void WxDialog::ShowReasons() {
    const int row = MenuRow();
    const RowResult result = m_list->Result(row);
    if (result.tone == RowTone::None)
        return;
    std::string text = result.text;
    if (!result.reasons.empty())
        text += "\n\n" + result.reasons;
    // One box at a time: the window takes no input meanwhile (during a run the run waits, and
    // only what stops it gets through).
    const bool idle = m_state == State::Idle;
    if (idle)
        m_state = State::InHandler;
    ReasonsBox box(this, ToWx(m_list->CellText(row, 0)), ToWx(text));
    m_reasonsBox = &box;
    box.ShowModal();
    m_reasonsBox = nullptr;
    if (!idle)
        return;  // the run's handler closes the window if asked to
    if (m_state == State::InHandler)
        m_state = State::Idle;
    if (m_closeAfterRun && !Ended()) {  // the window was asked to close meanwhile
        m_closeAfterRun = false;
        Deliver(CloseMessage());
    }
}

}  // namespace platform::wx
