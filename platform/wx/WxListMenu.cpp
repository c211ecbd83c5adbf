// The main window's list as a workbench: its context menu (why, open and copy the page, the view,
// the next failure) and the keys that do the same.
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "platform/TextFile.h"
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
    kMenuKeepHistory,
    kMenuOpen,
    kMenuCopy,
    kMenuTestSelected,
    kMenuRemoveSelected,
    kMenuOnlyAttention,
    kMenuNext,
    kMenuPrevious,
    kMenuFind,
    kMenuExport,
    kMenuFollowRun,
    kMenuOwnOrder,
    kMenuSortFirst,                           ///< one item per control column from here
    kMenuResultFirst = kMenuSortFirst + 100,  ///< one item per result filter from here
    kMenuSiteAll = kMenuResultFirst + 20,
    kMenuSiteFirst,  ///< one item per site from here
};

/// A text shown as a menu item's label as it is (an ampersand is no mnemonic).
wxString Literal(const std::string& text) {
    wxString label = ToWx(text);
    label.Replace("&", "&&");
    return label;
}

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
    m_list->SetLinkColumn(m_settings.list.linkColumn);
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
    std::string links;
    const std::vector<int> rows = m_list->SelectedRows();
    if (rows.size() > 1 && m_settings.list.linkColumn >= 0) {
        for (int row : rows) {
            if (row != rows.front())
                links += '\n';
            links += m_list->CellText(row, m_settings.list.linkColumn);
        }
    } else {
        links = MarkedLink();
    }
    if (links.empty() || !wxTheClipboard->Open())
        return;
    wxTheClipboard->SetData(new wxTextDataObject(ToWx(links)));
    wxTheClipboard->Close();
}

void WxDialog::DeliverSelectionCommand(int id) {
    if (id != 0 && m_state == State::Idle && !m_list->SelectedRows().empty())
        Deliver(Message::Command(id));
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
    return HandleRowKey(key, mods, focus);
}

bool WxDialog::HandleRowKey(int key, int mods, wxWindow* focus) {
    if (key == 'H' && mods == wxMOD_CONTROL && m_settings.list.historyCommandId != 0) {
        if (m_list->SelectionMark() >= 0)
            Deliver(Message::Command(m_settings.list.historyCommandId));
        return true;
    }
    const bool inList = focus && (focus == m_list || focus->GetParent() == m_list);
    if (key == 'C' && mods == wxMOD_CONTROL && inList) {
        CopyMarkedLink();
        return true;
    }
    if (key == 'G' && mods == wxMOD_CONTROL && m_state == State::InRun) {
        m_list->FollowRun();
        return true;
    }
    if (key == 'T' && mods == wxMOD_CONTROL && m_settings.list.testSelectedId != 0) {
        DeliverSelectionCommand(m_settings.list.testSelectedId);
        return true;
    }
    // Delete removes the selected rows only from the list: in a box it deletes text.
    if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && mods == wxMOD_NONE && inList &&
        m_settings.list.removeSelectedId != 0) {
        DeliverSelectionCommand(m_settings.list.removeSelectedId);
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
    if (m_settings.list.keepHistoryCommandId != 0) {
        menu.AppendCheckItem(kMenuKeepHistory, ToWx(words.keepHistoryItem));
        menu.Check(kMenuKeepHistory, m_settings.list.keepHistory);
        menu.Enable(kMenuKeepHistory, m_state == State::Idle);
    }
    if (m_settings.list.linkColumn >= 0) {
        menu.Append(kMenuOpen, ToWx(words.openItem));
        menu.Enable(kMenuOpen, IsWebAddress(MarkedLink()));
        const bool several = m_list->SelectedRows().size() > 1;
        menu.Append(kMenuCopy, ToWx(several ? words.copyAllItem : words.copyItem));
        menu.Enable(kMenuCopy, several || !MarkedLink().empty());
    }
    // The commands over the selected rows change the catalogue or start a run: not in a run.
    const bool anySelected = m_state == State::Idle && !m_list->SelectedRows().empty();
    if (m_settings.list.testSelectedId != 0) {
        menu.Append(kMenuTestSelected, ToWx(words.testSelectedItem));
        menu.Enable(kMenuTestSelected, anySelected);
    }
    if (m_settings.list.removeSelectedId != 0) {
        menu.Append(kMenuRemoveSelected, ToWx(words.removeSelectedItem));
        menu.Enable(kMenuRemoveSelected, anySelected);
    }
    menu.AppendSeparator();
    menu.Append(kMenuNext, ToWx(words.nextItem));
    menu.Append(kMenuPrevious, ToWx(words.previousItem));
    const bool anyNeedsAttention = m_list->NeedingAttentionCount() > 0;
    menu.Enable(kMenuNext, anyNeedsAttention);
    menu.Enable(kMenuPrevious, anyNeedsAttention);
    menu.AppendCheckItem(kMenuOnlyAttention, ToWx(words.onlyAttentionItem));
    menu.Check(kMenuOnlyAttention, m_list->OnlyNeedingAttention());
    AddFilterItems(menu);
    if (m_findBox)
        menu.Append(kMenuFind, ToWx(words.findItem));
    if (m_state == State::InRun && !words.followRunItem.empty()) {
        menu.Append(kMenuFollowRun, ToWx(words.followRunItem));
        menu.Enable(kMenuFollowRun, m_list->RunOutOfView());
    }
    if (!words.exportItem.empty()) {
        menu.Append(kMenuExport, ToWx(words.exportItem));
        menu.Enable(kMenuExport, m_state == State::Idle);
    }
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

void WxDialog::AddFilterItems(wxMenu& menu) {
    const WindowWords& words = m_settings.words;
    if (!words.resultItems.empty()) {
        auto* results = new wxMenu;
        for (std::size_t i = 0; i < words.resultItems.size(); ++i) {
            const int id = kMenuResultFirst + static_cast<int>(i);
            results->AppendRadioItem(id, ToWx(words.resultItems[i].second));
            results->Check(id, m_list->ToneFilter() == words.resultItems[i].first);
        }
        menu.AppendSubMenu(results, ToWx(words.resultMenu));
    }
    if (m_settings.list.linkColumn >= 0 && !words.siteMenu.empty()) {
        m_menuSites = m_list->Sites();
        auto* sites = new wxMenu;
        sites->AppendRadioItem(kMenuSiteAll, ToWx(words.allSitesItem));
        sites->Check(kMenuSiteAll, m_list->SiteFilter().empty());
        for (std::size_t i = 0; i < m_menuSites.size(); ++i) {
            const int id = kMenuSiteFirst + static_cast<int>(i);
            sites->AppendRadioItem(id, Literal(m_menuSites[i]));
            sites->Check(id, m_list->SiteFilter() == m_menuSites[i]);
        }
        menu.AppendSubMenu(sites, ToWx(words.siteMenu));
    }
}

bool WxDialog::ChooseFilter(int chosen) {
    const auto& results = m_settings.words.resultItems;
    if (chosen >= kMenuResultFirst &&
        chosen < kMenuResultFirst + static_cast<int>(results.size())) {
        m_list->SetToneFilter(results[static_cast<std::size_t>(chosen - kMenuResultFirst)].first);
        return true;
    }
    if (chosen == kMenuSiteAll) {
        m_list->SetSiteFilter({});
        return true;
    }
    if (chosen >= kMenuSiteFirst &&
        chosen < kMenuSiteFirst + static_cast<int>(m_menuSites.size())) {
        m_list->SetSiteFilter(m_menuSites[static_cast<std::size_t>(chosen - kMenuSiteFirst)]);
        return true;
    }
    return false;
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
    int chosen =
        g_popupForTesting ? g_popupForTesting(*this, menu) : GetPopupMenuSelectionFromUser(menu);
    // An item greyed when the menu opened does nothing.
    if (const wxMenuItem* item = menu.FindItem(chosen); item && !item->IsEnabled())
        chosen = wxID_NONE;
    switch (chosen) {
        case kMenuAbout:
            Deliver(Message::SysCommand(static_cast<int>(m_menuCommand)));
            break;
        case kMenuWhy:
            ShowReasons();
            break;
        case kMenuHistory:
            Deliver(Message::Command(m_settings.list.historyCommandId));
            break;
        case kMenuKeepHistory:
            m_settings.list.keepHistory = !m_settings.list.keepHistory;
            Deliver(Message::Command(m_settings.list.keepHistoryCommandId));
            break;
        case kMenuOpen:
            OpenMarkedLink();
            break;
        case kMenuCopy:
            CopyMarkedLink();
            break;
        case kMenuTestSelected:
            DeliverSelectionCommand(m_settings.list.testSelectedId);
            break;
        case kMenuRemoveSelected:
            DeliverSelectionCommand(m_settings.list.removeSelectedId);
            break;
        case kMenuNext:
        case kMenuPrevious:
            m_list->MarkNextNeedingAttention(chosen == kMenuNext);
            break;
        case kMenuOnlyAttention:
            m_list->SetOnlyNeedingAttention(!m_list->OnlyNeedingAttention());
            break;
        case kMenuFollowRun:
            m_list->FollowRun();
            break;
        case kMenuExport:
            ExportShownRows();
            break;
        case kMenuFind:
            FocusFindBox();
            return;  // the focus stays in the find box
        case kMenuOwnOrder:
            m_list->SortBy(-1);
            break;
        default:
            if (m_list && ChooseFilter(chosen))
                break;
            if (m_list && chosen >= kMenuSortFirst &&
                chosen < kMenuSortFirst + static_cast<int>(m_list->GetColumnCount()))
                m_list->SortBy(chosen - kMenuSortFirst, true);
            break;
    }
    if (focus && !Ended() && (m_state == State::Idle || m_state == State::InRun))
        focus->SetFocus();
}

void WxDialog::ExportShownRows() {
    if (m_state != State::Idle)
        return;
    // One box at a time: the window takes no input while the chooser and its answer are open.
    m_state = State::InHandler;
    const std::string path =
        ChooseFileToSave(m_settings.words.exportTitle, m_settings.words.exportName);
    if (!path.empty())
        ExportShownRowsTo(path);
    if (m_state == State::InHandler)
        m_state = State::Idle;
    if (m_closeAfterRun && !Ended()) {
        m_closeAfterRun = false;
        Deliver(CloseMessage());
    }
}

bool WxDialog::ExportShownRowsTo(const std::string& path) {
    std::string why;
    if (ReplaceFileBytes(path, m_list->ShownAsCsv(), &why) == WriteResult::Ok)
        return true;
    MessageBox(m_settings.words.exportFailed + "\n" + path + (why.empty() ? "" : "\n(" + why + ")"),
               FromWx(m_caption), MB_OK | MB_ICONEXCLAMATION);
    return false;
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
    ReasonsBox box(this, ToWx(m_list->CellText(row, 0)), ToWx(text),
                   {ToWx(m_settings.words.removedLead), ToWx(m_settings.words.addedLead)});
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
