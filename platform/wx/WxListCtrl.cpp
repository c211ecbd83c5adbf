// The test list on wxWidgets: a native list view over the shared row store, with a Result column
// of its own.
#include "platform/wx/WxListCtrl.h"

#include <wx/dcclient.h>
#include <wx/listctrl.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/wx/WxListAccessible.h"
#include "platform/wx/WxResultCells.h"
#include "platform/wx/WxRowModel.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

namespace {
/// No column grows by itself beyond this share of the list's width, so that Result, right after
/// Title, always starts in view (Result itself may take a little more: kResultCapShare).
constexpr double kWidthCapShare = 0.4;
/// A detail as wide as most: the width its column starts with.
constexpr const char* kTypicalDetail = "00.000 s";

}  // namespace

WxListCtrl::WxListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : m_store(0, [this](const std::string& text) { return TextWidth(text); }) {
    // The tree view's accessible, once a screen reader's bridge makes it, is the list's own.
    UseListAccessible();
    Create(parent, id, pos, size, wxDV_MULTIPLE | wxDV_ROW_LINES | wxBORDER_SUNKEN);
    for (RowTone tone : {RowTone::Good, RowTone::Bad, RowTone::Unreachable})
        m_icons[static_cast<std::size_t>(IconIndex(tone))] = ResultIcon(tone);
    m_model = new RowModel(*this);
    AssociateModel(m_model);
    m_model->DecRef();  // the control holds the model from here on
    Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &WxListCtrl::OnSelectionChanged, this);
    Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &WxListCtrl::OnContextMenu, this);
    Bind(wxEVT_IDLE, &WxListCtrl::OnIdle, this);
    Bind(wxEVT_SIZE, &WxListCtrl::OnSize, this);
    Bind(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, &WxListCtrl::OnHeadingClick, this);
    m_treeView = GTK_TREE_VIEW(GtkGetTreeView());
    TakeSelectionChanges();
    m_rowsWindow = GetMainWindow();
    m_rowsWindow->Bind(wxEVT_LEFT_UP, &WxListCtrl::OnMouseUp, this);
    Bind(wxEVT_KEY_DOWN, &WxListCtrl::OnKeyDown, this);
    m_rowsWindow->Bind(wxEVT_RIGHT_DOWN, &WxListCtrl::OnRightDown, this);
    m_rowsWindow->Bind(wxEVT_RIGHT_DCLICK, &WxListCtrl::OnRightDown, this);  // a quick second one
    m_rowsWindow->Bind(wxEVT_MOTION, &WxListCtrl::OnMotion, this);
}

int WxListCtrl::ShownColumn(int column) const {
    return m_hasResultColumn && column >= kResultColumn ? column + 1 + DetailCount() : column;
}

int WxListCtrl::DetailColumn(int detail) const {
    return m_hasResultColumn && detail >= 0 && detail < DetailCount() ? kResultColumn + 1 + detail
                                                                      : -1;
}

WxListCtrl::ShownPart WxListCtrl::PartOf(int shown) const {
    if (shown < 0 || shown >= static_cast<int>(GetColumnCount()))
        return {};
    if (!m_hasResultColumn || shown < kResultColumn)
        return {ShownPart::Program, shown};
    if (shown == kResultColumn)
        return {ShownPart::Result, 0};
    if (shown <= kResultColumn + DetailCount())
        return {ShownPart::Detail, shown - kResultColumn - 1};
    return {ShownPart::Program, shown - 1 - DetailCount()};
}

const std::string& WxListCtrl::DetailText(int row, int detail) const {
    static const std::string none;
    const RowResult& result = m_store.Result(row);
    return detail >= 0 && static_cast<std::size_t>(detail) < result.details.size()
               ? result.details[static_cast<std::size_t>(detail)]
               : none;
}

wxDataViewItem WxListCtrl::Item(int row) const {
    const int pos = PosOf(row);
    return pos < 0 ? wxDataViewItem() : m_model->GetItem(static_cast<unsigned>(pos));
}

int WxListCtrl::RowOf(const wxDataViewItem& item) const {
    return item.IsOk() ? RowAtPos(static_cast<int>(m_model->GetRow(item))) : -1;
}

void WxListCtrl::SetCellText(int row, int column, const std::string& text) {
    if (column >= ColumnCount())
        return;
    const bool hadResult = m_store.Tone(row) != RowTone::None;
    if (m_store.SetText(row, column, text)) {
        NoteChanged(row);
        m_dirty = true;
        m_viewStale = m_viewStale || ViewActive();
        m_resultsChanged = m_resultsChanged || hadResult;
        m_widestResultStale = m_widestResultStale || hadResult;
    }
}

void WxListCtrl::SwapTexts(int a, int b) {
    const bool hadResult = m_store.Tone(a) != RowTone::None || m_store.Tone(b) != RowTone::None;
    if (!m_store.SwapTexts(a, b))
        return;
    NoteChanged(a);
    NoteChanged(b);
    m_dirty = true;
    m_viewStale = m_viewStale || ViewActive();
    m_resultsChanged = m_resultsChanged || hadResult;
    m_widestResultStale = m_widestResultStale || hadResult;
}

void WxListCtrl::InsertRow(int row, const std::string& text) {
    row = std::clamp(row, 0, RowCount());
    m_store.InsertRow(row, ColumnCount() > 0 ? text : std::string());
    m_rowsMoved = true;
    if (m_selected >= row)
        ++m_selected;
    if (m_changedFrom >= row)
        ++m_changedFrom;
    if (m_changedTo >= row)
        ++m_changedTo;
    m_viewStale = m_viewStale || ViewActive();
    if (!ViewActive() && m_redraw && !m_batching && m_shownRows + 1 == RowCount()) {
        m_quiet = true;
        m_model->RowInserted(static_cast<unsigned>(row));
        m_quiet = false;
        ++m_shownRows;
    }
    m_markPending = true;
    m_dirty = true;
}

void WxListCtrl::DeleteRow(int row) {
    const bool hadResult = m_store.Tone(row) != RowTone::None;
    if (!m_store.DeleteRow(row))
        return;
    m_rowsMoved = true;
    m_resultsChanged = m_resultsChanged || hadResult;
    m_widestResultStale = m_widestResultStale || hadResult;
    if (m_selected == row)
        m_selected = -1;
    else if (m_selected > row)
        --m_selected;
    if (m_changedFrom > row)
        --m_changedFrom;
    if (m_changedTo >= row)
        --m_changedTo;
    m_viewStale = m_viewStale || ViewActive();
    if (!ViewActive() && m_shownRows == RowCount() + 1) {
        m_quiet = true;
        m_model->RowDeleted(static_cast<unsigned>(row));
        m_quiet = false;
        --m_shownRows;
    }
    m_markPending = true;
    m_dirty = true;
    if (m_redraw)  // several rows removed at once are shown once, when the redraw comes back
        Flush();
}

void WxListCtrl::MoveSelection(int, int to) {
    m_quiet = true;
    const int pos = PosOf(to);
    // Among several rows selected, the mark moves to one of them (a right click, a run's row)
    // without undoing the user's selection: only the focus moves. (A row selected alone stays
    // so the same way. The selected rows are counted only when it must be: that walks every
    // row the list has.)
    if (pos >= 0 && pos < m_shownRows &&
        (IsSelected(Item(to)) || (m_batching && !m_oneSelected && GetSelectedItemsCount() > 1))) {
        SetCurrentItem(Item(to));
        m_selected = to;
    } else if (pos >= 0 && pos < m_shownRows) {
        // The native cursor moves with the mark, so that the keys move on from the marked row.
        GtkTreePath* path = gtk_tree_path_new_from_indices(pos, -1);
        gtk_tree_view_set_cursor(m_treeView, path, nullptr, FALSE);
        gtk_tree_path_free(path);
        Select(Item(to));
        m_selected = to;
        m_oneSelected = true;  // the cursor's move left its row alone selected
    } else {
        // A row the view hides keeps its mark, but nothing is shown selected.
        UnselectAll();
        m_selected = -1;
        m_oneSelected = true;
    }
    m_quiet = false;
}

void WxListCtrl::SelectRow(int row) {
    if (row < 0 || row >= RowCount())
        return;
    Flush();
    if (PosOf(row) < 0)
        return;  // hidden by the view
    m_picked = row;
    m_store.SetMark(row);
    MoveSelection(m_selected, row);
}

std::vector<int> WxListCtrl::SelectedRows() const {
    wxDataViewItemArray items;
    GetSelections(items);
    std::vector<int> rows;
    rows.reserve(items.size());
    for (const wxDataViewItem& item : items)
        if (const int row = RowOf(item); row >= 0)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

void WxListCtrl::MarkRow(int row) {
    m_store.SetMark(m_store.HasRow(row) ? row : -1);
    m_markPending = true;
    if (!m_batching)
        Flush();
}

void WxListCtrl::KeepHeadingsOutOfTab() {
    // Toolkit workaround: GTK makes each clickable heading a button that Tab stops on; a click
    // on a heading sorts, but the list stays one Tab stop (the keyboard sorts from the menu).
    for (int c = 0; GtkTreeViewColumn* column = gtk_tree_view_get_column(m_treeView, c); ++c)
        if (GtkWidget* button = gtk_tree_view_column_get_button(column))
            if (gtk_widget_get_can_focus(button))
                gtk_widget_set_can_focus(button, FALSE);
}

void WxListCtrl::AddColumn(int column, const std::string& heading) {
    // Columns come in order: the model's column of a program column is its place.
    column = ColumnCount();
    m_headings.push_back(heading);
    m_widestHeading = std::max(m_widestHeading, TextWidth(heading));
    m_store.InsertColumn(column);
    const int width = TextWidth(heading) + kHeadingMargin;
    m_widths.push_back(width);
    m_shownWidths.push_back(width);
    m_wanted.push_back(-1);
    AppendTextColumn(ToWx(heading), static_cast<unsigned>(column), wxDATAVIEW_CELL_INERT, width,
                     wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    if (!m_hasResultColumn) {
        // The results' column comes right after the program's first column (Title), where the
        // list's default width always shows it.
        m_resultShownWidth = ResultWidth();
        AppendIconTextColumn(ToWx(m_resultHeading), kResultModelColumn, wxDATAVIEW_CELL_INERT,
                             m_resultShownWidth, wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
        // Toolkit workaround: GTK sizes a cell's parts once, from the rows it first measures;
        // the icon keeps its room even while no row has a result yet.
        GtkTreeViewColumn* shown = gtk_tree_view_get_column(m_treeView, kResultColumn);
        GList* parts = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(shown));
        for (GList* part = parts; part; part = part->next)
            if (GTK_IS_CELL_RENDERER_PIXBUF(part->data))
                gtk_cell_renderer_set_fixed_size(GTK_CELL_RENDERER(part->data), kIconSize, -1);
        g_list_free(parts);
        m_hasResultColumn = true;
        // The details are short (a time, a number): each column is as wide as its heading or a
        // typical value, whichever is wider.
        for (int d = 0; d < DetailCount(); ++d) {
            const std::string& title = m_detailHeadings[static_cast<std::size_t>(d)];
            const int room = std::max(TextWidth(title) + kHeadingMargin,
                                      TextWidth(kTypicalDetail) + kCellMargin);
            AppendTextColumn(ToWx(title), kDetailModelColumn + static_cast<unsigned>(d),
                             wxDATAVIEW_CELL_INERT, room, wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
        }
    }
}

int WxListCtrl::WidthCap(double share) const {
    return std::max(static_cast<int>(GetClientSize().GetWidth() * share),
                    m_widestHeading + kHeadingMargin);
}

void WxListCtrl::SetWidth(int column, int width) {
    if (column < 0 || column >= ColumnCount())
        return;
    if (width == LVSCW_AUTOSIZE) {
        const int wanted = m_store.Widest(column) + kCellMargin;
        m_wanted[static_cast<std::size_t>(column)] = wanted;
        m_cappedAt = GetClientSize().GetWidth();
        width = std::min(wanted, WidthCap(kWidthCapShare));
    } else if (width == LVSCW_AUTOSIZE_USEHEADER)
        width = TextWidth(m_headings[static_cast<std::size_t>(column)]) + kHeadingMargin;
    m_widths[static_cast<std::size_t>(column)] = width;
    if (m_redraw)
        Flush();
}

int WxListCtrl::Width(int column) const {
    if (column < 0 || column >= ColumnCount())
        return 0;
    return m_widths[static_cast<std::size_t>(column)];
}

void WxListCtrl::SetRedraw(bool redraw) {
    m_redraw = redraw;
    if (redraw)
        Flush();
}

void WxListCtrl::Repaint() {
    m_dirty = true;
    Flush();
}

void WxListCtrl::NoteChanged(int row) {
    if (m_changedTo < m_changedFrom) {
        m_changedFrom = m_changedTo = row;
        return;
    }
    m_changedFrom = std::min(m_changedFrom, row);
    m_changedTo = std::max(m_changedTo, row);
}

void WxListCtrl::ShowRow(int row) {
    if (!m_store.HasRow(row))
        return;
    m_showPending = row;
    if (!m_batching)
        Flush();
}

void WxListCtrl::Flush() {
    ReadRowsAnew();
    if (m_changedFrom <= m_changedTo) {
        // The rows that changed since the last Flush, told once each: the native view drops
        // what it kept of their cells for screen readers and draws them again. During a run
        // these are the few rows judged since the last keep-alive.
        m_quiet = true;
        for (int row = m_changedFrom; row <= std::min(m_changedTo, RowCount() - 1); ++row)
            if (const int pos = PosOf(row); pos >= 0)  // a row the view hides is not shown
                m_model->RowChanged(static_cast<unsigned>(pos));
        m_quiet = false;
        m_changedTo = m_changedFrom - 1;
    }
    for (std::size_t c = 0; c < m_widths.size(); ++c)
        if (m_widths[c] != m_shownWidths[c]) {
            GetColumn(static_cast<unsigned>(ShownColumn(static_cast<int>(c))))
                ->SetWidth(m_widths[c]);
            m_shownWidths[c] = m_widths[c];
        }
    if (m_resultsChanged && m_hasResultColumn) {
        m_resultsChanged = false;
        const int width = ResultWidth();
        if (width != m_resultShownWidth && !(m_resultWidthKept && width < m_resultShownWidth)) {
            GetColumn(kResultColumn)->SetWidth(width);
            m_resultShownWidth = width;
            m_resultWidthKept = false;
        }
    }
    if (m_markPending) {
        m_markPending = false;
        MoveSelection(m_selected, m_store.Mark());
    }
    KeepHeadingsOutOfTab();
    if (m_shownRows > 0 && CursorRow() < 0) {
        // GTK selects the cursor's row when the list takes the focus, and puts the cursor on the
        // first row if there is none: given a cursor, the focus marks nothing by itself.
        m_quiet = true;
        GtkTreePath* path = gtk_tree_path_new_from_indices(std::max(PosOf(m_selected), 0), -1);
        gtk_tree_view_set_cursor(m_treeView, path, nullptr, FALSE);
        gtk_tree_path_free(path);
        if (m_selected < 0)
            UnselectAll();
        m_quiet = false;
    }
    ScrollToPending();
    if (m_dirty) {
        Refresh(false);
        m_dirty = false;
    }
    if (m_viewChanged) {
        const bool moved = m_markMoved;
        m_viewChanged = m_markMoved = false;
        if (m_onViewChanged)
            m_onViewChanged(moved);
    }
}

void WxListCtrl::OnSize(wxSizeEvent& event) {
    event.Skip();
    const int width = GetClientSize().GetWidth();
    if (width == m_cappedAt)
        return;
    m_cappedAt = width;
    for (std::size_t c = 0; c < m_widths.size(); ++c) {
        if (m_wanted[c] < 0)
            continue;
        const int heading = TextWidth(m_headings[c]) + kHeadingMargin;
        m_widths[c] = std::max(std::min(m_wanted[c], WidthCap(kWidthCapShare)), heading);
    }
    m_resultsChanged = true;
    Flush();
}

void WxListCtrl::OnIdle(wxIdleEvent& event) {
    Flush();
    event.Skip();
}

int WxListCtrl::TextWidth(const std::string& text) const {
    if (text.empty())
        return 0;
    // Texts of plain ASCII are measured by their characters' advances, so sizing a column costs
    // no text layout per cell; anything else is laid out by the toolkit.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (!ascii) {
        wxClientDC dc(const_cast<WxListCtrl*>(this));
        dc.SetFont(GetFont());
        return dc.GetTextExtent(ToWx(text)).GetWidth();
    }
    if (!m_advanceKnown) {
        wxClientDC dc(const_cast<WxListCtrl*>(this));
        dc.SetFont(GetFont());
        for (int c = 0x20; c < 0x7F; ++c)
            m_advance[static_cast<std::size_t>(c)] =
                dc.GetTextExtent(wxString(static_cast<wchar_t>(c))).GetWidth();
        m_advanceKnown = true;
    }
    int width = 0;
    for (char c : text)
        width += m_advance[static_cast<unsigned char>(c)];
    return width;
}

int WxListCtrl::CursorRow() const {
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(m_treeView, &path, nullptr);
    if (!path)
        return -1;
    const int pos = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return RowAtPos(pos);
}

}  // namespace platform::wx
