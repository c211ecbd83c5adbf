// The test list's answers to the mouse and the keyboard: the mark, the row's menu, tooltips.
#include <gtk/gtk.h>

#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxResultCells.h"

namespace platform::wx {

void WxListCtrl::TakeSelectionChanges() {
    // Toolkit workaround: wxWidgets' own handler gives its event the one selected row, found by
    // counting the selected rows and then listing them, each a walk over every row; at 100,000
    // rows that was most of what a Page Down cost. The handler here gives the cursor's row,
    // which is all OnSelectionChanged needs to start from. Should wxWidgets' handler not be
    // found, it stays.
    GtkTreeSelection* selection = gtk_tree_view_get_selection(m_treeView);
    const guint changed = g_signal_lookup("changed", GTK_TYPE_TREE_SELECTION);
    auto* self = static_cast<wxDataViewCtrl*>(this);
    if (g_signal_handlers_block_matched(
            selection, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
            changed, 0, nullptr, nullptr, self) == 1)
        g_signal_connect_after(selection, "changed", G_CALLBACK(OnNativeSelectionChanged), this);
    else
        g_signal_handlers_unblock_matched(
            selection, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
            changed, 0, nullptr, nullptr, self);
}

WxListCtrl::~WxListCtrl() {
    // The native view outlives this part of the control: its selection's changes stop here.
    g_signal_handlers_disconnect_by_func(gtk_tree_view_get_selection(m_treeView),
                                         reinterpret_cast<gpointer>(OnNativeSelectionChanged),
                                         this);
}

void WxListCtrl::OnNativeSelectionChanged(void*, void* data) {
    auto* list = static_cast<WxListCtrl*>(data);
    if (!gtk_widget_get_realized(list->GetHandle()))
        return;  // as wxWidgets' handler does
    const int cursor = list->CursorRow();
    wxDataViewEvent event(wxEVT_DATAVIEW_SELECTION_CHANGED, list,
                          cursor < 0 ? wxDataViewItem() : list->Item(cursor));
    list->HandleWindowEvent(event);
}

void WxListCtrl::OnSelectionChanged(wxDataViewEvent& event) {
    if (!m_quiet) {
        m_oneSelected = false;  // the user's change: it may have selected several rows
        // One row selected: that row; several: the focused row (where Shift or Ctrl took the
        // cursor), which the boxes show. A selected cursor row is the row either way; only
        // otherwise are the selected rows counted, which walks every row the list has.
        const int cursor = CursorRow();
        int count = 1;
        int row = cursor;
        if (cursor < 0 || !IsSelected(Item(cursor))) {
            count = GetSelectedItemsCount();
            row = count == 1 ? RowOf(GetSelection()) : count > 1 ? cursor : -1;
        }
        if (row >= 0) {
            const bool moved = row != m_store.Mark();
            m_store.SetMark(row);
            m_selected = row;
            m_picked = row;
            // GTK selects a right-clicked row without moving its cursor there: the keys move on
            // from the selected row.
            if (count == 1 && cursor != row)
                MoveSelection(row, row);
            // A move of the mark loads the boxes as a click does, by keyboard or by mouse alike.
            if (moved && m_onClick)
                CallAfter([this] { m_onClick(); });
        } else {
            m_selected = -1;
        }
    }
    event.Skip();
}

void WxListCtrl::OnKeyDown(wxKeyEvent& event) {
    event.Skip();  // the native view moves the cursor
    switch (event.GetKeyCode()) {
        case WXK_UP:
        case WXK_DOWN:
        case WXK_HOME:
        case WXK_END:
        case WXK_PAGEUP:
        case WXK_PAGEDOWN:
            break;
        default:
            return;
    }
    // With no row selected GTK's first move only selects the cursor's row; select it here, so
    // that the key moves on from there as it does with a row selected.
    const int row = CursorRow();
    if (m_selected >= 0 || row < 0 || row >= RowCount())
        return;
    MoveSelection(-1, row);
    const bool moved = row != m_store.Mark();
    m_store.SetMark(row);
    if (moved && m_onClick)
        CallAfter([this] { m_onClick(); });
}

void WxListCtrl::OnMouseUp(wxMouseEvent& event) {
    event.Skip();  // the list handles the click as usual
    if (m_onClick)
        CallAfter([this] { m_onClick(); });
}

wxPoint WxListCtrl::ListPoint(const wxMouseEvent& event) const {
    // The pointer comes in the coordinates of the rows' own area, below the header.
    int x = 0, y = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(m_treeView, event.GetX(), event.GetY(), &x,
                                                      &y);
    return {x, y};
}

void WxListCtrl::OnRightDown(wxMouseEvent& event) {
    const int row = RowAt(ListPoint(event)).first;
    if (row < 0 || !IsEnabled() || !m_onContextMenu) {
        event.Skip();  // below the rows: the window's own menu, as a right click elsewhere
        return;
    }
    OpenRowMenu(row);
}

void WxListCtrl::OnContextMenu(wxDataViewEvent& event) {
    // A right click the native view took itself (the first one into the list).
    const int row = RowOf(event.GetItem());
    if (row < 0 || !IsEnabled() || !m_onContextMenu) {
        event.Skip();
        return;
    }
    OpenRowMenu(row);
}

void WxListCtrl::OpenRowMenu(int row) {
    if (m_menuPending)
        return;  // one click, one menu
    // The row under the pointer is marked and the boxes loaded at once, then its menu opens:
    // one right click, one menu, with what it offers for that row. The native view does not see
    // the press, so it is not left waiting for a release that goes to the menu.
    SetFocus();
    m_picked = row;
    // A right click among several selected rows keeps them for the menu's commands; anywhere
    // else it selects its row alone.
    const bool keep = GetSelectedItemsCount() > 1 && IsSelected(Item(row));
    const bool moved = row != m_store.Mark();
    if (moved || !keep) {
        m_store.SetMark(row);
        MoveSelection(m_selected, row);
    }
    if (moved && m_onClick)
        m_onClick();
    m_menuPending = true;
    CallAfter([this] {
        m_menuPending = false;
        m_onContextMenu();
    });
}

void WxListCtrl::OnMotion(wxMouseEvent& event) {
    event.Skip();
    const auto [row, shown] = RowAt(ListPoint(event));
    const wxString tip = row < 0 ? wxString() : BreakLongWords(CellTip(row, shown));
    if (tip.empty())
        m_rowsWindow->UnsetToolTip();
    else if (m_rowsWindow->GetToolTipText() != tip)
        m_rowsWindow->SetToolTip(tip);
}

}  // namespace platform::wx
