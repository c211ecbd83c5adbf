// The list's rows as the native view reads them, straight from the row store.
#pragma once

#include <wx/dataview.h>

namespace platform::wx {

class WxListCtrl;

/// The rows as the control reads them: every value is read from the row store when a row is
/// drawn or asked for, so that the control holds no copy of the rows.
class RowModel : public wxDataViewVirtualListModel {
public:
    explicit RowModel(WxListCtrl& list) : m_list(list) {}
    unsigned GetColumnCount() const override;
    wxString GetColumnType(unsigned column) const override;
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override;
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }
    /// A result from an earlier session is greyed.
    bool GetAttrByRow(unsigned row, unsigned column, wxDataViewItemAttr& attr) const override;

private:
    WxListCtrl& m_list;
};

}  // namespace platform::wx
