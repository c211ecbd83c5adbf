// Several rows selected at once (Ctrl and Shift with the mouse, Ctrl+A): checked in one run,
// removed after one question, their URLs copied; the boxes show the focused row.
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/CsvText.h"
#include "tests/gui/MixedSite.h"
#include "tests/support/ThreadedServer.h"

using namespace sqgui;

namespace {

/// The question before several rows go: its text, its buttons with No the default, answered.
class ExpectRemoveQuestion : public wxExpectModalBase<wxMessageDialog, ExpectRemoveQuestion> {
public:
    ExpectRemoveQuestion(std::string text, int answer)
        : m_text(std::move(text)), m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override {
        EXPECT_EQ(box->GetMessage().utf8_string(), m_text);
        EXPECT_EQ(box->GetCaption().utf8_string(), "Sitequill");
        const long style = box->GetMessageDialogStyle();
        EXPECT_NE(style & wxYES_NO, 0) << "Yes and No";
        EXPECT_NE(style & wxNO_DEFAULT, 0) << "No is the default";
        return m_answer;
    }

private:
    std::string m_text;
    int m_answer;
};

class SelectionTest : public WorkbenchTest {
protected:
    /// A click on a row with a modifier key held (WXK_CONTROL, WXK_SHIFT).
    void ClickRowWith(int key, int row) {
        sim.KeyDown(key);
        Pump(2);
        ClickRow(row);
        sim.KeyUp(key);
        Pump(2);
    }

    std::string Clipboard() {
        wxTextDataObject text;
        EXPECT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->GetData(text);
        wxTheClipboard->Close();
        return text.GetText().utf8_string();
    }

    std::vector<std::string> SelectedTitles() {
        Pump(2);
        std::vector<std::string> titles;
        for (int row : list->SelectedRows())
            titles.push_back(list->CellText(row, 0));
        return titles;
    }

    /// The labels of the context menu's items as it would open now.
    std::vector<std::string> MenuLabels() {
        std::vector<std::string> labels;
        platform::wx::WxDialog::SetPopupForTesting([&labels](wxWindow&, wxMenu& menu) {
            for (const wxMenuItem* item : menu.GetMenuItems())
                if (!item->IsSeparator())
                    labels.push_back(item->GetItemLabelText().utf8_string() +
                                     (item->IsEnabled() ? "" : " (off)"));
            return static_cast<int>(wxID_NONE);
        });
        Focus(res::IDC_TEST_LIST);
        Key(WXK_MENU);
        Pump();
        platform::wx::WxDialog::SetPopupForTesting(nullptr);
        return labels;
    }
};

bool Has(const std::vector<std::string>& labels, const std::string& label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

TEST_F(SelectionTest, CtrlClicksSelectSeveralRowsAndTestSelectedChecksThemInCatalogueOrder) {
    // Sorted by Title descending: the view's order is not the catalogue's.
    wxDataViewEvent click(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, list, list->GetColumn(0u));
    click.SetColumn(0);
    list->ProcessWindowEvent(click);
    list->ProcessWindowEvent(click);
    ASSERT_EQ(ShownTitles().front(), "Zeta news");

    ClickRow(5);                   // Zeta news
    ClickRowWith(WXK_CONTROL, 2);  // Gamma shop
    ClickRowWith(WXK_CONTROL, 1);  // Beta error
    EXPECT_EQ(SelectedTitles(),
              (std::vector<std::string>{"Beta error", "Gamma shop", "Zeta news"}));
    EXPECT_EQ(list->SelectionMark(), 1) << "the focused row is marked";
    EXPECT_EQ(Text(res::IDC_TITLE), "Beta error") << "the boxes show the focused row";

    // The menu offers the commands over the selection; Ctrl+T runs it.
    const std::vector<std::string> labels = MenuLabels();
    EXPECT_TRUE(Has(labels, "Test Selected")) << ::testing::PrintToString(labels);
    EXPECT_TRUE(Has(labels, "Remove Selected")) << ::testing::PrintToString(labels);
    EXPECT_TRUE(Has(labels, "Copy URLs")) << ::testing::PrintToString(labels);
    EXPECT_EQ(SelectedTitles().size(), 3u) << "the menu keeps the selection";

    const std::string reportBefore = sqtest::ReadBytes("report.htm");
    Focus(res::IDC_TEST_LIST);
    wxTEST_DIALOG(Key('T', wxMOD_CONTROL), ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    const std::string log = sqtest::ReadBytes("tester.log");
    EXPECT_EQ(LoggedTitles(log),
              (std::vector<std::string>{"Beta error", "Gamma shop", "Zeta news"}));
    EXPECT_EQ(sqtest::ResultTexts(log),
              (std::vector<std::string>{kMixed[1].result, kMixed[2].result, kMixed[5].result}));
    // Framed as Test All's run is: the header, the three lines, the footer.
    const std::string report = sqtest::ReadBytes("report.htm").substr(reportBefore.size());
    EXPECT_EQ(report.rfind("<h1>Run</h1>", 0), 0u) << report;
    EXPECT_TRUE(report.ends_with("<br><hr>")) << report;
    EXPECT_EQ(sqtest::ResultLines(report).size(), 3u);
    EXPECT_EQ(window->GetTitle().utf8_string(),
              "Sitequill - Done: 1 OK, 2 not OK, 0 not downloaded");
    for (int row : {0, 3, 4})
        EXPECT_EQ(list->Result(row).tone, platform::RowTone::None) << kMixed[row].title;

    // The menu item does the same, with one row selected too.
    ClickRow(3);
    const std::string logThen = sqtest::ReadBytes("tester.log");
    wxTEST_DIALOG(Choose("Test Selected"), ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    EXPECT_EQ(LoggedTitles(sqtest::ReadBytes("tester.log").substr(logThen.size())),
              std::vector<std::string>{"Delta gone"});
}

TEST_F(SelectionTest, SortingByAHeadingKeepsTheRowsSelectedAndTheMark) {
    ClickRow(5);                   // Zeta news
    ClickRowWith(WXK_CONTROL, 2);  // Gamma shop
    ClickRowWith(WXK_CONTROL, 1);  // Beta error
    const std::vector<std::string> selected{"Beta error", "Gamma shop", "Zeta news"};
    ASSERT_EQ(SelectedTitles(), selected);

    // Title ascending, descending, then the catalogue's order again.
    wxDataViewEvent click(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, list, list->GetColumn(0u));
    click.SetColumn(0);
    for (int sort = 0; sort < 3; ++sort) {
        list->ProcessWindowEvent(click);
        Pump();
        EXPECT_EQ(SelectedTitles(), selected) << "after click " << sort + 1;
        EXPECT_EQ(list->SelectionMark(), 1) << "after click " << sort + 1;
        EXPECT_EQ(Text(res::IDC_TITLE), "Beta error") << "after click " << sort + 1;
    }
    EXPECT_EQ(list->SortColumn(), -1);
}

TEST_F(SelectionTest, RemoveSelectedAsksOnceNamingHowManyAndRemovesThemFromTheCatalogue) {
    ClickRow(1);
    ClickRowWith(WXK_SHIFT, 3);
    ClickRowWith(WXK_CONTROL, 5);
    EXPECT_EQ(SelectedTitles(),
              (std::vector<std::string>{"Beta error", "Gamma shop", "Delta gone", "Zeta news"}));

    // Delete in a box deletes text, never rows.
    Focus(res::IDC_DESCRIPTION);
    Key(WXK_DELETE);
    EXPECT_EQ(list->RowCount(), 6);

    // No (the default) keeps them all; Yes removes the four at once.
    Focus(res::IDC_TEST_LIST);
    wxTEST_DIALOG(Key(WXK_DELETE), ExpectRemoveQuestion("Remove 4 tests?", wxID_NO));
    EXPECT_EQ(list->RowCount(), 6);
    wxTEST_DIALOG(Choose("Remove Selected"), ExpectRemoveQuestion("Remove 4 tests?", wxID_YES));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha home", "Epsilon missing"}));
    EXPECT_EQ(Text(res::IDC_TEST_COUNT), "2");
    // The row that took the place of the topmost one removed is marked and in the boxes.
    EXPECT_EQ(list->SelectionMark(), 1);
    EXPECT_EQ(Text(res::IDC_TITLE), "Epsilon missing");

    // One row selected goes as Remove takes it: no question.
    Focus(res::IDC_TEST_LIST);
    Key(WXK_DELETE);
    EXPECT_EQ(Titles(), std::vector<std::string>{"Alpha home"});

    window->Close();
    FinishWindow();
    const std::string saved = sqtest::ReadBytes("sq.dat");
    EXPECT_NE(saved.find("TITLE=Alpha home"), std::string::npos) << saved;
    for (const char* gone :
         {"Beta error", "Gamma shop", "Delta gone", "Epsilon missing", "Zeta news"})
        EXPECT_EQ(saved.find(gone), std::string::npos) << gone << "\n" << saved;
}

TEST_F(SelectionTest, CtrlASelectsEveryRowShownAndCopyUrlsCopiesThemOnePerLine) {
    ClickRow(0);
    Focus(res::IDC_TEST_LIST);
    Key('A', wxMOD_CONTROL);
    EXPECT_EQ(SelectedTitles().size(), std::size(kMixed));
    Key('C', wxMOD_CONTROL);
    std::string all;
    for (const MixedRow& row : kMixed) {
        if (!all.empty())
            all += '\n';
        all += site.Url(row);
    }
    EXPECT_EQ(Clipboard(), all);

    // Found by text: what shows, in catalogue order.
    Focus(res::IDC_FIND);
    sim.Text("a");  // Alpha, Beta, Gamma, Delta, Zeta
    Pump();
    Focus(res::IDC_TEST_LIST);
    Key('A', wxMOD_CONTROL);
    Choose("Copy URLs");
    EXPECT_EQ(Clipboard(), site.Url(kMixed[0]) + "\n" + site.Url(kMixed[1]) + "\n" +
                               site.Url(kMixed[2]) + "\n" + site.Url(kMixed[3]) + "\n" +
                               site.Url(kMixed[5]));

    // One row again: the menu reads as before.
    ClickRow(2);
    EXPECT_EQ(SelectedTitles(), std::vector<std::string>{"Gamma shop"});
    const std::vector<std::string> labels = MenuLabels();
    EXPECT_TRUE(Has(labels, "Copy URL")) << ::testing::PrintToString(labels);
    Key('C', wxMOD_CONTROL);
    EXPECT_EQ(Clipboard(), site.Url(kMixed[2]));
}

TEST_F(SelectionTest, TheResultFilterCombinesWithFindAndShowOnlyNotOkAndKeepsTheMarkShown) {
    ClickRow(4);  // Epsilon missing, an OK row
    Choose("Not Run");
    EXPECT_EQ(ShownTitles().size(), std::size(kMixed)) << "nothing has run yet";
    Choose("All Results");
    TestAll();
    ClickRow(4);
    Choose("Not OK");
    EXPECT_EQ(ShownTitles(), (std::vector<std::string>{"Beta error", "Gamma shop"}));
    EXPECT_EQ(list->SelectionMark(), 2) << "the mark goes to the nearest row shown";
    EXPECT_EQ(Text(res::IDC_TITLE), "Gamma shop");
    Choose("Not Downloaded");
    EXPECT_EQ(ShownTitles(), std::vector<std::string>{"Delta gone"});
    Choose("Not Run");
    EXPECT_TRUE(ShownTitles().empty());
    EXPECT_EQ(list->SelectionMark(), -1);
    EXPECT_EQ(Text(res::IDC_TITLE), "") << "no box shows a hidden test";

    // With Find: the OK rows whose title holds an "a".
    Choose("OK");
    Focus(res::IDC_FIND);
    sim.Text("a");
    Pump();
    EXPECT_EQ(ShownTitles(), (std::vector<std::string>{"Alpha home", "Zeta news"}));
    // With Show Only Not OK nothing is both.
    Choose("Show Only Not OK");
    EXPECT_TRUE(ShownTitles().empty());
    Choose("Show Only Not OK");
    Choose("All Results");
    EXPECT_EQ(ShownTitles(), (std::vector<std::string>{"Alpha home", "Beta error", "Gamma shop",
                                                       "Delta gone", "Zeta news"}));
}

TEST_F(WindowTest, TheSiteFilterListsTheHostsOfTheUrlsAndShowsOneSiteAtATime) {
    // Never fetched: only the hosts their URLs name matter.
    sqtest::WriteBytes("sq.dat",
                       "CREATOR=SITEQUILL 1.0\r\n"
                       "TITLE=Shop\r\nURL=https://user@Shop.Example:8443/basket\r\n"
                       "POS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n\r\n"
                       "TITLE=Six\r\nURL=http://[::1]:8080/six\r\n"
                       "POS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n\r\n"
                       "TITLE=Shop home\r\nURL=http://shop.example?page=1\r\n"
                       "POS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n\r\n"
                       "TITLE=News\r\nURL=http://news.example/shop.example\r\n"
                       "POS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n\r\n"
                       "TITLE=No address\r\nURL=shop.example\r\n"
                       "POS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n");
    Open();
    platform::wx::WxListCtrl* list = window->List();
    const auto shown = [&] {
        Pump(2);
        std::vector<std::string> titles;
        for (int row : list->ShownRows())
            titles.push_back(list->CellText(row, 0));
        return titles;
    };
    std::vector<std::string> sites;
    const auto choose = [&](const std::string& label) {
        platform::wx::WxDialog::SetPopupForTesting([&](wxWindow&, wxMenu& menu) {
            const int site = menu.FindItem("Show Site");
            EXPECT_NE(site, wxNOT_FOUND);
            sites.clear();
            if (site != wxNOT_FOUND)
                for (const wxMenuItem* item : menu.FindItem(site)->GetSubMenu()->GetMenuItems())
                    sites.push_back(item->GetItemLabelText().utf8_string());
            const int id = menu.FindItem(label);
            EXPECT_NE(id, wxNOT_FOUND) << label;
            return id;
        });
        Focus(res::IDC_TEST_LIST);
        Key(WXK_MENU);
        Pump();
        platform::wx::WxDialog::SetPopupForTesting(nullptr);
    };
    choose("shop.example");
    EXPECT_EQ(sites,
              (std::vector<std::string>{"All Sites", "[::1]", "news.example", "shop.example"}));
    // The catalogue's order is the file's, bottom row first.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Shop home", "Shop"}));
    Focus(res::IDC_FIND);
    sim.Text("home");
    Pump();
    EXPECT_EQ(shown(), std::vector<std::string>{"Shop home"});
    Focus(res::IDC_FIND);
    Key(WXK_ESCAPE);
    choose("[::1]");
    EXPECT_EQ(shown(), std::vector<std::string>{"Six"});
    choose("All Sites");
    EXPECT_EQ(shown().size(), 5u);
}

namespace {

/// The export's file chooser, answered with `path`.
class ExpectExportChooser : public wxExpectModalBase<wxFileDialog, ExpectExportChooser> {
public:
    explicit ExpectExportChooser(std::string path) : m_path(std::move(path)) {}

protected:
    int OnInvoked(wxFileDialog* chooser) const override {
        EXPECT_EQ(chooser->GetMessage().utf8_string(), "Export the Tests Shown");
        EXPECT_EQ(chooser->GetFilename().utf8_string(), "tests.csv");
        chooser->SetPath(wxString::FromUTF8(m_path));
        return wxID_OK;
    }

private:
    std::string m_path;
};

/// Starts a site whose pages answer "Welcome" after 40 ms and writes a catalogue of `rows` tests
/// of it, "Row 100" first, so that a Test All lasts long enough for a timer to act during it.
std::unique_ptr<sqtest::ThreadedServer> SlowCatalogue(int rows) {
    sqtest::ServerOptions slow;
    slow.delay = std::chrono::milliseconds(40);
    auto server = std::make_unique<sqtest::ThreadedServer>(
        [](const std::string&) { return sqtest::ThreadedServer::Ok("<html>Welcome</html>"); },
        slow);
    std::string file = "CREATOR=SITEQUILL 1.0\r\n";
    for (int i = rows - 1; i >= 0; --i)
        file += "TITLE=Row " + std::to_string(100 + i) +
                "\r\nURL=" + server->Url("/p" + std::to_string(i)) + "\r\nPOS1=Welcome\r\n\r\n";
    sqtest::WriteBytes("sq.dat", file);
    return server;
}

}  // namespace

TEST_F(SelectionTest, ExportWritesTheRowsShownWithTheirResultsAsCsvAndAFailureSaysSo) {
    // A description that must be quoted.
    ClickRow(2);
    TypeInto(res::IDC_DESCRIPTION, "Basket, \"big\"");
    ClickControl(res::IDC_UPDATE);
    TestAll();
    Choose("Not OK");
    Choose("Title");
    const std::string path = std::filesystem::current_path().string() + "/shown.csv";
    wxTEST_DIALOG(Choose("Export to CSV..."), ExpectExportChooser(path));
    const std::string csv = sqtest::ReadBytes(path);
    const auto record = [&](int row) {
        const MixedRow& m = kMixed[row];
        const platform::RowResult& result = list->Result(row);
        return std::string(m.title) + "," + platform::CsvField(result.text) + "," +
               result.details[0] + "," + result.details[1] + "," + result.details[2] + "," +
               site.Url(m) + "," + m.pos1 + ",," + m.neg1 + ",," +
               (row == 2 ? "\"Basket, \"\"big\"\"\"" : "") + "\r\n";
    };
    EXPECT_EQ(csv, "Title,Result,Time,Status,Since,URL,POS1,POS2,NEG1,NEG2,Description\r\n" +
                       record(1) + record(2));

    // A file that cannot be written: the box says which and why, and nothing is lost.
    std::filesystem::create_directory("taken");
    wxTEST_DIALOG(EXPECT_FALSE(window->ExportShownRowsTo("taken")),
                  ExpectBox("The tests shown could not be written to:\ntaken\n(not a regular file)",
                            "Sitequill", wxID_OK, true));
    EXPECT_TRUE(std::filesystem::is_directory("taken"));
    EXPECT_EQ(sqtest::ReadBytes(path), csv);
}

TEST_F(WindowTest, FollowTheRunBringsBackTheRowBeingCheckedAfterTheListWasScrolledAway) {
    const std::unique_ptr<sqtest::ThreadedServer> server = SlowCatalogue(200);
    Open();
    platform::wx::WxListCtrl* list = window->List();
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list->GtkGetTreeView()));
    ASSERT_NE(scroll, nullptr);

    // Stage by stage on a timer while the run goes on: scrolled to the top once the run is well
    // below it; the list stays there; the menu's item brings it back; the list follows again.
    int stage = 0, awayAt = -1, backAt = -1;
    bool offered = false;
    wxTimer probe;
    probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!RunShown(*window) || window->Control(res::IDC_ADD)->IsEnabled())
            return;
        const int mark = list->SelectionMark();
        if (stage == 0 && mark >= 25) {
            gtk_adjustment_set_value(scroll, 0);
            stage = 1;
        } else if (stage == 1) {
            // A scroll to the row being checked that GTK deferred may undo the first one.
            if (list->TopRow() != 0) {
                gtk_adjustment_set_value(scroll, 0);
                return;
            }
            awayAt = mark;
            stage = 2;
        } else if (stage == 2 && mark >= awayAt + 5) {
            EXPECT_EQ(list->TopRow(), 0) << "the list stays where the user scrolled";
            EXPECT_TRUE(list->RunOutOfView());
            platform::wx::WxDialog::SetPopupForTesting([&](wxWindow&, wxMenu& menu) {
                const int id = menu.FindItem("Follow the Run");
                offered = id != wxNOT_FOUND && menu.FindItem(id)->IsEnabled();
                return id;
            });
            window->ShowContextMenu();
            platform::wx::WxDialog::SetPopupForTesting(nullptr);
            EXPECT_FALSE(list->RunOutOfView()) << "back at the row being checked";
            EXPECT_GT(list->TopRow(), 0);
            backAt = list->SelectionMark();
            stage = 3;
        } else if (stage == 3 && mark >= backAt + 5) {
            EXPECT_FALSE(list->RunOutOfView()) << "and following it again";
            stage = 4;
            probe.Stop();
        }
    });
    probe.Start(20);
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    probe.Stop();
    EXPECT_EQ(stage, 4) << "the run was over before every stage was reached";
    EXPECT_TRUE(offered) << "the item is offered once the list was scrolled away";
}

TEST_F(WindowTest, RowsSelectedDuringARunStaySelectedWhileTheMarkFollowsTheRun) {
    const std::unique_ptr<sqtest::ThreadedServer> server = SlowCatalogue(120);
    Open();
    platform::wx::WxListCtrl* list = window->List();
    GtkTreeSelection* selection =
        gtk_tree_view_get_selection(GTK_TREE_VIEW(list->GtkGetTreeView()));
    // The first three rows selected, in catalogue order.
    const auto selected = [list] {
        std::vector<int> rows = list->SelectedRows();
        rows.resize(std::min<std::size_t>(rows.size(), 3));
        return rows;
    };

    // The run's row alone is selected while the run moves it; then the user selects three rows
    // at the top (as Shift and a click would); the run goes on for several of the window's turns.
    int stage = 0, selectedAt = -1;
    wxTimer probe;
    probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!RunShown(*window) || window->Control(res::IDC_ADD)->IsEnabled())
            return;
        const int mark = list->SelectionMark();
        if (stage == 0 && mark >= 10) {
            EXPECT_EQ(list->SelectedRows().size(), 1u) << "the run's row alone";
            GtkTreePath* from = gtk_tree_path_new_from_indices(0, -1);
            GtkTreePath* to = gtk_tree_path_new_from_indices(2, -1);
            gtk_tree_selection_select_range(selection, from, to);
            gtk_tree_path_free(from);
            gtk_tree_path_free(to);
            selectedAt = mark;
            stage = 1;
        } else if (stage == 1 && mark >= selectedAt + 30) {
            EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2})) << "kept while the run went on";
            EXPECT_GT(list->SelectedRows().size(), 3u) << "with the row being checked";
            stage = 2;
            probe.Stop();
        }
    });
    probe.Start(20);
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    probe.Stop();
    EXPECT_EQ(stage, 2) << "the run was over before every stage was reached";
    EXPECT_EQ(list->SelectionMark(), 119) << "the mark ends on the last row checked";
}
