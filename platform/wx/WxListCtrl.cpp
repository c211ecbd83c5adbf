// The test list on wxWidgets: a native list view over the shared row store, with a Result column
// of its own.
#include "platform/wx/WxListCtrl.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/listctrl.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/wx/WxText.h"

namespace platform::wx {

namespace {
// Room around a cell's and a heading's text, as the generic list leaves it.
constexpr int kCellMargin = 12;
constexpr int kHeadingMargin = 16;
constexpr int kIconSize = 16;
constexpr int kIconRoom = kIconSize + 4;  ///< an icon and the gap before its cell's text
/// No column grows by itself beyond this share of the list's width, so that Result, right after
/// Title, always starts in view; Result itself may take a little more.
constexpr double kWidthCapShare = 0.4;
constexpr double kResultCapShare = 0.55;
const char* const kResultHeading = "Result";
/// The most characters a tooltip's line holds without a break.
constexpr std::size_t kTipWordLimit = 70;

int IconIndex(ResultKind kind) {
    switch (kind) {
        case ResultKind::Ok:
            return 0;
        case ResultKind::NotOk:
            return 1;
        case ResultKind::NotDownloaded:
            return 2;
        case ResultKind::None:
            break;
    }
    return -1;
}

/// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

struct Segment {
    double ax, ay, bx, by;
};

}  // namespace

wxString BreakLongWords(const wxString& text) {
    // The toolkit wraps a tooltip between words at a readable width; a word longer than that
    // (an address, say) is broken here, or the tooltip would run off the screen.
    wxString out;
    std::size_t run = 0;
    for (const wxUniChar c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            run = 0;
        } else if (++run > kTipWordLimit) {
            out += '\n';
            run = 1;
        }
        out += c;
    }
    return out;
}

wxBitmap ResultIcon(ResultKind kind) {
    // Drawn pixel by pixel with soft edges: a filled shape in the kind's colour and a white mark
    // on it (a tick in a disc, a cross in a disc, an exclamation mark in a triangle).
    wxImage image(kIconSize, kIconSize);
    image.InitAlpha();
    unsigned char red = 0, green = 0, blue = 0;
    std::vector<Segment> mark;
    const bool triangle = kind == ResultKind::NotDownloaded;
    switch (kind) {
        case ResultKind::Ok:
            red = 0x2E, green = 0x7D, blue = 0x32;
            mark = {{4.5, 8.5, 7, 11}, {7, 11, 11.5, 5.5}};
            break;
        case ResultKind::NotOk:
            red = 0xC6, green = 0x28, blue = 0x28;
            mark = {{5.5, 5.5, 10.5, 10.5}, {10.5, 5.5, 5.5, 10.5}};
            break;
        case ResultKind::NotDownloaded:
            red = 0xB2, green = 0x5E, blue = 0x00;
            mark = {{8, 6, 8, 10}, {8, 12.6, 8, 12.7}};
            break;
        case ResultKind::None:
            break;
    }
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double inside = 0;  // how far inside the shape, in pixels
            if (triangle) {
                // Apex at (8, 1), base along y = 15 from x = 0.5 to 15.5.
                const double halfWidth = 7.5 * (py - 1.0) / 14.0;
                const double toSide =
                    (halfWidth - std::abs(px - 8.0)) * 14.0 / std::hypot(14.0, 7.5);
                inside = std::min(15.0 - py, toSide);
            } else {
                inside = 7.5 - std::hypot(px - 8.0, py - 8.0);
            }
            const double shape = std::clamp(inside + 0.5, 0.0, 1.0);
            double toMark = 1e9;
            for (const Segment& s : mark)
                toMark = std::min(toMark, SegmentDistance(px, py, s.ax, s.ay, s.bx, s.by));
            const double white = std::clamp(1.0 - toMark + 0.5, 0.0, 1.0);
            image.SetRGB(x, y, static_cast<unsigned char>(red + (255 - red) * white),
                         static_cast<unsigned char>(green + (255 - green) * white),
                         static_cast<unsigned char>(blue + (255 - blue) * white));
            image.SetAlpha(x, y, static_cast<unsigned char>(255 * shape));
        }
    return wxBitmap(image);
}

/// The rows as the control reads them: every value is read from the row store when a row is
/// drawn or asked for, so that the control holds no copy of the rows.
class RowModel : public wxDataViewVirtualListModel {
public:
    explicit RowModel(WxListCtrl& list) : m_list(list) {}
    unsigned GetColumnCount() const override { return WxListCtrl::kResultModelColumn + 1; }
    wxString GetColumnType(unsigned column) const override {
        return column == WxListCtrl::kResultModelColumn ? "wxDataViewIconText" : "string";
    }
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override {
        const int r = static_cast<int>(row);
        if (column == WxListCtrl::kResultModelColumn) {
            const int icon = IconIndex(m_list.m_store.Kind(r));
            wxDataViewIconText cell(
                icon < 0 ? wxString() : ToWx(m_list.m_store.Result(r).text),
                icon < 0 ? wxBitmapBundle()
                         : wxBitmapBundle(m_list.m_icons[static_cast<std::size_t>(icon)]));
            value << cell;
        } else {
            value = ToWx(m_list.m_store.Text(r, static_cast<int>(column)));
        }
    }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

private:
    WxListCtrl& m_list;
};

WxListCtrl::WxListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxDataViewCtrl(parent, id, pos, size, wxDV_SINGLE | wxDV_ROW_LINES | wxBORDER_SUNKEN),
      m_store(0, [this](const std::string& text) { return TextWidth(text); }) {
    for (ResultKind kind : {ResultKind::Ok, ResultKind::NotOk, ResultKind::NotDownloaded})
        m_icons[static_cast<std::size_t>(IconIndex(kind))] = ResultIcon(kind);
    m_model = new RowModel(*this);
    AssociateModel(m_model);
    m_model->DecRef();  // the control holds the model from here on
    Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &WxListCtrl::OnSelectionChanged, this);
    Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &WxListCtrl::OnContextMenu, this);
    Bind(wxEVT_IDLE, &WxListCtrl::OnIdle, this);
    Bind(wxEVT_SIZE, &WxListCtrl::OnSize, this);
    m_treeView = GTK_TREE_VIEW(GtkGetTreeView());
    m_rowsWindow = GetMainWindow();
    m_rowsWindow->Bind(wxEVT_LEFT_UP, &WxListCtrl::OnMouseUp, this);
    Bind(wxEVT_KEY_DOWN, &WxListCtrl::OnKeyDown, this);
    m_rowsWindow->Bind(wxEVT_RIGHT_DOWN, &WxListCtrl::OnRightDown, this);
    m_rowsWindow->Bind(wxEVT_RIGHT_DCLICK, &WxListCtrl::OnRightDown, this);  // a quick second one
    m_rowsWindow->Bind(wxEVT_MOTION, &WxListCtrl::OnMotion, this);
}

WxListCtrl::~WxListCtrl() = default;

int WxListCtrl::ShownColumn(int column) const {
    return m_hasResultColumn && column >= kResultColumn ? column + 1 : column;
}

wxDataViewItem WxListCtrl::Item(int row) const {
    return m_model->GetItem(static_cast<unsigned>(row));
}

int WxListCtrl::RowOf(const wxDataViewItem& item) const {
    return item.IsOk() ? static_cast<int>(m_model->GetRow(item)) : -1;
}

void WxListCtrl::SetCellText(int row, int column, const std::string& text) {
    if (column >= ColumnCount())
        return;
    const bool hadResult = m_store.Kind(row) != ResultKind::None;
    if (m_store.SetText(row, column, text)) {
        NoteChanged(row);
        m_dirty = true;
        m_resultsChanged = m_resultsChanged || hadResult;
        m_widestResultStale = m_widestResultStale || hadResult;
    }
}

void WxListCtrl::InsertRow(int row, const std::string& text) {
    row = std::clamp(row, 0, RowCount());
    m_store.InsertRow(row, ColumnCount() > 0 ? text : std::string());
    if (m_selected >= row)
        ++m_selected;
    if (m_changedFrom >= row)
        ++m_changedFrom;
    if (m_changedTo >= row)
        ++m_changedTo;
    if (m_redraw && !m_batching && m_shownRows + 1 == RowCount()) {
        m_quiet = true;
        m_model->RowInserted(static_cast<unsigned>(row));
        m_quiet = false;
        ++m_shownRows;
    }
    m_markPending = true;
    m_dirty = true;
}

void WxListCtrl::DeleteRow(int row) {
    const bool hadResult = m_store.Kind(row) != ResultKind::None;
    if (!m_store.DeleteRow(row))
        return;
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
    if (m_shownRows == RowCount() + 1) {
        m_quiet = true;
        m_model->RowDeleted(static_cast<unsigned>(row));
        m_quiet = false;
        --m_shownRows;
    }
    m_markPending = true;
    m_dirty = true;
    Flush();
}

void WxListCtrl::MoveSelection(int, int to) {
    m_quiet = true;
    if (to >= 0 && to < m_shownRows) {
        // The native cursor moves with the mark, so that the keys move on from the marked row.
        GtkTreePath* path = gtk_tree_path_new_from_indices(to, -1);
        gtk_tree_view_set_cursor(m_treeView, path, nullptr, FALSE);
        gtk_tree_path_free(path);
        Select(Item(to));
    } else {
        UnselectAll();
    }
    m_selected = to;
    m_quiet = false;
}

void WxListCtrl::SelectRow(int row) {
    if (row < 0 || row >= RowCount())
        return;
    Flush();
    m_store.SetMark(row);
    MoveSelection(m_selected, row);
}

void WxListCtrl::MarkRow(int row) {
    m_store.SetMark(m_store.HasRow(row) ? row : -1);
    m_markPending = true;
    if (!m_batching)
        Flush();
}

void WxListCtrl::KeepHeadingsOutOfTab() {
    // Toolkit workaround: GTK makes each clickable heading a button that Tab stops on (and wx
    // makes them clickable); headings that sort nothing need no click, and the list stays one
    // Tab stop.
    for (int c = 0; GtkTreeViewColumn* column = gtk_tree_view_get_column(m_treeView, c); ++c)
        if (gtk_tree_view_column_get_clickable(column))
            gtk_tree_view_column_set_clickable(column, FALSE);
}

void WxListCtrl::AddColumn(int column, const std::string& heading) {
    // Columns come in order: the model's column of a program column is its place.
    column = ColumnCount();
    m_headings.push_back(heading);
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
        AppendIconTextColumn(kResultHeading, kResultModelColumn, wxDATAVIEW_CELL_INERT,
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
    }
}

int WxListCtrl::WidthCap(double share) const {
    return std::max(static_cast<int>(GetClientSize().GetWidth() * share),
                    TextWidth("Description") + kHeadingMargin);
}

int WxListCtrl::ResultCellWidth(const RowResult& result) const {
    return result.kind == ResultKind::None ? 0 : kIconRoom + TextWidth(result.text) + kCellMargin;
}

int WxListCtrl::ResultWidth() {
    if (m_widestResultStale) {
        // A result that may have been the widest went: measure them all again.
        m_widestResult = 0;
        for (int r = 0; r < RowCount(); ++r)
            m_widestResult = std::max(m_widestResult, ResultCellWidth(m_store.Result(r)));
        m_widestResultStale = false;
    }
    return std::min(std::max(m_widestResult, TextWidth(kResultHeading) + kHeadingMargin),
                    WidthCap(kResultCapShare));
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

void WxListCtrl::SetResult(int row, const RowResult& result) {
    if (!m_store.HasRow(row))
        return;
    const int before = ResultCellWidth(m_store.Result(row));
    const int after = ResultCellWidth(result);
    if (before == m_widestResult && after < before)
        m_widestResultStale = true;
    m_widestResult = std::max(m_widestResult, after);
    m_store.SetResult(row, result);
    NoteChanged(row);
    m_resultsChanged = true;
    m_dirty = true;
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
    if (m_shownRows != RowCount()) {
        // Rows came or went while the control was not told one by one: it reads them anew.
        m_quiet = true;
        m_model->Reset(static_cast<unsigned>(RowCount()));
        m_quiet = false;
        m_shownRows = RowCount();
        m_markPending = true;
        m_dirty = true;
        m_changedTo = m_changedFrom - 1;  // every row was read anew
    }
    if (m_changedFrom <= m_changedTo) {
        // The rows that changed since the last Flush, told once each: the native view drops
        // what it kept of their cells for screen readers and draws them again. During a run
        // these are the few rows judged since the last keep-alive.
        m_quiet = true;
        for (int row = m_changedFrom; row <= std::min(m_changedTo, RowCount() - 1); ++row)
            m_model->RowChanged(static_cast<unsigned>(row));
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
        if (width != m_resultShownWidth) {
            GetColumn(kResultColumn)->SetWidth(width);
            m_resultShownWidth = width;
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
        GtkTreePath* path = gtk_tree_path_new_from_indices(std::max(m_selected, 0), -1);
        gtk_tree_view_set_cursor(m_treeView, path, nullptr, FALSE);
        gtk_tree_path_free(path);
        if (m_selected < 0)
            UnselectAll();
        m_quiet = false;
    }
    if (m_showPending >= 0) {
        if (m_showPending < RowCount())
            ScrollTo(m_showPending);
        m_showPending = -1;
    }
    if (m_dirty) {
        Refresh(false);
        m_dirty = false;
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

wxString WxListCtrl::ShownText(int row, int shown) const {
    if (!m_store.HasRow(row))
        return {};
    if (m_hasResultColumn && shown == kResultColumn)
        return ToWx(m_store.Kind(row) == ResultKind::None ? std::string()
                                                          : m_store.Result(row).text);
    if (m_hasResultColumn && shown > kResultColumn)
        --shown;
    return ToWx(m_store.Text(row, shown));
}

int WxListCtrl::ShownIcon(int row, int shown) const {
    if (!m_hasResultColumn || shown != kResultColumn || !m_store.HasRow(row))
        return -1;
    return IconIndex(m_store.Kind(row));
}

bool WxListCtrl::GetColumn(int shown, wxListItem& heading) const {
    if (shown < 0 || shown >= static_cast<int>(GetColumnCount()))
        return false;
    heading.SetText(GetColumn(static_cast<unsigned>(shown))->GetTitle());
    return true;
}

int WxListCtrl::GetColumnWidth(int shown) const {
    if (shown < 0 || shown >= static_cast<int>(GetColumnCount()))
        return 0;
    return GetColumn(static_cast<unsigned>(shown))->GetWidth();
}

wxString WxListCtrl::GetItemText(int row, int shown) const {
    return ShownText(row, shown);
}

bool WxListCtrl::GetItem(wxListItem& item) const {
    const int row = static_cast<int>(item.GetId());
    if (!m_store.HasRow(row))
        return false;
    item.SetText(ShownText(row, item.GetColumn()));
    item.SetImage(ShownIcon(row, item.GetColumn()));
    return true;
}

bool WxListCtrl::GetSubItemRect(int row, int shown, wxRect& rect) const {
    if (row < 0 || row >= m_shownRows || shown < 0 || shown >= static_cast<int>(GetColumnCount()))
        return false;
    rect = wxDataViewCtrl::GetItemRect(Item(row), GetColumn(static_cast<unsigned>(shown)));
    return !rect.IsEmpty();
}

bool WxListCtrl::GetItemRect(int row, wxRect& rect) const {
    if (row < 0 || row >= m_shownRows)
        return false;
    rect = wxDataViewCtrl::GetItemRect(Item(row));
    return !rect.IsEmpty();
}

void WxListCtrl::ScrollTo(int row) {
    // Scrolled at once: GTK's own scrolling glides, and the row would not yet be in view.
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle area{};
    gtk_tree_view_get_background_area(m_treeView, path, nullptr, &area);
    gtk_tree_path_free(path);
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(m_treeView));
    if (!scroll || area.height <= 0) {
        EnsureVisible(Item(row));
        return;
    }
    const double value = gtk_adjustment_get_value(scroll);
    const double page = gtk_adjustment_get_page_size(scroll);
    if (area.y < 0)
        gtk_adjustment_set_value(scroll, value + area.y);
    else if (area.y + area.height > page)
        gtk_adjustment_set_value(scroll, value + area.y + area.height - page);
}

int WxListCtrl::CursorRow() const {
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(m_treeView, &path, nullptr);
    if (!path)
        return -1;
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

int WxListCtrl::TopRow() const {
    GtkTreePath* first = nullptr;
    if (!gtk_tree_view_get_visible_range(m_treeView, &first, nullptr) || !first)
        return 0;
    const int row = gtk_tree_path_get_indices(first)[0];
    gtk_tree_path_free(first);
    return row;
}

std::pair<int, int> WxListCtrl::RowAt(const wxPoint& point) const {
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    HitTest(point, item, column);
    const int row = RowOf(item);
    if (row < 0 || !column)
        return {-1, -1};
    return {row, GetColumnPosition(column)};
}

wxString WxListCtrl::CellTip(int row, int shown) const {
    if (!m_store.HasRow(row) || shown < 0 || shown >= static_cast<int>(GetColumnCount()))
        return {};
    if (m_hasResultColumn && shown == kResultColumn) {
        const RowResult result = m_store.Result(row);
        if (result.kind == ResultKind::None)
            return {};
        std::string tip = result.text;
        if (!result.reasons.empty())
            tip += "\n" + result.reasons;
        while (!tip.empty() && tip.back() == '\n')
            tip.pop_back();
        return ToWx(tip);
    }
    const int column = m_hasResultColumn && shown > kResultColumn ? shown - 1 : shown;
    const std::string& text = m_store.Text(row, column);
    if (TextWidth(text) + kCellMargin <= GetColumnWidth(shown))
        return {};  // shown whole already
    return ToWx(text);
}

void WxListCtrl::OnSelectionChanged(wxDataViewEvent& event) {
    if (!m_quiet) {
        const int row = RowOf(GetSelection());
        if (row >= 0) {
            const bool moved = row != m_store.Mark();
            m_store.SetMark(row);
            m_selected = row;
            // GTK selects a right-clicked row without moving its cursor there: the keys move on
            // from the selected row.
            if (CursorRow() != row)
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
    if (row != m_store.Mark()) {
        m_store.SetMark(row);
        MoveSelection(m_selected, row);
        if (m_onClick)
            m_onClick();
    }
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
