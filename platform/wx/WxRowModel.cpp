// The list's rows as the native view reads them, straight from the row store.
#include "platform/wx/WxRowModel.h"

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

}  // namespace platform::wx
