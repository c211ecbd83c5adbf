// The dialog's catalogue editing: the list's columns, Add, Update and Remove by the catalogue's
// rules with their boxes, and the current fields.
#include <string>

#include "catalogue/Editing.h"
#include "ui/ListRows.h"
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
    return catalogue::IsDuplicate(ListRows(m_testList), m_fields);
}

void CSitequillDlg::AddEntry() {
    UpdateData(true);
    // A blank title is refused before any question about a test already there.
    if (!m_fields.title.empty() && IsDuplicate() &&
        AfxMessageBox("This entry is already in the list.\r\nDo you really want to add this item?",
                      MB_YESNO) != IDYES)
        return;
    ListRows rows(m_testList);
    if (catalogue::Add(rows, m_fields, catalogue::Duplicates::Allowed) ==
        catalogue::AddOutcome::BlankTitle) {
        MessageBox("Course Name Blank.\r\nNo entry added.", "Error", MB_OK);
        return;
    }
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
    ListRows rows(m_testList);
    if (catalogue::Update(rows, mark, m_fields) == catalogue::UpdateOutcome::Updated)
        m_testList.SetRowResult(mark, {});  // its result was for other texts
    AutoSizeColumns();
}

namespace {

/// The question before several rows go: "Remove 12 tests?".
std::string RemoveQuestion(std::size_t count) {
    return "Remove " + std::to_string(count) + " tests?";
}

}  // namespace

void CSitequillDlg::RemoveSelectedEntries() {
    const std::vector<int> selected = m_testList.GetSelectedRows();
    if (selected.size() <= 1) {
        RemoveEntry();
        return;
    }
    if (AfxMessageBox(RemoveQuestion(selected.size()), MB_YESNO | MB_DEFBUTTON2) != IDYES)
        return;
    // All at once: one removal row by row would move the rows below each one again.
    ListRows rows(m_testList);
    m_testList.SetRedraw(false);
    const catalogue::Removal removal = catalogue::RemoveRows(rows, selected);
    m_testList.SetRedraw(true);
    AfterRemoval(removal);
}

void CSitequillDlg::RemoveEntry() {
    ListRows rows(m_testList);
    AfterRemoval(catalogue::Remove(rows, m_testList.GetSelectionMark()));
}

void CSitequillDlg::AfterRemoval(const catalogue::Removal& removal) {
    AutoSizeColumns();
    RefreshTestCount();
    if (!removal.removed)
        return;  // nothing removed: the boxes keep what they hold
    // The row that takes the removed one's place is marked and shown in the boxes; after the
    // last row there is none, and the boxes are emptied, so that they never show a removed test
    // that a later Update would bring back over another row.
    if (removal.successor) {
        m_testList.SetSelectionMark(*removal.successor);
        m_testList.EnsureVisible(*removal.successor);
        SelectEntry(*removal.successor);
    } else {
        m_testList.SetSelectionMark(-1);
        ClearFields();
    }
}

void CSitequillDlg::ReverseRows() {
    UpdateData(true);
    ListRows rows(m_testList);
    m_testCount = rows.Count();
    catalogue::Reverse(rows);
    UpdateData(false);
}

TestEntry CSitequillDlg::RowEntry(int r) const {
    TestEntry entry;
    for (int c = 0; c < kTestFieldCount; ++c)
        FieldText(entry, c) = m_testList.GetItemText(r, c);
    return entry;
}

void CSitequillDlg::ClearFields() {
    UpdateData(true);
    m_fields = TestEntry{};
    UpdateData(false);
}
