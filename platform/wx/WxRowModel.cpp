// The list's rows as the native view reads them, straight from the row store; many rows removed
// at once.
#include "platform/wx/WxRowModel.h"

#include <algorithm>

#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxResultCells.h"
#include "platform/wx/WxText.h"

#include <wx/settings.h>

namespace platform::wx {

unsigned RowModel::GetColumnCount() const {
    return WxListCtrl::kDetailModelColumn + static_cast<unsigned>(m_list.DetailCount());
}

wxString RowModel::GetColumnType(unsigned column) const {
    return column == WxListCtrl::kResultModelColumn ? "wxDataViewIconText" : "string";
}

void RowModel::GetValueByRow(wxVariant& value, unsigned row, unsigned column) const {
    const int r = m_list.RowAtPos(static_cast<int>(row));
    if (column == WxListCtrl::kResultModelColumn) {
        const int icon = IconIndex(m_list.m_store.Tone(r));
        wxDataViewIconText cell(
            icon < 0 ? wxString() : ToWx(m_list.m_store.Result(r).text),
            icon < 0 ? wxBitmapBundle()
                     : wxBitmapBundle(m_list.m_icons[static_cast<std::size_t>(icon)]));
        value << cell;
    } else if (column >= WxListCtrl::kDetailModelColumn) {
        value =
            ToWx(m_list.DetailText(r, static_cast<int>(column - WxListCtrl::kDetailModelColumn)));
    } else {
        value = ToWx(m_list.m_store.Text(r, static_cast<int>(column)));
    }
}

bool RowModel::GetAttrByRow(unsigned row, unsigned column, wxDataViewItemAttr& attr) const {
    if (column < WxListCtrl::kResultModelColumn)
        return false;
    const int r = m_list.RowAtPos(static_cast<int>(row));
    if (!m_list.m_store.HasRow(r) || !m_list.m_store.Result(r).earlier)
        return false;
    attr.SetColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    return true;
}

void WxListCtrl::DeleteRows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [this](int r) { return !m_store.HasRow(r); }),
        rows.end());
    if (rows.empty())
        return;
    const bool hadResult = std::any_of(rows.begin(), rows.end(),
                                       [this](int r) { return m_store.Tone(r) != RowTone::None; });
    // The row shown selected moves up by the rows removed above it, or goes with its row.
    if (m_selected >= 0) {
        const auto at = std::lower_bound(rows.begin(), rows.end(), m_selected);
        m_selected = at != rows.end() && *at == m_selected
                         ? -1
                         : m_selected - static_cast<int>(at - rows.begin());
    }
    m_store.DeleteRows(rows);
    m_rowsMoved = true;
    m_resultsChanged = m_resultsChanged || hadResult;
    m_widestResultStale = m_widestResultStale || hadResult;
    // Every row is read anew at the next Flush, once, rather than told gone one by one.
    m_changedFrom = 0;
    m_changedTo = -1;
    m_viewStale = true;
    m_markPending = true;
    m_dirty = true;
    if (m_redraw)
        Flush();
}

}  // namespace platform::wx
