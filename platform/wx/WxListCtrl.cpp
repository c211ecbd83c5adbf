// The test list on wxWidgets: a virtual report-view wxListCtrl over the shared row store, with a
// Result column of the window's own.
#include "platform/wx/WxListCtrl.h"

#include <wx/dcclient.h>
#include <wx/image.h>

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

WxListCtrl::WxListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN),
      m_store(0, [this](const std::string& text) { return TextWidth(text); }) {
    // One icon per result kind but None.
    auto* icons = new wxImageList(kIconSize, kIconSize, true, 3);
    for (ResultKind kind : {ResultKind::Ok, ResultKind::NotOk, ResultKind::NotDownloaded})
        icons->Add(ResultIcon(kind));
    AssignImageList(icons, wxIMAGE_LIST_SMALL);  // the list owns it and outlives its use
    Bind(wxEVT_LIST_ITEM_SELECTED, &WxListCtrl::OnSelected, this);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &WxListCtrl::OnDeselected, this);
    Bind(wxEVT_IDLE, &WxListCtrl::OnIdle, this);
    Bind(wxEVT_SIZE, &WxListCtrl::OnSize, this);
    // Mouse events go to the list's inner window that shows the rows (the one it scrolls), not
    // to the list; the header is left out, so a click on a heading is not a click in the list.
    m_rowsWindow = GetTargetWindow();
    m_rowsWindow->Bind(wxEVT_LEFT_UP, &WxListCtrl::OnMouseUp, this);
    m_rowsWindow->Bind(wxEVT_RIGHT_DOWN, &WxListCtrl::OnRightDown, this);
    m_rowsWindow->Bind(wxEVT_RIGHT_DCLICK, &WxListCtrl::OnRightDown, this);  // a quick second one
    m_rowsWindow->Bind(wxEVT_MOTION, &WxListCtrl::OnMotion, this);
}

int WxListCtrl::ShownColumn(int column) const {
    return m_hasResultColumn && column >= kResultColumn ? column + 1 : column;
}

void WxListCtrl::SetCellText(int row, int column, const std::string& text) {
    if (column >= ColumnCount())
        return;
    const bool hadResult = m_store.Kind(row) != ResultKind::None;
    if (m_store.SetText(row, column, text)) {
        m_dirty = true;
        m_resultsChanged = m_resultsChanged || hadResult;
        m_widestResultStale = m_widestResultStale || hadResult;
    }
}

void WxListCtrl::InsertRow(int row, const std::string& text) {
    row = std::clamp(row, 0, RowCount());
    m_store.InsertRow(row, ColumnCount() > 0 ? text : std::string());
    if (m_selected >= row) {
        SetItemCount(RowCount());
        MoveSelection(m_selected, m_selected + 1);
    }
    m_dirty = true;
}

void WxListCtrl::DeleteRow(int row) {
    const bool hadResult = m_store.Kind(row) != ResultKind::None;
    if (!m_store.DeleteRow(row))
        return;
    m_resultsChanged = m_resultsChanged || hadResult;
    m_widestResultStale = m_widestResultStale || hadResult;
    if (m_selected == row)
        MoveSelection(row, -1);
    else if (m_selected > row)
        MoveSelection(m_selected, m_selected - 1);
    m_dirty = true;
    Flush();
}

void WxListCtrl::MoveSelection(int from, int to) {
    m_quiet = true;
    if (from >= 0 && from < RowCount() + 1)
        SetItemState(from, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    if (to >= 0 && to < RowCount()) {
        SetItemCount(RowCount());
        SetItemState(to, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    m_selected = to;
    m_quiet = false;
}

void WxListCtrl::SelectRow(int row) {
    if (row < 0 || row >= RowCount())
        return;
    Flush();
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_store.SetMark(row);
    m_selected = row;
}

void WxListCtrl::MarkRow(int row) {
    m_store.SetMark(m_store.HasRow(row) ? row : -1);
    m_markPending = true;
    if (!m_batching)
        Flush();
}

void WxListCtrl::AddColumn(int column, const std::string& heading) {
    column = std::clamp(column, 0, ColumnCount());
    m_headings.insert(m_headings.begin() + column, heading);
    m_store.InsertColumn(column);
    const int width = TextWidth(heading) + kHeadingMargin;
    m_widths.insert(m_widths.begin() + column, width);
    m_shownWidths.insert(m_shownWidths.begin() + column, width);
    m_wanted.insert(m_wanted.begin() + column, -1);
    wxListCtrl::InsertColumn(ShownColumn(column), ToWx(heading), wxLIST_FORMAT_LEFT, width);
    if (!m_hasResultColumn) {
        // The results' column comes right after the program's first column (Title), where the
        // list's default width always shows it.
        m_resultShownWidth = ResultWidth();
        wxListCtrl::InsertColumn(kResultColumn, kResultHeading, wxLIST_FORMAT_LEFT,
                                 m_resultShownWidth);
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
    m_resultsChanged = true;
    m_dirty = true;
}

void WxListCtrl::ShowRow(int row) {
    if (!m_store.HasRow(row))
        return;
    m_showPending = row;
    if (!m_batching)
        Flush();
}

void WxListCtrl::Flush() {
    if (static_cast<long>(RowCount()) != wxListCtrl::GetItemCount()) {
        m_quiet = true;
        SetItemCount(static_cast<long>(RowCount()));
        m_quiet = false;
        m_dirty = true;
    }
    for (std::size_t c = 0; c < m_widths.size(); ++c)
        if (m_widths[c] != m_shownWidths[c]) {
            wxListCtrl::SetColumnWidth(ShownColumn(static_cast<int>(c)), m_widths[c]);
            m_shownWidths[c] = m_widths[c];
        }
    if (m_resultsChanged && m_hasResultColumn) {
        m_resultsChanged = false;
        const int width = ResultWidth();
        if (width != m_resultShownWidth) {
            wxListCtrl::SetColumnWidth(kResultColumn, width);
            m_resultShownWidth = width;
        }
    }
    if (m_markPending) {
        m_markPending = false;
        if (m_selected != m_store.Mark())
            MoveSelection(m_selected, m_store.Mark());
    }
    if (m_showPending >= 0) {
        if (m_showPending < RowCount())
            EnsureVisible(m_showPending);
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

wxString WxListCtrl::OnGetItemText(long item, long column) const {
    const int row = static_cast<int>(item);
    if (m_hasResultColumn && column == kResultColumn)
        return ToWx(m_store.Kind(row) == ResultKind::None ? std::string()
                                                          : m_store.Result(row).text);
    if (m_hasResultColumn && column > kResultColumn)
        --column;
    return ToWx(m_store.Text(row, static_cast<int>(column)));
}

int WxListCtrl::OnGetItemImage(long) const {
    return -1;
}

int WxListCtrl::OnGetItemColumnImage(long item, long column) const {
    if (!m_hasResultColumn || column != kResultColumn)
        return -1;
    return IconIndex(m_store.Kind(static_cast<int>(item)));
}

wxString WxListCtrl::CellTip(int row, int shown) const {
    if (!m_store.HasRow(row) || shown < 0 || shown >= wxListCtrl::GetColumnCount())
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
    if (TextWidth(text) + kCellMargin <= wxListCtrl::GetColumnWidth(shown))
        return {};  // shown whole already
    return ToWx(text);
}

void WxListCtrl::OnSelected(wxListEvent& event) {
    if (!m_quiet) {
        const int row = static_cast<int>(event.GetIndex());
        const bool moved = row != m_store.Mark();
        m_store.SetMark(row);
        m_selected = row;
        // A move of the mark loads the boxes as a click does, by keyboard or by mouse alike.
        if (moved && m_onClick)
            CallAfter([this] { m_onClick(); });
    }
    event.Skip();
}

void WxListCtrl::OnDeselected(wxListEvent& event) {
    if (!m_quiet && m_selected == event.GetIndex())
        m_selected = -1;
    event.Skip();
}

void WxListCtrl::OnMouseUp(wxMouseEvent& event) {
    event.Skip();  // the list handles the click as usual
    if (m_onClick)
        CallAfter([this] { m_onClick(); });
}

void WxListCtrl::OnRightDown(wxMouseEvent& event) {
    int flags = 0;
    const long row = HitTest(event.GetPosition(), flags);
    if (row == wxNOT_FOUND || !IsEnabled() || !m_onContextMenu) {
        event.Skip();  // below the rows: the window's own menu, as a right click elsewhere
        return;
    }
    // The row under the pointer is marked and the boxes loaded at once, then its menu opens:
    // one right click, one menu, with what it offers for that row.
    SetFocus();
    if (static_cast<int>(row) != m_store.Mark()) {
        MoveSelection(m_selected, static_cast<int>(row));
        m_store.SetMark(static_cast<int>(row));
        if (m_onClick)
            m_onClick();
    }
    CallAfter([this] { m_onContextMenu(); });
}

void WxListCtrl::OnMotion(wxMouseEvent& event) {
    event.Skip();
    int flags = 0;
    const long row = HitTest(event.GetPosition(), flags);
    // The column under the pointer, from the columns' widths and the sideways scroll.
    const int x = CalcUnscrolledPosition(event.GetPosition()).x;
    int shown = 0;
    for (int left = 0; shown < wxListCtrl::GetColumnCount(); ++shown) {
        left += wxListCtrl::GetColumnWidth(shown);
        if (x < left)
            break;
    }
    const wxString tip =
        row == wxNOT_FOUND ? wxString() : BreakLongWords(CellTip(static_cast<int>(row), shown));
    if (tip.empty())
        m_rowsWindow->UnsetToolTip();
    else if (m_rowsWindow->GetToolTipText() != tip)
        m_rowsWindow->SetToolTip(tip);
}

}  // namespace platform::wx
