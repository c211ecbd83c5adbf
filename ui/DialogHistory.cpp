// The history of runs in the window: each row's last result shown as an earlier one when the
// window opens, and the marked row's History view.
#include <cstddef>
#include <string>

#include "res/HistoryTexts.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"

void CSitequillDlg::ShowEarlierResults() {
    // Matched to the rows on the history's reading thread while the list took them.
    const ui::EarlierRows earlier = m_history->TakeEarlierRows();
    // The rows matched are the rows the list took (the same bytes read the same way); a list
    // that holds others is given no results rather than another row's.
    if (earlier.rows.empty() ||
        static_cast<std::size_t>(m_testList.GetItemCount() - earlier.first) != earlier.count)
        return;
    m_testList.SetSourcedResults(earlier.results, earlier.rows);
}

void CSitequillDlg::OnKeepHistory() {
    // A run under way keeps recording or not as it began; the next run follows the setting.
    std::string path;
    if (!m_history->SetKeep(!m_history->Keeps(), path))
        AfxMessageBox(res::KeepHistoryNotSaved(path),
                      platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void CSitequillDlg::OnHistory() {
    const int mark = m_testList.GetSelectionMark();
    if (mark < 0 || mark >= m_testList.GetItemCount() || !Backend())
        return;
    Backend()->ShowHistory(m_history->ChartOf(m_testList.GetItemText(mark, kTitleColumn),
                                              m_testList.GetItemText(mark, kUrlColumn), ui::Now()));
}
