// The history of runs in the window: each row's last result shown as an earlier one when the
// window opens, and the marked row's History view.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "res/HistoryTexts.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"

void CSitequillDlg::ShowEarlierResults() {
    std::vector<history::Store::ShownResult> lasts = m_history->LastResults();
    if (lasts.empty())
        return;
    // Matched by title and URL, as the history knows a test. The history holds its tests in the
    // order they were first recorded, mostly the catalogue's: each row is tried against the test
    // after the last one matched, and only a row out of that order is looked up by its texts.
    std::unordered_map<std::string, std::size_t> byTest;
    const auto lookUp = [&](int row) {
        if (byTest.empty()) {
            byTest.reserve(lasts.size());
            for (std::size_t i = 0; i < lasts.size(); ++i)
                byTest.emplace(lasts[i].title + '\n' + lasts[i].url, i);
        }
        const auto found = byTest.find(m_testList.GetItemText(row, kTitleColumn) + '\n' +
                                       m_testList.GetItemText(row, kUrlColumn));
        return found == byTest.end() ? lasts.size() : found->second;
    };
    // The results are kept in the list compactly, each made whole only for a row that is asked
    // for; a test shown on two rows is kept once (Add moves only the reasons out, so the title
    // and URL stay for matching the rows below).
    const auto earlier = std::make_shared<ui::EarlierResults>(ui::Now());
    earlier->Reserve(lasts.size());
    std::vector<std::uint32_t> kept(lasts.size(), UINT32_MAX);
    std::vector<platform::SourcedRow> rows;
    std::size_t next = 0;
    const int count = m_testList.GetItemCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        std::size_t i = next;
        if (i >= lasts.size() || !m_testList.ItemTextIs(r, kTitleColumn, lasts[i].title) ||
            !m_testList.ItemTextIs(r, kUrlColumn, lasts[i].url))
            i = lookUp(r);
        if (i == lasts.size())
            continue;
        if (kept[i] == UINT32_MAX)
            kept[i] = earlier->Add(std::move(lasts[i]));
        rows.push_back({r, kept[i]});
        next = i + 1;
    }
    m_testList.SetSourcedResults(earlier, rows);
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
