// Editing the catalogue: the list's columns and rows, and the current fields.
#include <string>

#include "ui/SitequillDlg.h"

using namespace platform;

void CSitequillDlg::SetupColumns() {
    for (int c = 0; c < kTestFieldCount; ++c)
        m_testList.InsertColumn(c, kTestFields[static_cast<std::size_t>(c)].heading, LVCFMT_LEFT);
    m_testList.SetExtendedStyle(0, LVS_EX_FULLROWSELECT);
    AutoSizeColumns();
}

void CSitequillDlg::AutoSizeColumns() {
    const int columns = m_testList.GetHeaderItemCount();
    if (columns < 0)
        return;  // no header control
    m_testList.SetRedraw(false);
    for (int i = 0; i < columns; ++i) {
        m_testList.SetColumnWidth(i, LVSCW_AUTOSIZE);
        const int cells = m_testList.GetColumnWidth(i);
        m_testList.SetColumnWidth(i, LVSCW_AUTOSIZE_USEHEADER);
        const int heading = m_testList.GetColumnWidth(i);
        m_testList.SetColumnWidth(i, cells > heading ? cells : heading);
    }
    m_testList.SetRedraw(true);
    m_testList.Invalidate(true);
}

void CSitequillDlg::RefreshTestCount() {
    m_testCount = m_testList.GetItemCount();
    UpdateData(false);
}

bool CSitequillDlg::IsDuplicate() {
    UpdateData(true);
    m_testCount = m_testList.GetItemCount();
    for (int r = 0; r < m_testCount; ++r)
        if (m_testList.GetItemText(r, kTitleColumn) == m_fields.title &&
            m_testList.GetItemText(r, kUrlColumn) == m_fields.url)
            return true;
    return false;
}

void CSitequillDlg::AddEntry() {
    UpdateData(true);
    if (m_fields.title.empty()) {
        MessageBox("Course Name Blank.\r\nNo entry added.", "Error", MB_OK);
        return;
    }
    if (IsDuplicate() &&
        AfxMessageBox("This entry is already in the list.\r\nDo you really want to add this item?",
                      MB_YESNO) != IDYES)
        return;
    InsertRow(0, m_fields);
    AutoSizeColumns();
    // The new row is marked, so that the boxes (which show it) and the mark name the same row.
    m_testList.SetSelectionMark(0);
    m_testList.EnsureVisible(0);
    RefreshTestCount();
}

void CSitequillDlg::SelectEntry(int r) {
    UpdateData(true);
    // A row that does not exist (a click in an empty list) leaves what the user typed alone.
    if (r >= 0 && r < m_testList.GetItemCount())
        m_fields = RowEntry(r);
    UpdateData(false);
}

void CSitequillDlg::UpdateEntry() {
    UpdateData(true);
    const int mark = m_testList.GetSelectionMark();
    if (!m_fields.title.empty() && RowEntry(mark) != m_fields) {
        SetRow(mark, m_fields);
        m_testList.SetRowResult(mark, {});  // its result was for other texts
    }
    AutoSizeColumns();
}

void CSitequillDlg::RemoveEntry() {
    const int mark = m_testList.GetSelectionMark();
    m_testList.DeleteItem(mark);
    AutoSizeColumns();
    RefreshTestCount();
    if (mark < 0)
        return;  // nothing removed: the boxes keep what they hold
    // The row that takes the removed one's place is marked and shown in the boxes; after the
    // last row there is none, and the boxes are emptied, so that they never show a removed test
    // that a later Update would bring back over another row.
    if (mark < m_testList.GetItemCount()) {
        m_testList.SetSelectionMark(mark);
        m_testList.EnsureVisible(mark);
        SelectEntry(mark);
    } else {
        m_testList.SetSelectionMark(-1);
        ClearFields();
    }
}

void CSitequillDlg::ReverseRows() {
    UpdateData(true);
    const int n = m_testList.GetItemCount();
    m_testCount = n;
    for (int j = 0; j < n / 2; ++j) {
        const int k = n - 1 - j;
        TestEntry bottom = RowEntry(k);
        SetRow(k, RowEntry(j));
        SetRow(j, bottom);
    }
    UpdateData(false);
}

TestEntry CSitequillDlg::RowEntry(int r) const {
    TestEntry entry;
    for (int c = 0; c < kTestFieldCount; ++c)
        FieldText(entry, c) = m_testList.GetItemText(r, c);
    return entry;
}

void CSitequillDlg::InsertRow(int r, const TestEntry& entry) {
    m_testList.InsertItem(r, entry.title);
    for (int c = 1; c < kTestFieldCount; ++c)
        m_testList.SetItemText(r, c, FieldText(entry, c));
}

void CSitequillDlg::SetRow(int r, const TestEntry& entry) {
    for (int c = 0; c < kTestFieldCount; ++c)
        m_testList.SetItemText(r, c, FieldText(entry, c));
}

void CSitequillDlg::ClearFields() {
    UpdateData(true);
    m_fields = TestEntry{};
    UpdateData(false);
}
