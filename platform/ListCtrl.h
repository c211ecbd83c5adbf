// The list control seen by the program: a thin handle over a list backend (a real window or
// memory).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

inline constexpr int LVCFMT_LEFT = 0;
inline constexpr unsigned LVS_EX_FULLROWSELECT = 0x20;
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

/// The tone a row's result is shown in at a glance (its icon); what each tone stands for is the
/// program's to say.
enum class RowTone {
    None,         ///< no result: nothing shown
    Good,         ///< a tick in a green disc
    Bad,          ///< a cross in a red disc
    Unreachable,  ///< an exclamation mark in an amber triangle
};

/// A row the user should look at: any result but a good one. The program gives the Good tone to
/// an OK result only, so this is the list's side of its own "needs attention".
inline bool NeedsAttention(RowTone tone) {
    return tone != RowTone::None && tone != RowTone::Good;
}

/// The result of a row for this session: never stored in the catalogue file. It moves with its
/// row when rows are inserted or removed above it.
struct RowResult {
    RowResult() = default;
    RowResult(RowTone tone_, std::string text_, std::string reasons_ = {},
              std::vector<std::string> details_ = {},
              std::vector<std::optional<double>> detailValues_ = {})
        : tone(tone_),
          text(std::move(text_)),
          reasons(std::move(reasons_)),
          details(std::move(details_)),
          detailValues(std::move(detailValues_)) {}

    RowTone tone = RowTone::None;  ///< None: the row has no result
    std::string text;              ///< the result's text, shown in its cell
    std::string reasons;           ///< why, one reason per line; "" for none
    /// The result's further cells, one per detail column of the list, in order ("": empty).
    std::vector<std::string> details;
    /// The value each detail sorts by, in the same order: equal for cells that show alike. A
    /// detail without one sorts after those with one, by its text.
    std::vector<std::optional<double>> detailValues;
    /// The value detail `detail` sorts by; none when it has none (or no such detail).
    std::optional<double> DetailValue(std::size_t detail) const {
        return detail < detailValues.size() ? detailValues[detail] : std::nullopt;
    }
    /// The result is from an earlier session, not judged since: shown greyed.
    bool earlier = false;
    friend bool operator==(const RowResult&, const RowResult&) = default;
};

/// Results of many rows kept compactly by the program, each made whole only when it is asked
/// for: a list shows and sorts most of them by their tone and text alone. Its results never
/// change once given to a list.
class ResultSource {
public:
    virtual ~ResultSource() = default;
    virtual RowTone Tone(std::size_t index) const = 0;
    /// The result's text, as the whole result would hold it.
    virtual const std::string& Text(std::size_t index) const = 0;
    virtual RowResult Make(std::size_t index) const = 0;
    /// The sort value of the result's detail `detail` (none when it has none), as the whole
    /// result would hold it; a source may give it without making the result whole.
    virtual std::optional<double> DetailValue(std::size_t index, std::size_t detail) const {
        return Make(index).DetailValue(detail);
    }
};

/// A row given the result `index` of a source.
struct SourcedRow {
    int row = 0;
    std::uint32_t index = 0;
};

/// What a list control must offer; realised by the wx list and by the in-memory list of tests.
class IListBackend {
public:
    virtual ~IListBackend() = default;

    virtual int GetItemCount() const = 0;
    /// The whole text of a cell; "" for a cell that does not exist.
    virtual std::string GetItemText(int row, int column) const = 0;
    /// Ignored for a row or column that does not exist.
    virtual void SetItemText(int row, int column, const std::string& text) = 0;
    /// Inserts a row at `row` with `text` in column 0; the rows from there move down.
    virtual void InsertItem(int row, const std::string& text) = 0;
    /// Removes a row; the rows below move up. Ignored for -1 or a row that does not exist.
    virtual void DeleteItem(int row) = 0;
    /// Removes the rows `rows` (any order; a row named twice or not there is passed over); the
    /// rows that stay move up, keeping their order. A list of many rows does it in one pass.
    /// Rows `a` and `b` exchange the texts of every column; what the list keeps per row index
    /// (the selection, the mark) stays with the index. By default cell by cell.
    virtual void SwapItemTexts(int a, int b) {
        for (int c = 0; c < GetHeaderItemCount(); ++c) {
            const std::string held = GetItemText(b, c);
            SetItemText(b, c, GetItemText(a, c));
            SetItemText(a, c, held);
        }
    }
    virtual void DeleteItems(std::vector<int> rows) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            DeleteItem(*row);
    }
    /// The row last selected by the user, or -1.
    virtual int GetSelectionMark() const = 0;
    /// Selects and marks a row as a user's click would, without the click's notification
    /// (-1, or a row that does not exist: no mark).
    virtual void SetSelectionMark(int row) = 0;
    /// The rows the user selected, in the list's own order; a list of single selection answers
    /// with the marked row.
    virtual std::vector<int> GetSelectedRows() const {
        const int mark = GetSelectionMark();
        return mark >= 0 ? std::vector<int>{mark} : std::vector<int>{};
    }

    virtual void InsertColumn(int column, const std::string& heading, int format) = 0;
    /// Number of columns of the list's header, or -1 when the list has no header.
    virtual int GetHeaderItemCount() const = 0;
    virtual void SetExtendedStyle(unsigned mask, unsigned style) = 0;
    /// Sets a width in pixels, or sizes to the widest cell (LVSCW_AUTOSIZE) or to the heading
    /// (LVSCW_AUTOSIZE_USEHEADER).
    virtual void SetColumnWidth(int column, int width) = 0;
    virtual int GetColumnWidth(int column) const = 0;

    virtual void SetRedraw(bool redraw) = 0;
    virtual void Invalidate(bool erase) = 0;
    /// The session's result of a row; a RowResult of tone None clears it. Ignored for a row that
    /// does not exist.
    virtual void SetRowResult(int /*row*/, const RowResult& /*result*/) {}
    /// As SetRowResult, the result's texts taken rather than copied (many rows filled at once).
    virtual void TakeRowResult(int row, RowResult&& result) { SetRowResult(row, result); }
    /// Rows given results of `source`, each as SetRowResult would give it; a list may keep
    /// them in the source until it needs one whole.
    virtual void SetSourcedResults(const std::shared_ptr<const ResultSource>& source,
                                   const std::vector<SourcedRow>& rows) {
        for (const SourcedRow& r : rows)
            TakeRowResult(r.row, source->Make(r.index));
    }
    /// The session's result of a row (tone None when it has none or does not exist).
    virtual RowResult GetRowResult(int /*row*/) const { return {}; }
    /// The tone of a row's result alone, without making or copying its texts.
    virtual RowTone GetRowTone(int row) const { return GetRowResult(row).tone; }
    /// The sort value of a row's detail `detail` alone (none when it has none).
    virtual std::optional<double> GetRowDetailValue(int row, std::size_t detail) const {
        return GetRowResult(row).DetailValue(detail);
    }
    /// Whether a cell holds exactly `text`, without copying the cell.
    virtual bool ItemTextIs(int row, int column, const std::string& text) const {
        return GetItemText(row, column) == text;
    }
    /// Scrolls the list so that the row is visible.
    virtual void EnsureVisible(int /*row*/) {}
};

/// The program's handle on a list control. Until it is attached by the dialog's first exchange,
/// every call does nothing and every query answers as an empty list would.
class CListCtrl {
public:
    void Attach(IListBackend* backend) { m_backend = backend; }
    bool IsAttached() const { return m_backend != nullptr; }
    IListBackend* Backend() const { return m_backend; }

    int GetItemCount() const { return m_backend ? m_backend->GetItemCount() : 0; }
    std::string GetItemText(int row, int column) const {
        return m_backend ? m_backend->GetItemText(row, column) : std::string();
    }
    void SetItemText(int row, int column, const std::string& text) {
        if (m_backend)
            m_backend->SetItemText(row, column, text);
    }
    void InsertItem(int row, const std::string& text) {
        if (m_backend)
            m_backend->InsertItem(row, text);
    }
    void DeleteItem(int row) {
        if (m_backend)
            m_backend->DeleteItem(row);
    }
    void SwapItemTexts(int a, int b) {
        if (m_backend)
            m_backend->SwapItemTexts(a, b);
    }
    void DeleteItems(const std::vector<int>& rows) {
        if (m_backend)
            m_backend->DeleteItems(rows);
    }
    int GetSelectionMark() const { return m_backend ? m_backend->GetSelectionMark() : -1; }
    void SetSelectionMark(int row) {
        if (m_backend)
            m_backend->SetSelectionMark(row);
    }
    std::vector<int> GetSelectedRows() const {
        return m_backend ? m_backend->GetSelectedRows() : std::vector<int>{};
    }
    void InsertColumn(int column, const std::string& heading, int format) {
        if (m_backend)
            m_backend->InsertColumn(column, heading, format);
    }
    int GetHeaderItemCount() const { return m_backend ? m_backend->GetHeaderItemCount() : -1; }
    void SetExtendedStyle(unsigned mask, unsigned style) {
        if (m_backend)
            m_backend->SetExtendedStyle(mask, style);
    }
    void SetColumnWidth(int column, int width) {
        if (m_backend)
            m_backend->SetColumnWidth(column, width);
    }
    int GetColumnWidth(int column) const {
        return m_backend ? m_backend->GetColumnWidth(column) : 0;
    }
    void SetRedraw(bool redraw) {
        if (m_backend)
            m_backend->SetRedraw(redraw);
    }
    void Invalidate(bool erase = true) {
        if (m_backend)
            m_backend->Invalidate(erase);
    }
    void SetRowResult(int row, const RowResult& result) {
        if (m_backend)
            m_backend->SetRowResult(row, result);
    }
    void TakeRowResult(int row, RowResult&& result) {
        if (m_backend)
            m_backend->TakeRowResult(row, std::move(result));
    }
    void SetSourcedResults(const std::shared_ptr<const ResultSource>& source,
                           const std::vector<SourcedRow>& rows) {
        if (m_backend)
            m_backend->SetSourcedResults(source, rows);
    }
    RowResult GetRowResult(int row) const {
        return m_backend ? m_backend->GetRowResult(row) : RowResult{};
    }
    RowTone GetRowTone(int row) const {
        return m_backend ? m_backend->GetRowTone(row) : RowTone::None;
    }
    std::optional<double> GetRowDetailValue(int row, std::size_t detail) const {
        return m_backend ? m_backend->GetRowDetailValue(row, detail) : std::nullopt;
    }
    bool ItemTextIs(int row, int column, const std::string& text) const {
        return m_backend ? m_backend->ItemTextIs(row, column, text) : text.empty();
    }
    void EnsureVisible(int row) {
        if (m_backend)
            m_backend->EnsureVisible(row);
    }

private:
    IListBackend* m_backend = nullptr;
};

}  // namespace platform
