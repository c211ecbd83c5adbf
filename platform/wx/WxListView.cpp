// The test list's views: which rows show (all, those needing attention, those holding a find
// text), in what order (a column's, or the rows' own), and which of them are scrolled into view.
// The rows themselves never move.
#include <gtk/gtk.h>

#include <algorithm>
#include <numeric>
#include <optional>

#include "platform/wx/WxListAccessible.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxRowModel.h"

namespace platform::wx {

namespace {

/// ASCII letters in lower case, every other byte as it is (a table: sorting calls it millions of
/// times).
struct FoldTable {
    unsigned char folded[256];
    constexpr FoldTable() : folded() {
        for (int c = 0; c < 256; ++c)
            folded[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
};
constexpr FoldTable kFold;

unsigned char FoldCase(char c) {
    return kFold.folded[static_cast<unsigned char>(c)];
}

/// `needle` (already in lower case) in `text`, in any ASCII letter case.
bool ContainsFolded(const std::string& text, const std::string& needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
               return FoldCase(a) == static_cast<unsigned char>(b);
           }) != text.end();
}

/// Sorting ranks of the tones: what needs attention first, then the passes, then no result.
int ToneRank(RowTone tone) {
    switch (tone) {
        case RowTone::Bad:
            return 0;
        case RowTone::Unreachable:
            return 1;
        case RowTone::Good:
            return 2;
        case RowTone::None:
            break;
    }
    return 3;
}

/// Each shown row's sort key, read once rather than per comparison: whether it has a value
/// (what has none goes last), its rank (a result's tone; a detail with a number before one
/// without), the number, and its text folded to lower case and as it is.
struct SortKeys {
    SortKeys(std::size_t rows, const std::string& none)
        : blank(rows, 0), rank(rows, 0), value(rows, 0), text(rows, &none), folded(rows) {}

    void Fold(std::size_t row) {
        folded[row].resize(text[row]->size());
        std::transform(text[row]->begin(), text[row]->end(), folded[row].begin(),
                       [](char c) { return static_cast<char>(FoldCase(c)); });
    }

    /// Texts in letter case first ignored, then as bytes: "apple" < "Banana" < "banana".
    int Compare(int a, int b) const {
        const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
        if (rank[ia] != rank[ib])
            return rank[ia] < rank[ib] ? -1 : 1;
        if (value[ia] != value[ib])
            return value[ia] < value[ib] ? -1 : 1;
        if (const int c = folded[ia].compare(folded[ib]); c != 0)
            return c < 0 ? -1 : 1;
        const int c = text[ia]->compare(*text[ib]);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }

    std::vector<char> blank;
    std::vector<int> rank;
    std::vector<double> value;
    std::vector<const std::string*> text;
    std::vector<std::string> folded;
};

/// Sorts `rows`: those without a value (no result, no time) last whichever the direction, the
/// others by `compare` (-1, 0, 1), reversed when descending. The stable sort keeps the rows' own
/// order in ties.
template <typename Empty, typename Compare>
void SortRows(std::vector<int>& rows, bool ascending, Empty empty, Compare compare) {
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const bool ea = empty(a), eb = empty(b);
        if (ea != eb)
            return eb;
        const int c = compare(a, b);
        return ascending ? c < 0 : c > 0;
    });
}

}  // namespace

int WxListCtrl::PosOf(int row) const {
    if (!m_store.HasRow(row))
        return -1;
    if (!ViewActive())
        return row;
    return static_cast<std::size_t>(row) < m_posOf.size() ? m_posOf[static_cast<std::size_t>(row)]
                                                          : -1;
}

int WxListCtrl::RowAtPos(int pos) const {
    if (pos < 0)
        return -1;
    if (!ViewActive())
        return pos < RowCount() ? pos : -1;
    return static_cast<std::size_t>(pos) < m_view.size() ? m_view[static_cast<std::size_t>(pos)]
                                                         : -1;
}

bool WxListCtrl::Shows(int row) const {
    if (m_onlyAttention && !NeedsAttention(m_store.Tone(row)))
        return false;
    if (!PassesFilters(row))
        return false;
    if (m_find.empty())
        return true;
    return std::any_of(m_searched.begin(), m_searched.end(), [&](int column) {
        return ContainsFolded(m_store.Text(row, column), m_find);
    });
}

void WxListCtrl::RebuildView() {
    m_viewStale = false;
    m_rowsMoved = false;
    m_view.clear();
    m_posOf.clear();
    m_viewBuilt = ViewActive();
    if (!m_viewBuilt)
        return;
    m_view.reserve(static_cast<std::size_t>(RowCount()));
    for (int r = 0; r < RowCount(); ++r)
        if (Shows(r))
            m_view.push_back(r);
    if (m_sortShown >= 0)
        SortView();
    m_posOf.assign(static_cast<std::size_t>(RowCount()), -1);
    for (std::size_t pos = 0; pos < m_view.size(); ++pos)
        m_posOf[static_cast<std::size_t>(m_view[pos])] = static_cast<int>(pos);
}

bool WxListCtrl::Reorder(const std::vector<int>* posBefore, int shownBefore) {
    const int count = ShownCount();
    if (count != shownBefore)
        return false;
    // Where each row now shown was shown before (all rows: the row's own number).
    std::vector<gint> order(static_cast<std::size_t>(count));
    bool moved = false;
    for (int pos = 0; pos < count; ++pos) {
        const int row = RowAtPos(pos);
        int was = row;
        if (posBefore)
            was = static_cast<std::size_t>(row) < posBefore->size()
                      ? (*posBefore)[static_cast<std::size_t>(row)]
                      : -1;
        if (was < 0 || was >= count)
            return false;  // a row that was hidden
        order[static_cast<std::size_t>(pos)] = was;
        moved = moved || was != pos;
    }
    if (moved) {
        // One move of every row: the native view keeps its rows, their heights, the selection
        // and the cursor with their rows, and tells a screen reader once.
        GtkTreePath* top = gtk_tree_path_new();
        gtk_tree_model_rows_reordered_with_length(gtk_tree_view_get_model(m_treeView), top, nullptr,
                                                  order.data(), count);
        gtk_tree_path_free(top);
    }
    return true;
}

void WxListCtrl::ReadRowsAnew() {
    std::vector<int> before;  // the order the user saw, for a mark the new view hides
    int markPos = -1;
    if (m_viewStale || (!ViewActive() && m_shownRows != RowCount())) {
        // Rows came or went while the control was not told one by one, or the view changed:
        // the same rows in a new order are moved in the native view, anything else read anew.
        markPos = PosOf(m_store.Mark());
        const bool wasBuilt = m_viewBuilt;
        const bool rowsStayed = !m_rowsMoved;
        const int shownBefore = m_shownRows;
        std::vector<int> posBefore;
        before.swap(m_view);  // the rebuild starts both afresh anyway
        posBefore.swap(m_posOf);
        RebuildView();
        m_viewChanged = true;
        m_quiet = true;
        if (!rowsStayed || !Reorder(wasBuilt ? &posBefore : nullptr, shownBefore)) {
            const HeldAccessibleState held(m_treeView);  // the toolkit asks it once per cell
            m_model->Reset(static_cast<unsigned>(ShownCount()));
            m_changedTo = m_changedFrom - 1;  // every row was read anew
        }
        m_quiet = false;
        m_shownRows = ShownCount();
        m_markPending = true;
        m_dirty = true;
    }
    if (!m_batching)  // during a run the row being checked is marked, shown or not
        KeepMarkShown(before, markPos);
}

void WxListCtrl::KeepMarkShown(const std::vector<int>& before, int markPos) {
    const int mark = m_store.Mark();
    if (mark < 0 || PosOf(mark) >= 0)
        return;
    // Nothing acts on a row the user cannot see: the mark goes to the nearest row still shown,
    // the one below first, then the one above, a step further each time; in the order the user
    // saw, or else in the rows' own.
    const auto nearest = [this](const std::vector<int>* order, int from) {
        const int count = order ? static_cast<int>(order->size()) : RowCount();
        const auto shownAt = [&](int pos) {
            if (pos < 0 || pos >= count)
                return -1;
            const int row = order ? (*order)[static_cast<std::size_t>(pos)] : pos;
            return PosOf(row) >= 0 ? row : -1;
        };
        for (int step = 1; step <= count; ++step) {
            if (const int below = shownAt(from + step); below >= 0)
                return below;
            if (const int above = shownAt(from - step); above >= 0)
                return above;
        }
        return -1;
    };
    int next = before.empty() || markPos < 0 ? -1 : nearest(&before, markPos);
    if (next < 0)
        next = nearest(nullptr, mark);
    m_store.SetMark(next);
    m_markPending = true;
    m_viewChanged = m_markMoved = true;
}

void WxListCtrl::SortView() {
    const ShownPart part = PartOf(m_sortShown);
    if (part.kind == ShownPart::None)
        return;
    static const std::string none;
    SortKeys keys(static_cast<std::size_t>(RowCount()), none);
    const auto d = static_cast<std::size_t>(part.index);
    for (int r : m_view) {
        const auto i = static_cast<std::size_t>(r);
        if (part.kind == ShownPart::Program) {
            keys.text[i] = &m_store.Text(r, part.index);
        } else if (part.kind == ShownPart::Result) {
            // What needs attention first, then the passes, then no result.
            const RowTone tone = m_store.Tone(r);
            keys.blank[i] = static_cast<char>(tone == RowTone::None);
            keys.rank[i] = ToneRank(tone);
            keys.text[i] = &m_store.ResultText(r);
        } else {
            // By the row's value (a time, a status); a cell without one after those with one,
            // by its text; an empty cell last.
            const std::vector<std::optional<double>>& values = m_store.Result(r).detailValues;
            if (d < values.size() && values[d])
                keys.value[i] = *values[d];
            else
                keys.rank[i] = 1;
            keys.text[i] = &DetailText(r, part.index);
            keys.blank[i] = static_cast<char>(keys.text[i]->empty());
        }
        keys.Fold(i);
    }
    SortRows(
        m_view, m_sortAscending,
        [&keys](int r) { return keys.blank[static_cast<std::size_t>(r)] != 0; },
        [&keys](int a, int b) { return keys.Compare(a, b); });
}

void WxListCtrl::SetOnlyNeedingAttention(bool only) {
    if (only == m_onlyAttention)
        return;
    m_onlyAttention = only;
    m_viewStale = true;
    Flush();
}

void WxListCtrl::SetFindText(const std::string& text) {
    std::string folded(text.size(), '\0');
    std::transform(text.begin(), text.end(), folded.begin(),
                   [](char c) { return static_cast<char>(FoldCase(c)); });
    if (folded == m_find)
        return;
    m_find = std::move(folded);
    m_viewStale = true;
    Flush();
}

void WxListCtrl::SortBy(int shown, bool ascending) {
    if (PartOf(shown).kind == ShownPart::None)
        shown = -1;
    if (shown == m_sortShown && ascending == m_sortAscending)
        return;
    m_sortShown = shown;
    m_sortAscending = ascending;
    m_viewStale = true;
    Flush();
    ShowSortIndicator();  // after the view is read anew, which clears the native indicators
    if (m_store.Mark() >= 0)
        ShowRow(m_store.Mark());  // the marked row stays in sight wherever it went
}

void WxListCtrl::ShowSortIndicator() {
    for (int c = 0; GtkTreeViewColumn* column = gtk_tree_view_get_column(m_treeView, c); ++c) {
        gtk_tree_view_column_set_sort_indicator(column, c == m_sortShown);
        if (c == m_sortShown)
            gtk_tree_view_column_set_sort_order(
                column, m_sortAscending ? GTK_SORT_ASCENDING : GTK_SORT_DESCENDING);
    }
}

void WxListCtrl::OnHeadingClick(wxDataViewEvent& event) {
    // The event's column number is the model's (Result is the model's column 100): the
    // heading's place among the control's columns is what the view sorts by.
    const wxDataViewColumn* column = event.GetDataViewColumn();
    if (!column)
        return;
    const int shown = GetColumnPosition(column);
    if (shown != m_sortShown)
        SortBy(shown, true);
    else if (m_sortAscending)
        SortBy(shown, false);
    else
        SortBy(-1);
}

std::vector<int> WxListCtrl::ShownRows() const {
    if (ViewActive())
        return m_view;
    std::vector<int> rows(static_cast<std::size_t>(RowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

int WxListCtrl::NeedingAttentionCount() const {
    int count = 0;
    for (const RowTone tone : {RowTone::Good, RowTone::Bad, RowTone::Unreachable})
        count += NeedsAttention(tone) ? m_store.ToneCount(tone) : 0;
    return count;
}

bool WxListCtrl::MarkNextNeedingAttention(bool forward) {
    Flush();
    const int count = ShownCount();
    if (count == 0)
        return false;
    const int from = PosOf(m_store.Mark());
    for (int step = 1; step <= count; ++step) {
        // From the mark on (or from the top when no shown row is marked), going round.
        const int start = from < 0 ? (forward ? -1 : count) : from;
        const int pos = ((start + (forward ? step : -step)) % count + count) % count;
        const int row = RowAtPos(pos);
        if (NeedsAttention(m_store.Tone(row))) {
            SelectRow(row);
            ScrollTo(row);  // at once, also during a run
            if (m_onClick)
                m_onClick();
            return true;
        }
    }
    return false;
}

void WxListCtrl::ScrollToPending() {
    if (m_showPending < 0)
        return;
    // During a run the list follows the row being checked unless the user scrolled away.
    const bool follow = !m_batching || m_followed < 0 || InView(m_followed);
    if (follow && PosOf(m_showPending) >= 0)
        ScrollTo(m_showPending);
    if (follow && m_batching)
        m_followed = m_showPending;
    m_showPending = -1;
}

void WxListCtrl::FollowRun() {
    const int row = m_store.Mark();
    if (!m_batching || row < 0)
        return;
    ScrollTo(row);
    m_followed = row;  // in view again: the next rows are followed
}

void WxListCtrl::ScrollTo(int row) {
    // Scrolled at once: GTK's own scrolling glides, and the row would not yet be in view.
    const int pos = PosOf(row);
    if (pos < 0 || pos >= m_shownRows)
        return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(pos, -1);
    GdkRectangle area{};
    gtk_tree_view_get_background_area(m_treeView, path, nullptr, &area);
    gtk_tree_path_free(path);
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(m_treeView));
    if (!scroll || area.height <= 0) {
        EnsureVisible(Item(row));
        return;
    }
    const double value = gtk_adjustment_get_value(scroll);
    const double page = gtk_adjustment_get_page_size(scroll);
    if (area.y < 0)
        gtk_adjustment_set_value(scroll, value + area.y);
    else if (area.y + area.height > page)
        gtk_adjustment_set_value(scroll, value + area.y + area.height - page);
}

bool WxListCtrl::InView(int row) const {
    const int pos = PosOf(row);
    if (pos < 0)
        return true;
    GtkTreePath* first = nullptr;
    GtkTreePath* last = nullptr;
    if (!gtk_tree_view_get_visible_range(m_treeView, &first, &last))
        return true;
    const bool in =
        pos >= gtk_tree_path_get_indices(first)[0] && pos <= gtk_tree_path_get_indices(last)[0];
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);
    return in;
}

}  // namespace platform::wx
