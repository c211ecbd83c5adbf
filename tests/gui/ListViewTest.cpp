// The list's views as a user drives them with the mouse: a click on each heading sorts by that
// heading's own column (again reverses, a third time back to the catalogue's order) and shows
// its arrow; a filter or a find never leaves the boxes and the buttons on a row the list hides.
#include <gtk/gtk.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "tests/gui/MixedSite.h"
#include "tests/support/ThreadedServer.h"

using namespace sqgui;

namespace {

/// ASCII letters in lower case.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
}

class ListViewTest : public WorkbenchTest {
protected:
    GtkTreeView* Tree() { return GTK_TREE_VIEW(list->GtkGetTreeView()); }

    /// Clicks the middle of a heading (a control column) with the mouse, as a user does.
    void ClickHeading(int shown) {
        GtkTreeViewColumn* column = gtk_tree_view_get_column(Tree(), shown);
        ASSERT_NE(column, nullptr);
        gtk_tree_view_scroll_to_cell(Tree(), nullptr, column, FALSE, 0, 0);
        Pump(4);
        GtkWidget* button = gtk_tree_view_column_get_button(column);
        ASSERT_NE(button, nullptr);
        GtkAllocation area{};
        gtk_widget_get_allocation(button, &area);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
        // The middle of the part of the heading in view (the last one reaches beyond the list).
        const wxRect shownArea =
            wxRect(list->GetScreenPosition(), list->GetSize())
                .Intersect(wxRect(x + area.x, y + area.y, area.width, area.height));
        ASSERT_FALSE(shownArea.IsEmpty()) << "heading " << shown << " is off the list";
        const wxPoint at(shownArea.x + shownArea.width / 2, shownArea.y + shownArea.height / 2);
        sim.MouseMove(at);
        Pump(2);
        sim.MouseClick();
        Pump();
    }

    /// The headings that show a sort arrow, each with its direction ("+" ascending).
    std::vector<std::string> Arrows() {
        std::vector<std::string> arrows;
        for (int c = 0; GtkTreeViewColumn* column = gtk_tree_view_get_column(Tree(), c); ++c)
            if (gtk_tree_view_column_get_sort_indicator(column))
                arrows.push_back(std::string(gtk_tree_view_column_get_title(column)) +
                                 (gtk_tree_view_column_get_sort_order(column) == GTK_SORT_ASCENDING
                                      ? "+"
                                      : "-"));
        return arrows;
    }

    /// The titles in the order of a column's cells as shown, ties in catalogue order, what has
    /// no value (no result, time or status) last. Texts compare in any letter case, times and
    /// statuses as numbers; Result goes by its expected orders.
    std::vector<std::string> Expected(int shown, bool ascending) {
        std::vector<int> rows(std::size(kMixed));
        std::iota(rows.begin(), rows.end(), 0);
        std::vector<std::string> titles;
        if (shown == list->ResultColumn()) {
            // What needs attention first (found or missing texts, then not downloaded), passes
            // after; descending the other way round, the failures by their texts.
            return ascending
                       ? std::vector<std::string>{"Gamma shop", "Beta error",      "Delta gone",
                                                  "Alpha home", "Epsilon missing", "Zeta news"}
                       : std::vector<std::string>{"Alpha home", "Epsilon missing", "Zeta news",
                                                  "Delta gone", "Beta error",      "Gamma shop"};
        }
        if (shown == list->DetailColumn(2)) {
            // Since: how long each row has had its result; the rows were judged in catalogue
            // order, so the shortest time is the last row's.
            std::vector<std::string> order = CatalogueOrder();
            if (ascending)
                std::reverse(order.begin(), order.end());
            return order;
        }
        const bool detail = shown == list->DetailColumn(0) || shown == list->DetailColumn(1);
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            const std::string ta = Shown(a, shown), tb = Shown(b, shown);
            if (detail && ta.empty() != tb.empty())
                return tb.empty();
            if (detail) {
                const double na = std::strtod(ta.c_str(), nullptr);
                const double nb = std::strtod(tb.c_str(), nullptr);
                return ascending ? na < nb : na > nb;
            }
            return ascending ? Lower(ta) < Lower(tb) : Lower(ta) > Lower(tb);
        });
        for (int row : rows)
            titles.emplace_back(kMixed[row].title);
        return titles;
    }

    std::vector<std::string> CatalogueOrder() {
        std::vector<std::string> titles;
        for (const MixedRow& row : kMixed)
            titles.emplace_back(row.title);
        return titles;
    }
};

}  // namespace

TEST_F(ListViewTest, EachHeadingSortsItsOwnColumnThenReversesThenGoesBackShowingItsArrow) {
    TestAll();
    window->SetSize(1260, 500);  // every heading in view
    Pump(20);
    const int columns = static_cast<int>(list->GetColumnCount());
    ASSERT_EQ(columns, 11);
    for (int shown = 0; shown < columns; ++shown) {
        const std::string heading =
            list->GetColumn(static_cast<unsigned>(shown))->GetTitle().utf8_string();
        SCOPED_TRACE(heading);
        ClickHeading(shown);
        EXPECT_EQ(ShownTitles(), Expected(shown, true));
        EXPECT_EQ(Arrows(), std::vector<std::string>{heading + "+"});
        ClickHeading(shown);
        EXPECT_EQ(ShownTitles(), Expected(shown, false));
        EXPECT_EQ(Arrows(), std::vector<std::string>{heading + "-"});
        ClickHeading(shown);
        EXPECT_EQ(ShownTitles(), CatalogueOrder());
        EXPECT_EQ(Arrows(), std::vector<std::string>{});
    }
}

TEST_F(ListViewTest, AViewThatHidesTheMarkedRowMarksTheNearestShownOneAndNothingActsOnAHiddenRow) {
    TestAll();
    const auto enabled = [this](int id) { return window->Control(id)->IsEnabled(); };
    const std::vector<int> rowButtons = {res::IDC_UPDATE, res::IDC_REMOVE, res::IDC_TEST_ONE};
    const auto onlyNotOk = [this] {
        Focus(res::IDC_TEST_LIST);
        Key('N', wxMOD_CONTROL | wxMOD_SHIFT);
    };

    // Alpha home passed: Show Only Not OK hides it, and the row below it, Beta error, takes
    // the mark and the boxes.
    ClickRow(0);
    ASSERT_EQ(Text(res::IDC_TITLE), "Alpha home");
    onlyNotOk();
    EXPECT_EQ(ShownTitles(), (std::vector<std::string>{"Beta error", "Gamma shop", "Delta gone"}));
    EXPECT_EQ(list->SelectionMark(), 1);
    EXPECT_EQ(Text(res::IDC_TITLE), "Beta error");
    EXPECT_EQ(Text(res::IDC_URL), site.Url(kMixed[1]));

    // By title descending the list reads Gamma, Delta, Beta. With Delta marked, a find that
    // hides it (Delta's page is the one on another port) marks the row below it as the user saw
    // them, Beta, not the one nearest in the catalogue, Gamma.
    ClickHeading(0);
    ClickHeading(0);
    ASSERT_EQ(ShownTitles(), (std::vector<std::string>{"Gamma shop", "Delta gone", "Beta error"}));
    ClickRow(3);
    ASSERT_EQ(Text(res::IDC_TITLE), "Delta gone");
    const std::string url = site.Url(kMixed[0]);
    const std::string port = url.substr(url.rfind(':'), url.rfind('/') - url.rfind(':'));
    TypeInto(res::IDC_FIND, port);
    EXPECT_EQ(ShownTitles(), (std::vector<std::string>{"Gamma shop", "Beta error"}));
    EXPECT_EQ(Text(res::IDC_TITLE), "Beta error");
    for (int id : rowButtons)
        EXPECT_TRUE(enabled(id)) << id;

    // A find that shows nothing: no row marked, the boxes empty, and the buttons that act on
    // the marked row greyed; clicked all the same, Remove removes nothing.
    TypeInto(res::IDC_FIND, "no such test");
    EXPECT_TRUE(ShownTitles().empty());
    EXPECT_EQ(list->SelectionMark(), -1);
    EXPECT_EQ(Text(res::IDC_TITLE), "");
    EXPECT_EQ(Text(res::IDC_URL), "");
    for (int id : rowButtons)
        EXPECT_FALSE(enabled(id)) << id;
    ClickControl(res::IDC_REMOVE);
    EXPECT_EQ(list->RowCount(), static_cast<int>(std::size(kMixed)));

    // The find cleared, the rows show and the buttons come back.
    Key(WXK_ESCAPE);
    EXPECT_EQ(ShownTitles().size(), 3u);
    for (int id : rowButtons)
        EXPECT_TRUE(enabled(id)) << id;

    // Zeta news (last, OK) marked with the filter off; the filter back on marks the nearest
    // failure above it, Delta gone, and Update changes that row. Changed, it has no result and
    // leaves the view: Gamma shop, above it, takes the mark, and Remove removes Gamma.
    onlyNotOk();
    Choose("Catalogue Order");
    ClickRow(5);
    ASSERT_EQ(Text(res::IDC_TITLE), "Zeta news");
    onlyNotOk();
    EXPECT_EQ(Text(res::IDC_TITLE), "Delta gone");
    TypeInto(res::IDC_DESCRIPTION, "checked by hand");
    ClickControl(res::IDC_UPDATE);
    Pump();
    EXPECT_EQ(list->CellText(3, 6), "checked by hand");
    EXPECT_EQ(list->CellText(5, 6), "") << "the hidden row is left alone";
    EXPECT_EQ(Text(res::IDC_TITLE), "Gamma shop");
    ClickControl(res::IDC_REMOVE);
    std::vector<std::string> left;
    for (int row = 0; row < list->RowCount(); ++row)
        left.push_back(list->CellText(row, 0));
    EXPECT_EQ(left, (std::vector<std::string>{"Alpha home", "Beta error", "Delta gone",
                                              "Epsilon missing", "Zeta news"}));
}

TEST_F(ListViewTest, TheMenuOffersWhyFirstAboutLastAndNextNotOkOnlyOnceARowIsNotOk) {
    // The items as the menu offers them, top to bottom, each with whether it may be chosen.
    const auto offered = [this] {
        std::vector<std::pair<std::string, bool>> items;
        platform::wx::WxDialog::SetPopupForTesting([&items](wxWindow&, wxMenu& menu) {
            for (const wxMenuItem* item : menu.GetMenuItems())
                if (!item->IsSeparator())
                    items.emplace_back(item->GetItemLabelText().utf8_string(), item->IsEnabled());
            return wxID_NONE;
        });
        Focus(res::IDC_TEST_LIST);
        Key(WXK_MENU);
        Pump();
        platform::wx::WxDialog::SetPopupForTesting(nullptr);
        return items;
    };
    const auto enabled = [](const std::vector<std::pair<std::string, bool>>& items,
                            const std::string& label) {
        for (const auto& [text, on] : items)
            if (text.rfind(label, 0) == 0)
                return on;
        ADD_FAILURE() << "no item " << label;
        return false;
    };
    ClickRow(1);
    auto items = offered();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().first, "Why?");
    EXPECT_EQ(items.back().first, "About Sitequill...");
    EXPECT_FALSE(enabled(items, "Next Not OK")) << "nothing checked yet";
    EXPECT_FALSE(enabled(items, "Previous Not OK"));

    TestAll();
    items = offered();
    EXPECT_TRUE(enabled(items, "Next Not OK"));
    EXPECT_TRUE(enabled(items, "Previous Not OK"));
}

TEST_F(WindowTest, DuringARunTheListSortsFiltersAndSearchesWhileTheCatalogueWaits) {
    // Twelve slow pages, every third not OK: the run lasts long enough to use the list in it.
    sqtest::ServerOptions slow;
    slow.delay = std::chrono::milliseconds(150);
    sqtest::ThreadedServer server(
        [](const std::string& request) {
            return sqtest::ThreadedServer::Ok(request.find("/bad") != std::string::npos
                                                  ? "<html>Fatal</html>"
                                                  : "<html>Welcome</html>");
        },
        slow);
    std::string file = "CREATOR=SITEQUILL 1.0\r\n";
    for (int i = 11; i >= 0; --i)  // the file holds the bottom row first
        file += "TITLE=Row " + std::to_string(100 + i) +
                "\r\nURL=" + server.Url((i % 3 == 0 ? "/bad" : "/good") + std::to_string(i)) +
                "\r\nPOS1=Welcome\r\nDESC=\r\n\r\n";
    sqtest::WriteBytes("sq.dat", file);
    Open();
    platform::wx::WxListCtrl* list = window->List();
    auto* find = dynamic_cast<wxTextCtrl*>(window->Control(res::IDC_FIND));
    ASSERT_NE(find, nullptr);

    // Once the run shows itself (its button reads Stop), the list is used as between runs.
    bool probed = false;
    wxTimer probe;
    probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (probed || !RunShown(*window) || window->Control(res::IDC_ADD)->IsEnabled() ||
            list->NeedingAttentionCount() == 0)
            return;
        probed = true;
        EXPECT_TRUE(list->IsEnabled());
        EXPECT_TRUE(find->IsEnabled());
        for (int id : {res::IDC_ADD, res::IDC_UPDATE, res::IDC_REMOVE, res::IDC_TEST_ONE,
                       res::IDC_TEST_FAILED})
            EXPECT_FALSE(window->Control(id)->IsEnabled()) << id;
        // A heading clicked: by title, descending.
        wxDataViewEvent click(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, list, list->GetColumn(0u));
        list->ProcessWindowEvent(click);
        list->ProcessWindowEvent(click);
        EXPECT_EQ(list->SortColumn(), 0);
        EXPECT_FALSE(list->SortAscending());
        // Show Only Not OK by its key, in the list.
        list->SetFocus();
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = 'N';
        key.SetControlDown(true);
        key.SetShiftDown(true);
        window->ProcessWindowEvent(key);
        EXPECT_TRUE(list->OnlyNeedingAttention()) << "the key works during the run";
        for (int row : list->ShownRows())
            EXPECT_EQ(list->Result(row).tone, platform::RowTone::Bad) << row;
        window->ProcessWindowEvent(key);
        EXPECT_FALSE(list->OnlyNeedingAttention());
        // Found by text.
        find->WriteText("Row 105");
        EXPECT_EQ(list->ShownRows(), std::vector<int>{5});
        find->Clear();
        probe.Stop();
    });
    probe.Start(20);
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    probe.Stop();
    EXPECT_TRUE(probed) << "the run was over before the list was used in it";

    // The run went on in catalogue order over every row, and the view stays as left.
    const std::vector<sqtest::ResultLine> lines =
        sqtest::ResultLines(sqtest::ReadBytes("tester.log"));
    ASSERT_EQ(lines.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i)].url,
                  server.Url((i % 3 == 0 ? "/bad" : "/good") + std::to_string(i)));
    EXPECT_EQ(window->GetTitle().utf8_string(),
              "Sitequill - Done: 8 OK, 4 not OK, 0 not downloaded");
    EXPECT_EQ(list->SortColumn(), 0);
    for (int id : {res::IDC_ADD, res::IDC_UPDATE, res::IDC_REMOVE, res::IDC_TEST_ONE})
        EXPECT_TRUE(window->Control(id)->IsEnabled()) << id;
}

TEST_F(WindowTest, EveryRowChangedAtOnceKeepsTheRowsInViewTheMarkAndTheSelection) {
    constexpr int kRows = 3000;
    std::string file = "CREATOR=SITEQUILL 1.0\r\n";
    for (int i = kRows - 1; i >= 0; --i)
        file += "TITLE=Row " + std::to_string(i) + "\r\nURL=http://127.0.0.1:9/p\r\n\r\n";
    sqtest::WriteBytes("sq.dat", file);
    Open();
    platform::wx::WxListCtrl* list = window->List();
    GtkTreeView* tree = GTK_TREE_VIEW(list->GtkGetTreeView());
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree));
    ASSERT_NE(scroll, nullptr);

    // Scrolled to the middle, a row cut in half at the top; row 1,510 marked, four more selected.
    list->SelectRow(1510);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
    GtkTreePath* first = gtk_tree_path_new_from_indices(1505, -1);
    GtkTreePath* last = gtk_tree_path_new_from_indices(1508, -1);
    gtk_tree_selection_select_range(selection, first, last);
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);
    Pump();
    GdkRectangle area{};
    GtkTreePath* path = gtk_tree_path_new_from_indices(1500, -1);
    gtk_tree_view_get_background_area(tree, path, nullptr, &area);
    gtk_tree_path_free(path);
    ASSERT_GT(area.height, 2);
    const int half = area.y + area.height / 2;  // the row at the top cut in half
    gtk_adjustment_set_value(scroll, gtk_adjustment_get_value(scroll) + half);
    Pump();
    const double top = gtk_adjustment_get_value(scroll);
    const int topRow = list->TopRow();
    ASSERT_EQ(topRow, 1500);
    const std::vector<int> selected{1505, 1506, 1507, 1508, 1510};
    ASSERT_EQ(list->SelectedRows(), selected);

    // Every row's result comes at once, as at a run's end.
    for (int r = 0; r < kRows; ++r)
        list->Backend().SetRowResult(r, {platform::RowTone::Good, "OK", "", {"0.1 s", "200"}});
    list->Flush();
    Pump();

    EXPECT_EQ(list->TopRow(), topRow);
    EXPECT_EQ(gtk_adjustment_get_value(scroll), top);
    EXPECT_EQ(list->SelectionMark(), 1510);
    EXPECT_EQ(list->SelectedRows(), selected);
    GtkTreePath* cursor = nullptr;
    gtk_tree_view_get_cursor(tree, &cursor, nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(gtk_tree_path_get_indices(cursor)[0], 1510);
    gtk_tree_path_free(cursor);
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(tree), nullptr), kRows);
    EXPECT_EQ(list->GetItemText(1500, list->ResultColumn()), "OK");
}
