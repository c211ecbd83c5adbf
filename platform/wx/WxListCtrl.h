// The test list on wxWidgets: a native list view (wxDataViewCtrl, a GtkTreeView on GTK, which a
// screen reader can walk row by row) over the shared row store, with a Result column of its own.
#pragma once

#include <wx/dataview.h>
#include <wx/listctrl.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// GTK's own name for its tree view, declared here so this header needs no GTK header.
using GtkTreeView = struct _GtkTreeView;  // NOLINT(bugprone-reserved-identifier): GTK's name

#include "platform/ListCtrl.h"
#include "platform/RowStore.h"

namespace platform::wx {

class RowModel;

/// A report-view list that is never sorted; the user may select several rows (Shift, Ctrl,
/// Ctrl+A). Rows are kept as the bytes the
/// program stored; the control only shows them. The selection mark is the row the user last
/// selected or moved to (the focused row, by mouse or keyboard) and moves with its row as rows
/// come and go.
///
/// The program sees the columns it inserted and nothing else. Right after its first column the
/// control shows one more, the column of results: each row's session result, its text behind an
/// icon for its tone. Program column c is shown as column c, or c + 1 from the second column on.
class WxListCtrl : public wxDataViewCtrl {
public:
    WxListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);
    ~WxListCtrl() override;

    /// Called, once the list has handled it, after a real mouse click in the list (not on its
    /// header) and after the user moved the selection to another row by keyboard or mouse.
    void SetClickHandler(std::function<void()> onClick) { m_onClick = std::move(onClick); }
    /// The heading of the column of results and those of the columns of its details, which
    /// follow it (set before the first column comes).
    void SetResultHeadings(std::string result, std::vector<std::string> details) {
        m_resultHeading = std::move(result);
        m_detailHeadings = std::move(details);
    }
    /// Called after the view changed which rows show; `markMoved`: the marked row went out of
    /// view, and the mark moved to the nearest row still shown (or to none, when none shows).
    void SetViewChangedHandler(std::function<void(bool markMoved)> onChange) {
        m_onViewChanged = std::move(onChange);
    }
    /// Called after a right click on a row has marked it: the row's menu.
    void SetContextMenuHandler(std::function<void()> onMenu) {
        m_onContextMenu = std::move(onMenu);
    }

    /// The program's view of this list.
    IListBackend& Backend() { return m_adapter; }

    int RowCount() const { return m_store.RowCount(); }
    std::string CellText(int row, int column) const { return m_store.Text(row, column); }
    void SetCellText(int row, int column, const std::string& text);
    void InsertRow(int row, const std::string& text);
    /// Rows `a` and `b` exchange their texts, as the list's SwapItemTexts says.
    void SwapTexts(int a, int b);
    void DeleteRow(int row);
    /// Removes the rows `rows` in one pass (any order; a row named twice or not there is passed
    /// over); the control reads its rows anew.
    void DeleteRows(std::vector<int> rows);
    int SelectionMark() const { return m_store.Mark(); }
    /// The rows selected and shown, in the rows' own order.
    std::vector<int> SelectedRows() const;
    void AddColumn(int column, const std::string& heading);
    /// The program's columns (the Result column not counted).
    int ColumnCount() const { return static_cast<int>(m_headings.size()); }
    void SetWidth(int column, int width);
    int Width(int column) const;
    void SetRedraw(bool redraw);
    void Repaint();
    void SetResult(int row, RowResult result);
    /// Many rows' results kept in their source until one is needed whole.
    void SetResults(const std::shared_ptr<const ResultSource>& source,
                    const std::vector<SourcedRow>& rows);
    const RowResult& Result(int row) const { return m_store.Result(row); }
    RowTone Tone(int row) const { return m_store.Tone(row); }
    std::optional<double> DetailValue(int row, std::size_t detail) const {
        return m_store.DetailValue(row, detail);
    }
    /// Scrolls the row into view.
    void ShowRow(int row);
    /// Brings the control up to date with the row store and the widths.
    void Flush();
    /// Every column's width as shown, left to right (the results' columns too).
    std::vector<int> ShownWidths() const;
    /// Gives the columns these widths, left to right (as many as both have), as a user who
    /// dragged them would: the widths stay when the list changes size, and the Result column
    /// grows by itself only where a result would not fit.
    void SetShownWidths(const std::vector<int>& widths);

    /// The control's column that shows program column `column`.
    int ShownColumn(int column) const;
    /// The control's column of the results (-1 until the program has inserted a column).
    int ResultColumn() const { return m_hasResultColumn ? kResultColumn : -1; }
    /// The control's column of the result's detail `detail` (-1: none).
    int DetailColumn(int detail) const;
    /// What the tooltip over a cell says: the whole text of a cell cut short, a result with its
    /// reasons; "" for none. `shown`: the control's column.
    wxString CellTip(int row, int shown) const;

    /// The control's inner window that shows the rows and carries their tooltips.
    wxWindow* RowsWindow() const { return m_rowsWindow; }

    // The control read as a report list: `shown` is the control's column.
    using wxDataViewCtrl::GetColumn;
    using wxDataViewCtrl::GetItemRect;
    bool GetColumn(int shown, wxListItem& heading) const;
    int GetColumnWidth(int shown) const;
    wxString GetItemText(int row, int shown) const;
    /// A cell's text and icon index (-1: none) as the control shows them.
    bool GetItem(wxListItem& item) const;
    /// A row's rectangle, or one of its cells', in the list's client coordinates.
    bool GetItemRect(int row, wxRect& rect) const;
    bool GetSubItemRect(int row, int shown, wxRect& rect) const;
    /// The first row in view.
    int TopRow() const;

    // Views: which rows show and in what order. They change only what the control shows; the
    // rows, their order and every row number the program uses stay as they are.
    /// Shows every row, or only those whose result needs attention (tone Bad or Unreachable).
    void SetOnlyNeedingAttention(bool only);
    bool OnlyNeedingAttention() const { return m_onlyAttention; }
    /// The program column of a row's web address, whose host the site filter compares.
    void SetLinkColumn(int column) { m_linkColumn = column; }
    /// Shows only the rows whose web address names `host` (any letter case; "": every site).
    void SetSiteFilter(const std::string& host);
    const std::string& SiteFilter() const { return m_site; }
    /// The hosts the rows' web addresses name, in lower case, sorted, each once.
    std::vector<std::string> Sites() const;
    /// Shows only the rows whose result has `tone` (None: rows without one; nullopt: all).
    void SetToneFilter(std::optional<RowTone> tone);
    std::optional<RowTone> ToneFilter() const { return m_tone; }
    /// The program columns the find text is looked for in.
    void SetSearchedColumns(std::vector<int> columns) { m_searched = std::move(columns); }
    /// Shows only the rows with `text` in a searched column, in any letter case ("": all rows).
    void SetFindText(const std::string& text);
    const std::string& FindText() const { return m_find; }
    /// Orders the shown rows by a control column, ascending or descending; -1: the rows' own
    /// order. Ties keep the rows' own order.
    void SortBy(int shown, bool ascending = true);
    int SortColumn() const { return m_sortShown; }
    bool SortAscending() const { return m_sortAscending; }
    /// How many rows have a result that needs attention.
    int NeedingAttentionCount() const;
    /// How many rows show.
    int ShownRowCount() const { return ShownCount(); }
    /// The rows shown, top to bottom.
    std::vector<int> ShownRows() const;
    /// The rows shown with every column shown (results too) as comma-separated values in UTF-8:
    /// the headings first, then a record per row, top to bottom.
    std::string ShownAsCsv() const;
    /// Marks the next (or previous) shown row after the mark whose result needs attention, as
    /// a click would, going round at the end; false when no shown row needs attention.
    bool MarkNextNeedingAttention(bool forward);

    /// Width of a cell's text in pixels, as auto-sizing measures it.
    int TextWidth(const std::string& text) const;
    /// Selects a row as a user would (for the window's own keyboard and mouse paths and tests).
    void SelectRow(int row);
    /// Selects and marks a row for the program, without telling the program (-1: none).
    void MarkRow(int row);
    /// While batching (a run), changes are shown only at the next Flush, not one by one. The
    /// run marks and scrolls to the row it checks; it scrolls there only while the row it
    /// showed last is still in view, so that a user who scrolled away keeps the place.
    void SetBatching(bool batching) {
        // The rows a run judged are sorted and filtered by their new results once it ends.
        m_viewStale = m_viewStale || (m_batching && !batching && ViewActive());
        m_batching = batching;
        m_followed = -1;
        m_picked = -1;
    }
    /// During a run: whether the user scrolled away from the row being checked (the marked row),
    /// which the list then no longer follows.
    bool RunOutOfView() const {
        return m_batching && m_store.Mark() >= 0 && !InView(m_store.Mark());
    }
    /// During a run: scrolls back to the row being checked and follows the run again.
    void FollowRun();
    /// During a run: the row the user last picked by click, keys or right click (-1: none).
    int PickedRow() const { return m_picked; }

private:
    friend class RowModel;
    static constexpr int kResultColumn = 1;
    /// Room around a cell's text, as the generic list leaves it.
    static constexpr int kCellMargin = 12;
    /// Room around a heading's text, as the generic list leaves it.
    static constexpr int kHeadingMargin = 16;
    static constexpr int kIconSize = 16;
    static constexpr int kIconRoom = kIconSize + 4;  ///< an icon and the gap before its cell's text
    /// The most of the list's width the Result column takes by itself.
    static constexpr double kResultCapShare = 0.55;
    /// The model's column of the results; the program's columns are the model's 0 to 6.
    static constexpr unsigned kResultModelColumn = 100;
    /// The model's column of the first of the result's details; the others follow it.
    static constexpr unsigned kDetailModelColumn = 101;

    /// What a control column shows: a program column, the result, or one of its details.
    struct ShownPart {
        enum Kind { Program, Result, Detail, None } kind = None;
        int index = -1;  ///< the program column or the detail
    };
    ShownPart PartOf(int shown) const;
    int DetailCount() const { return static_cast<int>(m_detailHeadings.size()); }
    /// The text of a result's detail ("" for none).
    const std::string& DetailText(int row, int detail) const;
    /// What the control shows in a cell (`shown`: the control's column).
    wxString ShownText(int row, int shown) const;
    int ShownIcon(int row, int shown) const;
    /// The native view's item of a row (not OK for a row the view hides).
    wxDataViewItem Item(int row) const;
    bool ViewActive() const {
        return m_onlyAttention || !m_find.empty() || m_sortShown >= 0 || !m_site.empty() ||
               m_tone.has_value();
    }
    /// Whether a row passes the site and result filters.
    bool PassesFilters(int row) const;
    /// The rows the view shows: all of them, or those of m_view.
    int ShownCount() const { return ViewActive() ? static_cast<int>(m_view.size()) : RowCount(); }
    /// The place of a row in the view (-1: hidden or no row), and the row at a place.
    int PosOf(int row) const;
    int RowAtPos(int pos) const;
    /// Chooses the shown rows and their order anew.
    void RebuildView();
    /// When the rebuilt view shows the rows shown before (`posBefore`: each row's place then,
    /// null for the rows' own order; `shownBefore` of them), moves them in the native view to
    /// their new places and is true; false when the rows are not the same.
    bool Reorder(const std::vector<int>* posBefore, int shownBefore);
    bool Shows(int row) const;
    /// A mark on a row the view hides moves to the nearest shown row in the order the user saw
    /// (`before`, where the mark was at `markPos`; empty: the rows' own order), or to none.
    void KeepMarkShown(const std::vector<int>& before, int markPos);
    void SortView();
    /// A click on a heading: sorted by it ascending, then descending, then the rows' own order.
    void OnHeadingClick(wxDataViewEvent& event);
    /// Shows which heading the rows are sorted by, and how.
    void ShowSortIndicator();
    int RowOf(const wxDataViewItem& item) const;
    /// The row and control column under a point of the list's client area (-1, -1: none).
    std::pair<int, int> RowAt(const wxPoint& point) const;

    void ScrollTo(int row);
    /// Flush's first step: the rows read anew when rows came or went or the view changed, and
    /// the mark kept on a shown row.
    void ReadRowsAnew();
    /// Scrolls to the row asked for since the last Flush, if any.
    void ScrollToPending();
    /// Whether a row is in the list's view (a row the view hides counts as in view).
    bool InView(int row) const;
    /// The row of the native view's cursor (-1: none).
    int CursorRow() const;
    /// Leaves the columns' headings out of the Tab order.
    void KeepHeadingsOutOfTab();
    void OnSelectionChanged(wxDataViewEvent& event);
    /// The native selection's changes reach OnSelectionChanged through a handler of the list's
    /// own in place of wxWidgets': that one looks for the one selected row by walking every
    /// row, twice, at each move of the cursor.
    void TakeSelectionChanges();
    static void OnNativeSelectionChanged(void* selection, void* list);
    /// A right click marks the row under the pointer (as a click does) before its menu opens.
    void OnRightDown(wxMouseEvent& event);
    void OnContextMenu(wxDataViewEvent& event);
    /// Marks the row (loading the boxes) and opens its menu once the click is handled.
    void OpenRowMenu(int row);
    /// A mouse event's position in the list's client coordinates.
    wxPoint ListPoint(const wxMouseEvent& event) const;
    void OnMouseUp(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnIdle(wxIdleEvent& event);
    /// A wider or narrower list: the columns cut short by the cap are sized again.
    void OnSize(wxSizeEvent& event);
    /// Notes that a row's texts or result changed, for the next Flush.
    void NoteChanged(int row);
    /// Moves the shown selection without telling the program.
    void MoveSelection(int from, int to);
    /// The widest a column may grow by itself (`share` of the list's width): its contents never
    /// push the others out of view.
    int WidthCap(double share) const;
    /// The width of the Result column for the results there are now.
    int ResultWidth();
    /// The room a result takes in its cell: icon, text and margin (0 for none).
    int ResultCellWidth(const RowResult& result) const;

    RowStore m_store;
    GtkTreeView* m_treeView = nullptr;    ///< the native view under the control
    RowModel* m_model = nullptr;          ///< shared with the control, which holds a reference
    std::array<wxBitmap, 3> m_icons;      ///< one per result kind but None
    int m_shownRows = 0;                  ///< rows the control knows of
    wxWindow* m_rowsWindow = nullptr;     ///< the control's inner window that shows the rows
    std::vector<std::string> m_headings;  ///< the program's columns
    std::string m_resultHeading;          ///< the column of results
    std::vector<std::string> m_detailHeadings;  ///< the columns of the result's details
    int m_widestHeading = 0;                    ///< the program's widest heading, in pixels
    std::vector<int> m_widths;                  ///< widths the program set, in pixels
    std::vector<int> m_shownWidths;             ///< widths the control has
    std::vector<int> m_wanted;  ///< each column's widest cell, before the cap (-1: not asked)
    int m_cappedAt = 0;         ///< the list's width when the caps were last applied
    bool m_hasResultColumn = false;
    int m_resultShownWidth = 0;
    bool m_resultWidthKept = false;  ///< the Result column has a width the user gave it
    bool m_resultsChanged = false;
    int m_widestResult = 0;  ///< the widest result cell, unless stale
    bool m_widestResultStale = false;
    mutable std::array<int, 128> m_advance{};  ///< pixel advance of each ASCII character
    mutable bool m_advanceKnown = false;
    int m_selected = -1;   ///< row shown selected
    bool m_quiet = false;  ///< true while the window itself changes the selection
    /// At most one row is selected: the selection is the one the window itself last left, which
    /// the user has not changed since. Spares a run's moves of the mark a count of the selected
    /// rows, a walk over every row.
    bool m_oneSelected = true;
    bool m_redraw = true;
    bool m_dirty = false;
    bool m_batching = false;
    bool m_menuPending = false;  ///< a row's menu is about to open
    bool m_markPending = false;  ///< the mark moved and is not shown yet
    int m_showPending = -1;      ///< a row to scroll into view at the next Flush
    int m_followed = -1;         ///< during a run: the row last scrolled to for it
    int m_picked = -1;           ///< during a run: the row the user last picked
    /// Rows whose texts or results changed since the native view was last told, which it is at
    /// the next Flush: its screen reader view keeps the cells it has read until told.
    int m_changedFrom = 0;
    int m_changedTo = -1;
    std::function<void()> m_onClick;
    std::function<void()> m_onContextMenu;
    std::function<void(bool)> m_onViewChanged;
    bool m_viewChanged = false;  ///< the shown rows changed since the handler was last called
    bool m_markMoved = false;    ///< ... and the mark with them
    bool m_onlyAttention = false;
    std::string m_find;             ///< as typed
    std::vector<int> m_searched;    ///< program columns the find text is looked for in
    int m_linkColumn = -1;          ///< program column of a row's web address (-1: none)
    std::string m_site;             ///< the host shown, in lower case ("": every site)
    std::optional<RowTone> m_tone;  ///< the result shown (nullopt: every result)
    int m_sortShown = -1;           ///< control column the rows are sorted by (-1: none)
    bool m_sortAscending = true;
    std::vector<int> m_view;   ///< while a view is active: the shown rows, top to bottom
    std::vector<int> m_posOf;  ///< ... and each row's place among them (-1: hidden)
    bool m_viewStale = false;  ///< rows, texts or results changed under an active view
    bool m_viewBuilt = false;  ///< m_view and m_posOf hold the view shown
    bool m_rowsMoved = false;  ///< rows came or went since the view was last built

    /// IListBackend over this control (its names clash with the native view's own).
    class Adapter : public IListBackend {
    public:
        explicit Adapter(WxListCtrl& list) : m_list(list) {}
        int GetItemCount() const override { return m_list.RowCount(); }
        std::string GetItemText(int row, int column) const override {
            return m_list.CellText(row, column);
        }
        bool ItemTextIs(int row, int column, const std::string& text) const override {
            return m_list.m_store.Text(row, column) == text;
        }
        void SetItemText(int row, int column, const std::string& text) override {
            m_list.SetCellText(row, column, text);
        }
        void InsertItem(int row, const std::string& text) override { m_list.InsertRow(row, text); }
        void DeleteItem(int row) override { m_list.DeleteRow(row); }
        void DeleteItems(std::vector<int> rows) override { m_list.DeleteRows(std::move(rows)); }
        void SwapItemTexts(int a, int b) override { m_list.SwapTexts(a, b); }
        int GetSelectionMark() const override { return m_list.SelectionMark(); }
        void SetSelectionMark(int row) override { m_list.MarkRow(row); }
        std::vector<int> GetSelectedRows() const override { return m_list.SelectedRows(); }
        void InsertColumn(int column, const std::string& heading, int) override {
            m_list.AddColumn(column, heading);
        }
        int GetHeaderItemCount() const override { return m_list.ColumnCount(); }
        void SetExtendedStyle(unsigned, unsigned) override {}  // rows are always selected whole
        void SetColumnWidth(int column, int width) override { m_list.SetWidth(column, width); }
        int GetColumnWidth(int column) const override { return m_list.Width(column); }
        void SetRedraw(bool redraw) override { m_list.SetRedraw(redraw); }
        void Invalidate(bool) override { m_list.Repaint(); }
        void SetRowResult(int row, const RowResult& result) override {
            m_list.SetResult(row, result);
        }
        void TakeRowResult(int row, RowResult&& result) override {
            m_list.SetResult(row, std::move(result));
        }
        void SetSourcedResults(const std::shared_ptr<const ResultSource>& source,
                               const std::vector<SourcedRow>& rows) override {
            m_list.SetResults(source, rows);
        }
        RowResult GetRowResult(int row) const override { return m_list.Result(row); }
        RowTone GetRowTone(int row) const override { return m_list.Tone(row); }
        std::optional<double> GetRowDetailValue(int row, std::size_t detail) const override {
            return m_list.DetailValue(row, detail);
        }
        void EnsureVisible(int row) override { m_list.ShowRow(row); }

    private:
        WxListCtrl& m_list;
    };
    Adapter m_adapter{*this};
};

}  // namespace platform::wx
