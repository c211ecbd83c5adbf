// The test list's results: set one row's or many rows' at once, and the Result column's width,
// which follows the widest result text.
#include <algorithm>

#include "platform/wx/WxListCtrl.h"

namespace platform::wx {

int WxListCtrl::ResultCellWidth(const RowResult& result) const {
    return result.tone == RowTone::None ? 0 : kIconRoom + TextWidth(result.text) + kCellMargin;
}

int WxListCtrl::ResultWidth() {
    if (m_widestResultStale) {
        // A result that may have been the widest went: measure them all again.
        m_widestResult = 0;
        for (int r = 0; r < RowCount(); ++r)
            if (m_store.Tone(r) != RowTone::None)
                m_widestResult = std::max(
                    m_widestResult, kIconRoom + TextWidth(m_store.ResultText(r)) + kCellMargin);
        m_widestResultStale = false;
    }
    return std::min(std::max(m_widestResult, TextWidth(m_resultHeading) + kHeadingMargin),
                    WidthCap(kResultCapShare));
}

void WxListCtrl::SetResult(int row, RowResult result) {
    if (!m_store.HasRow(row))
        return;
    const int before = ResultCellWidth(m_store.Result(row));
    const int after = ResultCellWidth(result);
    if (before == m_widestResult && after < before)
        m_widestResultStale = true;
    m_widestResult = std::max(m_widestResult, after);
    m_store.SetResult(row, std::move(result));
    // Outside a run a new result may move its row in the view or out of it.
    m_viewStale = m_viewStale || (!m_batching && ViewActive());
    NoteChanged(row);
    m_resultsChanged = true;
    m_dirty = true;
}

void WxListCtrl::SetResults(const std::shared_ptr<const ResultSource>& source,
                            const std::vector<SourcedRow>& rows) {
    if (!source || rows.empty())
        return;
    // The new results are measured a text at a time, since most rows share theirs.
    const std::string* measured = nullptr;
    int first = RowCount(), last = -1;
    for (const SourcedRow& r : rows) {
        if (!m_store.HasRow(r.row))
            continue;
        first = std::min(first, r.row);
        last = std::max(last, r.row);
        if (source->Tone(r.index) == RowTone::None)
            continue;
        const std::string& text = source->Text(r.index);
        if (&text != measured) {
            measured = &text;
            m_widestResult = std::max(m_widestResult, kIconRoom + TextWidth(text) + kCellMargin);
        }
    }
    if (last < 0)
        return;
    // A row that had a result may have held the widest.
    if (m_store.SetResults(source, rows))
        m_widestResultStale = true;
    NoteChanged(first);
    NoteChanged(last);
    m_viewStale = m_viewStale || (!m_batching && ViewActive());
    m_resultsChanged = true;
    m_dirty = true;
}

}  // namespace platform::wx
