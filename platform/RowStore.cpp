// The rows of a list control, shared by every list backend.
#include "platform/RowStore.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {
// Returned by reference for a cell that does not exist, so it must live as long as the program
// rather than be a temporary.
const std::string kNoText;
const RowResult kNoResult;
}  // namespace

/// The rows seen as sequences of cell texts, as WidestCells measures them.
class RowStore::CellView {
public:
    // Holds only a reference to the rows, so a view must not outlive the Widest call that makes
    // it.
    explicit CellView(const std::deque<Entry>& rows) : m_rows(rows) {}
    struct Iterator {
        std::deque<Entry>::const_iterator at;
        const Row& operator*() const { return at->cells; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    Iterator begin() const { return {m_rows.begin()}; }
    Iterator end() const { return {m_rows.end()}; }

private:
    const std::deque<Entry>& m_rows;
};

// A negative column count becomes 0. m_widest can use m_columns and m_measure here only because
// both are declared before it, and every column starts at the width of an empty text.
RowStore::RowStore(int columns, Measure measure)
    : m_columns(std::max(columns, 0)),
      m_measure(std::move(measure)),
      m_widest(static_cast<std::size_t>(m_columns), m_measure("")) {}

const std::string& RowStore::Text(int row, int column) const {
    if (!HasRow(row) || column < 0 || column >= m_columns)
        return kNoText;
    return Cells(row)[static_cast<std::size_t>(column)];
}

bool RowStore::SetText(int row, int column, const std::string& text) {
    if (!HasRow(row) || column < 0 || column >= m_columns)
        return false;
    Entry& entry = m_rows[static_cast<std::size_t>(row)];
    std::string& cell = entry.cells[static_cast<std::size_t>(column)];
    if (cell == text)
        return false;
    // The old cell is measured before it is overwritten, so WidestCells can tell whether the
    // column narrowed. A stale record is measured again in full anyway, so it is not updated.
    if (!m_widest.Stale())
        m_widest.Changed(static_cast<std::size_t>(column), m_measure(cell), m_measure(text));
    cell = text;
    // Any result of the row judged the old text: an empty result clears it and lowers its tone's
    // count.
    Retone(entry, {});
    return true;
}

bool RowStore::SwapTexts(int a, int b) {
    if (!HasRow(a) || !HasRow(b))
        return false;
    if (a == b)
        return false;
    Entry& first = m_rows[static_cast<std::size_t>(a)];
    Entry& second = m_rows[static_cast<std::size_t>(b)];
    // The texts are compared only where a result would go: reading every text of a large list
    // costs more than the exchange itself.
    const bool results = first.result.tone != RowTone::None || second.result.tone != RowTone::None;
    // Rows without results are exchanged even when their texts are equal, and true is still
    // returned.
    if (results && first.cells == second.cells)
        return false;
    // The same texts stay in each column, so the widest cells do too.
    std::swap(first.cells, second.cells);
    Retone(first, {});
    Retone(second, {});
    return true;
}

void RowStore::InsertRow(int row, const std::string& text) {
    // Inserting at 10 into 3 rows puts the row at 3. A mark at the insertion point moves down with
    // its row (mark 2, insert at 2 → mark 3); no mark (-1) never moves.
    row = std::clamp(row, 0, RowCount());
    m_rows.insert(m_rows.begin() + row, Entry{Row(static_cast<std::size_t>(m_columns)), {}});
    if (m_mark >= row)
        ++m_mark;
    // On a brand-new empty row, an empty text is no change and leaves the widest cells alone.
    SetText(row, 0, text);
}

bool RowStore::DeleteRow(int row) {
    if (!HasRow(row))
        return false;
    // Measured and untoned before the erase, while the entry still exists.
    m_widest.RowRemoved(Cells(row), m_measure);
    Retone(m_rows[static_cast<std::size_t>(row)], {});
    m_rows.erase(m_rows.begin() + row);
    if (m_mark == row)
        m_mark = -1;
    else if (m_mark > row)
        --m_mark;
    return true;
}

int RowStore::DeleteRows(std::vector<int> rows) {
    // Sorted, deduplicated and trimmed to existing rows: {5,2,2,9} with 6 rows becomes {2,5},
    // which the single pass below needs.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return !HasRow(r); }),
               rows.end());
    if (rows.empty())
        return 0;
    // The rows that stay move up over those that go, each once.
    std::size_t gone = 0;
    std::size_t kept = 0;
    int mark = -1;
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        // With rows sorted, `gone` always points at the next row to drop.
        if (gone < rows.size() && static_cast<std::size_t>(rows[gone]) == r) {
            m_widest.RowRemoved(m_rows[r].cells, m_measure);
            Retone(m_rows[r], {});
            ++gone;
            continue;
        }
        // Removing {2,5} from 6 rows with the mark on row 4 leaves it on kept index 3. A removed
        // marked row never sets `mark`, so it stays -1.
        if (static_cast<int>(r) == m_mark)
            mark = static_cast<int>(kept);
        if (kept != r)
            m_rows[kept] = std::move(m_rows[r]);
        ++kept;
    }
    // Drops the moved-from tail left behind by the compaction.
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(kept), m_rows.end());
    m_mark = mark;
    return static_cast<int>(rows.size());
}

void RowStore::SetRows(const std::vector<Row>& rows) {
    m_rows.clear();
    m_sources.clear();
    // Every row goes at once, so the counts are reset instead of being lowered row by row.
    m_toneCounts = {};
    for (const Row& row : rows) {
        Row cells(static_cast<std::size_t>(m_columns));
        std::copy_n(row.begin(), std::min(row.size(), cells.size()), cells.begin());
        m_rows.push_back({std::move(cells), {}});
    }
    // New texts were not measured; the next Widest measures every row.
    m_widest.MarkStale();
}

void RowStore::InsertColumn(int column) {
    column = std::clamp(column, 0, m_columns);
    for (Entry& entry : m_rows)
        entry.cells.insert(entry.cells.begin() + column, std::string());
    m_widest.InsertColumn(static_cast<std::size_t>(column), m_measure(""));
    ++m_columns;
}

void RowStore::SetResult(int row, const RowResult& result) {
    // A None result becomes an empty one, so no stray texts are stored with it.
    if (HasRow(row))
        Retone(m_rows[static_cast<std::size_t>(row)],
               result.tone == RowTone::None ? RowResult{} : result);
}

void RowStore::SetResult(int row, RowResult&& result) {
    if (!HasRow(row))
        return;
    if (result.tone == RowTone::None)
        Retone(m_rows[static_cast<std::size_t>(row)], RowResult{});
    else
        Retone(m_rows[static_cast<std::size_t>(row)], std::move(result));
}

bool RowStore::Recount(RowTone from, RowTone to) {
    // A row without a result holds an empty one: clearing it again (each cell of a load) is free.
    if (from == RowTone::None && to == RowTone::None)
        return false;
    if (from != RowTone::None)
        --m_toneCounts[static_cast<std::size_t>(from)];
    if (to != RowTone::None)
        ++m_toneCounts[static_cast<std::size_t>(to)];
    return true;
}

void RowStore::Retone(Entry& entry, const RowResult& result) {
    if (Recount(entry.result.tone, result.tone)) {
        entry.result = result;
        entry.source = nullptr;
    }
}

void RowStore::Retone(Entry& entry, RowResult&& result) {
    if (Recount(entry.result.tone, result.tone)) {
        entry.result = std::move(result);
        entry.source = nullptr;
    }
}

bool RowStore::SetResults(const std::shared_ptr<const ResultSource>& source,
                          const std::vector<SourcedRow>& rows) {
    if (!source)
        return false;
    bool kept = false;
    bool replaced = false;
    for (const SourcedRow& r : rows) {
        if (!HasRow(r.row))
            continue;
        Entry& entry = m_rows[static_cast<std::size_t>(r.row)];
        // Also true for a row that the source now clears.
        replaced = replaced || entry.result.tone != RowTone::None;
        const RowTone tone = source->Tone(r.index);
        if (tone == RowTone::None) {
            Retone(entry, RowResult{});
            continue;
        }
        // Counts are moved here instead of through Retone, because the entry keeps its source. The
        // tone is not None, so this always counts.
        Recount(entry.result.tone, tone);
        // A sourced or empty entry holds only a tone. Otherwise its own texts belonged to the old
        // result and are dropped.
        if (entry.source || entry.result.tone == RowTone::None)
            entry.result.tone = tone;  // holds nothing else
        else
            entry.result = RowResult{tone, {}};
        // A raw pointer; m_sources holds the shared_ptr that keeps it valid.
        entry.source = source.get();
        entry.index = r.index;
        kept = true;
    }
    if (kept && std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        m_sources.push_back(source);
    return replaced;
}

int RowStore::ToneCount(RowTone tone) const {
    return tone == RowTone::None ? 0 : m_toneCounts[static_cast<std::size_t>(tone)];
}

const RowResult& RowStore::Result(int row) const {
    if (!HasRow(row))
        return kNoResult;
    const Entry& entry = m_rows[static_cast<std::size_t>(row)];
    // Members are mutable so this const method can make a sourced result whole on first read and
    // stop asking the source.
    if (entry.source) {
        entry.result = entry.source->Make(entry.index);
        entry.source = nullptr;
    }
    return entry.result;
}

const std::string& RowStore::ResultText(int row) const {
    if (!HasRow(row))
        return kNoText;
    const Entry& entry = m_rows[static_cast<std::size_t>(row)];
    // Reads through the source without making the result whole, which keeps sorting or painting
    // cheap.
    return entry.source ? entry.source->Text(entry.index) : entry.result.text;
}

std::optional<double> RowStore::DetailValue(int row, std::size_t detail) const {
    if (!HasRow(row))
        return std::nullopt;
    const Entry& entry = m_rows[static_cast<std::size_t>(row)];
    return entry.source ? entry.source->DetailValue(entry.index, detail)
                        : entry.result.DetailValue(detail);
}

RowTone RowStore::Tone(int row) const {
    // The tone is kept in the entry even while the rest of the result stays in its source.
    return HasRow(row) ? m_rows[static_cast<std::size_t>(row)].result.tone : RowTone::None;
}

int RowStore::Widest(int column) {
    if (column < 0 || column >= m_columns)
        return m_measure("");
    // The view lets WidestCells measure every row again when its record is stale or a column may
    // have narrowed.
    return m_widest.Widest(static_cast<std::size_t>(column), CellView(m_rows), m_measure(""),
                           m_measure);
}

}  // namespace platform
