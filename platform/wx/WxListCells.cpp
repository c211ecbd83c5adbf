// The test list read cell by cell: what each cell shows and says in its tooltip, and where the
// rows and cells are on screen.
#include <gtk/gtk.h>

#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxResultCells.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

// Answers report-list questions about cells, headings and places on screen. PartOf turns a control
// column into what it shows (a program column, the result or one of its details), and the row
// store supplies the text. ShownText and ShownIcon give what a cell shows; GetItem and GetItemText
// pass these on, and CellTip adds a result's reasons or a cut-short text. Rectangles and hit tests
// go through the view's place of a row (PosOf, RowAtPos), so a row the view hides has no
// rectangle.
wxString WxListCtrl::ShownText(int row, int shown) const {
    if (!m_store.HasRow(row))
        return {};
    const ShownPart part = PartOf(shown);
    switch (part.kind) {
        case ShownPart::Result:
            return ToWx(m_store.Result(row).text);
        case ShownPart::Detail:
            return ToWx(DetailText(row, part.index));
        case ShownPart::Program:
            return ToWx(m_store.Text(row, part.index));
        case ShownPart::None:
            break;
    }
    return {};
}

int WxListCtrl::ShownIcon(int row, int shown) const {
    // Only the Result column has an icon; any other column, or a row not in the store, gives -1.
    if (PartOf(shown).kind != ShownPart::Result || !m_store.HasRow(row))
        return -1;
    return IconIndex(m_store.Tone(row));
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
    const int pos = PosOf(row);
    // The row must be shown: PosOf is -1 for a row the view hides, and a place at or past
    // m_shownRows is one the native view has not been told of yet.
    if (pos < 0 || pos >= m_shownRows || shown < 0 || shown >= static_cast<int>(GetColumnCount()))
        return false;
    rect = wxDataViewCtrl::GetItemRect(Item(row), GetColumn(static_cast<unsigned>(shown)));
    // An empty rectangle counts as no rectangle.
    return !rect.IsEmpty();
}

bool WxListCtrl::GetItemRect(int row, wxRect& rect) const {
    const int pos = PosOf(row);
    if (pos < 0 || pos >= m_shownRows)
        return false;
    rect = wxDataViewCtrl::GetItemRect(Item(row));
    return !rect.IsEmpty();
}

wxString WxListCtrl::CellTip(int row, int shown) const {
    if (!m_store.HasRow(row) || shown < 0 || shown >= static_cast<int>(GetColumnCount()))
        return {};
    const ShownPart part = PartOf(shown);
    if (part.kind == ShownPart::Result) {
        const RowResult& result = m_store.Result(row);
        // A row without a result has no tip in the Result column.
        if (result.tone == RowTone::None)
            return {};
        std::string tip = result.text;
        if (!result.reasons.empty())
            tip += "\n" + result.reasons;
        // Trailing newlines, from the text or the reasons, are dropped so the tip ends on its last
        // line.
        while (!tip.empty() && tip.back() == '\n')
            tip.pop_back();
        return ToWx(tip);
    }
    const std::string& text = part.kind == ShownPart::Detail ? DetailText(row, part.index)
                                                             : m_store.Text(row, part.index);
    // Example: a 90-pixel text plus the 12-pixel margin fits a 110-pixel column, so it gets no
    // tip; in a 100-pixel column its whole text becomes the tip.
    if (TextWidth(text) + kCellMargin <= GetColumnWidth(shown))
        return {};  // shown whole already
    return ToWx(text);
}

int WxListCtrl::TopRow() const {
    GtkTreePath* first = nullptr;
    // With no row in view GTK gives no path, and the top row is taken as 0.
    if (!gtk_tree_view_get_visible_range(m_treeView, &first, nullptr) || !first)
        return 0;
    const int pos = gtk_tree_path_get_indices(first)[0];
    gtk_tree_path_free(first);
    // The first place in view is mapped back to a row; max turns a negative from RowAtPos into 0.
    return std::max(RowAtPos(pos), 0);
}

std::pair<int, int> WxListCtrl::RowAt(const wxPoint& point) const {
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    HitTest(point, item, column);
    const int row = RowOf(item);
    // A point on no row, or outside every column, gives -1, -1.
    if (row < 0 || !column)
        return {-1, -1};
    return {row, GetColumnPosition(column)};
}

}  // namespace platform::wx
