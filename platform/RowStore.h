// The rows of a list control as the program stored them: cell texts, the selection mark, each
// row's session result and the widest cell of each column. Shared by every list backend, so that
// the rules for what moves with a row are written once.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ListCtrl.h"
#include "platform/WidestCells.h"

namespace platform {

/// Rows of cell texts, kept as exact bytes. The mark and a row's result stay with their row when
/// rows are inserted or removed above it; removing the marked row leaves no mark. A change to a
/// cell's text clears its row's result, since the result judged the old texts.
class RowStore {
public:
    using Row = std::vector<std::string>;
    /// The width of a text, in whatever unit the list sizes its columns.
    using Measure = std::function<int(const std::string&)>;

    /// `columns`: the number of cells each row starts with (more come with InsertColumn).
    RowStore(int columns, Measure measure);

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int ColumnCount() const { return m_columns; }
    bool HasRow(int row) const { return row >= 0 && row < RowCount(); }

    /// The cell's text; "" for a cell that does not exist.
    const std::string& Text(int row, int column) const;
    /// Returns whether the text changed; a cell that does not exist is left alone.
    bool SetText(int row, int column, const std::string& text);
    /// A new row at `row` (clamped to the rows there are) with `text` in column 0.
    void InsertRow(int row, const std::string& text);
    /// Returns false for a row that does not exist.
    bool DeleteRow(int row);
    /// Removes the rows `rows` (in any order; a row named twice or not there is passed over) in
    /// one pass over the rows, however many go; the mark moves with its row, or goes with it.
    /// Returns how many went.
    int DeleteRows(std::vector<int> rows);
    /// Rows `a` and `b` exchange their texts; what is kept per row index (the mark) stays, and
    /// both lose their results, as when their texts are set one by one (rows with the same texts
    /// keep theirs). false when nothing changed.
    bool SwapTexts(int a, int b);
    /// Every row replaced; the mark stays as it is, every result goes.
    void SetRows(const std::vector<Row>& rows);
    /// An empty cell at `column` in every row.
    void InsertColumn(int column);
    /// The cells of a row (ColumnCount() of them).
    const Row& Cells(int row) const { return m_rows[static_cast<std::size_t>(row)].cells; }

    int Mark() const { return m_mark; }
    /// -1: no mark.
    void SetMark(int row) { m_mark = row; }

    /// Tone None clears it; ignored for a row that does not exist.
    void SetResult(int row, const RowResult& result);
    /// The same, the result's texts moved in.
    void SetResult(int row, RowResult&& result);
    /// Rows given results kept in `source` (tone None clears, rows that do not exist are passed
    /// over); each is made whole the first time Result asks for it. The source is kept while the
    /// store has rows from it. Returns whether a row had a result before.
    bool SetResults(const std::shared_ptr<const ResultSource>& source,
                    const std::vector<SourcedRow>& rows);
    /// The row's result (tone None for a row that has none or does not exist).
    const RowResult& Result(int row) const;
    /// The result's tone only, without copying its texts (for painting).
    RowTone Tone(int row) const;
    /// The sort value of the result's detail `detail`, without making a result kept in its
    /// source whole (none when it has none).
    std::optional<double> DetailValue(int row, std::size_t detail) const;
    /// The result's text, without making a result kept in its source whole.
    const std::string& ResultText(int row) const;
    /// How many rows have a result of `tone` (0 for None), kept as results change: asked after
    /// every user action, it must not cost a pass over the rows.
    int ToneCount(RowTone tone) const;

    /// The width of the widest cell of `column`, at least `emptyWidth`, measured again only when
    /// a change may have narrowed it.
    int Widest(int column);

private:
    struct Entry {
        Row cells;
        /// The result, or while `source` is set its tone alone (the rest is the source's).
        mutable RowResult result;
        mutable const ResultSource* source = nullptr;
        std::uint32_t index = 0;  ///< the result's place in its source
    };
    /// The cells of every row, for measuring them all.
    class CellView;
    /// Sets an entry's result, keeping the counts of each tone.
    void Retone(Entry& entry, const RowResult& result);
    void Retone(Entry& entry, RowResult&& result);
    /// Moves the counts of each tone for an entry's result going from `from` to `to`; false when
    /// there is nothing to change (both none).
    bool Recount(RowTone from, RowTone to);

    std::deque<Entry> m_rows;
    /// Where the rows' results given by SetResults are kept until made whole.
    std::vector<std::shared_ptr<const ResultSource>> m_sources;
    int m_columns;
    int m_mark = -1;
    std::array<int, static_cast<std::size_t>(RowTone::Unreachable) + 1> m_toneCounts{};
    Measure m_measure;
    WidestCells m_widest;
};

}  // namespace platform
