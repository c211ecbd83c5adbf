// The history of runs in the window: each row's last result shown as an earlier one when the
// window opens, and the marked row's History view.
#include <string>
#include <unordered_map>

#include "res/HistoryTexts.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"

void CSitequillDlg::ShowEarlierResults() {
    const std::vector<history::Store::LastResult> lasts = m_history->LastResults();
    if (lasts.empty())
        return;
    // Matched by title and URL, as the history knows a test. The history holds its tests in the
    // order they were first recorded, mostly the catalogue's: each row is tried against the test
    // after the last one matched, and only a row out of that order is looked up by its texts.
    std::unordered_map<std::string, std::size_t> byTest;
    const auto lookUp = [&](const std::string& title, const std::string& url) {
        if (byTest.empty()) {
            byTest.reserve(lasts.size());
            for (std::size_t i = 0; i < lasts.size(); ++i)
                byTest.emplace(lasts[i].title + '\n' + lasts[i].url, i);
        }
        const auto found = byTest.find(title + '\n' + url);
        return found == byTest.end() ? lasts.size() : found->second;
    };
    ui::EarlierResults earlier(ui::Now());
    std::size_t next = 0;
    const int count = m_testList.GetItemCount();
    for (int r = 0; r < count; ++r) {
        const std::string title = m_testList.GetItemText(r, kTitleColumn);
        const std::string url = m_testList.GetItemText(r, kUrlColumn);
        std::size_t i = next;
        if (i >= lasts.size() || lasts[i].title != title || lasts[i].url != url)
            i = lookUp(title, url);
        if (i == lasts.size())
            continue;
        m_testList.TakeRowResult(r, earlier(lasts[i]));
        next = i + 1;
    }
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
