// The list as a workbench after a mixed run: the time and status of each page, the failures
// shown alone and in order, found by text, walked with F8 and checked again with Test Failed.
#include "tests/gui/GuiHarness.h"

#include <httplib.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wx/WxListCtrl.h"
#include "tests/gui/MixedSite.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ResultLines.h"

using namespace sqgui;
using platform::wx::WxDialog;
using platform::wx::WxListCtrl;

TEST_F(WorkbenchTest, EachJudgedRowShowsItsTimeAndStatusAndAPageNotDownloadedNeither) {
    const int time = list->DetailColumn(0), status = list->DetailColumn(1);
    ASSERT_GE(time, 0);
    ASSERT_GE(status, 0);
    for (int row = 0; row < list->RowCount(); ++row) {
        EXPECT_EQ(Shown(row, time), "") << "not judged yet";
        EXPECT_EQ(Shown(row, status), "") << "not judged yet";
    }
    TestAll();

    const std::vector<std::string> statuses = {"200", "200", "200", "", "404", "200"};
    const std::regex seconds("[0-9]+\\.[0-9]{3} s");
    for (int row = 0; row < list->RowCount(); ++row) {
        const std::string& expected = statuses[static_cast<std::size_t>(row)];
        EXPECT_EQ(Shown(row, status), expected) << kMixed[row].title;
        if (expected.empty())
            EXPECT_EQ(Shown(row, time), "") << kMixed[row].title;
        else
            EXPECT_TRUE(std::regex_match(Shown(row, time), seconds))
                << kMixed[row].title << ": " << Shown(row, time);
    }
    // A passing row's tooltip, as its Why?, gives its status and time too.
    const std::string tip = list->CellTip(0, list->ResultColumn()).utf8_string();
    EXPECT_EQ(tip.rfind("OK\nHTTP 200, page received in " + Shown(0, time), 0), 0u) << tip;
}

TEST_F(WorkbenchTest, OnlyNotOkShowsExactlyTheFailedRowsAndSortingIsAViewThatGoesBack) {
    TestAll();
    const std::vector<std::string> all = ShownTitles();
    const std::vector<std::string> failed = {"Beta error", "Gamma shop", "Delta gone"};

    // By key and by menu alike; the menu's item shows whether it is on.
    Focus(res::IDC_TEST_LIST);
    Key('N', wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_EQ(ShownTitles(), failed);
    Key('N', wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_EQ(ShownTitles(), all);
    Choose("Show Only Not OK");
    EXPECT_EQ(ShownTitles(), failed);
    EXPECT_TRUE(list->OnlyNeedingAttention());
    Choose("Show Only Not OK");
    EXPECT_FALSE(list->OnlyNeedingAttention());

    // By Result: what is not OK first (a found or missing text, then a page not downloaded),
    // then the passes, ties in catalogue order; then back to the catalogue's order.
    Choose("Result");
    EXPECT_EQ(ShownTitles(),
              (std::vector<std::string>{"Gamma shop", "Beta error", "Delta gone", "Alpha home",
                                        "Epsilon missing", "Zeta news"}));
    Choose("Title");
    EXPECT_EQ(ShownTitles(),
              (std::vector<std::string>{"Alpha home", "Beta error", "Delta gone", "Epsilon missing",
                                        "Gamma shop", "Zeta news"}));
    // A click on the heading sorts by it too: ascending, then descending, then no order.
    wxDataViewEvent click(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, list, list->GetColumn(0u));
    click.SetColumn(0);
    list->ProcessWindowEvent(click);
    EXPECT_EQ(list->SortColumn(), 0);
    EXPECT_FALSE(list->SortAscending());
    EXPECT_EQ(ShownTitles().front(), "Zeta news");
    list->ProcessWindowEvent(click);
    EXPECT_EQ(list->SortColumn(), -1);
    EXPECT_EQ(ShownTitles(), all);
    Choose("Status");
    EXPECT_EQ(ShownTitles().back(), "Delta gone") << "no status sorts last";
    EXPECT_EQ(ShownTitles()[4], "Epsilon missing") << "404 after the 200s";
    Choose("Catalogue Order");
    EXPECT_EQ(ShownTitles(), all);

    // Filtered and sorted, the dialog still speaks in catalogue rows: a click on the first
    // shown row loads that test's boxes.
    Choose("Show Only Not OK");
    Choose("URL");
    const int first = list->ShownRows().front();
    ClickRow(first);
    EXPECT_EQ(list->SelectionMark(), first);
    EXPECT_EQ(Text(res::IDC_TITLE), list->CellText(first, 0));
}

TEST_F(WorkbenchTest, CtrlFNarrowsToTitleOrUrlAndEscapeClearsWithoutEndingTheProgram) {
    Focus(res::IDC_TEST_LIST);
    Key('F', wxMOD_CONTROL);
    auto* find = dynamic_cast<wxTextCtrl*>(window->Control(res::IDC_FIND));
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(wxWindow::FindFocus(), find);

    // Any letter case, in the title or in the URL.
    find->WriteText("SHOP");
    EXPECT_EQ(ShownTitles(), std::vector<std::string>{"Gamma shop"});
    find->Clear();
    find->WriteText("/missing");
    EXPECT_EQ(ShownTitles(), std::vector<std::string>{"Epsilon missing"});
    find->Clear();
    find->WriteText("no such test");
    EXPECT_TRUE(ShownTitles().empty());

    // Enter does not quit; Escape clears the box, and in an empty box goes back to the list.
    Key(WXK_RETURN);
    EXPECT_FALSE(window->Ended());
    Focus(res::IDC_FIND);
    Key(WXK_ESCAPE);
    EXPECT_FALSE(window->Ended());
    EXPECT_EQ(find->GetValue(), "");
    EXPECT_EQ(ShownTitles().size(), std::size(kMixed));
    Key(WXK_ESCAPE);
    EXPECT_FALSE(window->Ended());
    EXPECT_EQ(wxWindow::FindFocus(), list->GetMainWindow());
}

TEST_F(WorkbenchTest, F8AndShiftF8WalkTheFailuresLoadingTheBoxes) {
    TestAll();
    ClickRow(0);
    Focus(res::IDC_TEST_LIST);
    const std::vector<std::string> forward = {"Beta error", "Gamma shop", "Delta gone",
                                              "Beta error"};
    for (const std::string& title : forward) {
        Key(WXK_F8);
        EXPECT_EQ(list->CellText(list->SelectionMark(), 0), title);
        EXPECT_EQ(Text(res::IDC_TITLE), title) << "the boxes follow";
    }
    Key(WXK_F8, wxMOD_SHIFT);
    EXPECT_EQ(Text(res::IDC_TITLE), "Delta gone") << "round the top backwards";
    Key(WXK_F8, wxMOD_SHIFT);
    EXPECT_EQ(Text(res::IDC_TITLE), "Gamma shop");
}

TEST_F(WorkbenchTest, TestFailedChecksOnlyTheFailedRowsInOneFramedRun) {
    auto* button = window->Control(res::IDC_TEST_FAILED);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->IsEnabled()) << "nothing has failed yet";
    TestAll();
    EXPECT_TRUE(button->IsEnabled());
    const std::string logBefore = sqtest::ReadBytes("tester.log");
    const std::string reportBefore = sqtest::ReadBytes("report.htm");

    // Sorted and filtered, the run still goes in catalogue order.
    Choose("Show Only Not OK");
    Choose("Title");
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_FAILED),
                  ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    const std::string log = sqtest::ReadBytes("tester.log");
    ASSERT_EQ(log.rfind(logBefore, 0), 0u) << "appended";
    const std::string added = log.substr(logBefore.size());
    EXPECT_EQ(LoggedTitles(added),
              (std::vector<std::string>{"Beta error", "Gamma shop", "Delta gone"}));
    EXPECT_EQ(sqtest::ResultTexts(added),
              (std::vector<std::string>{kMixed[1].result, kMixed[2].result, kMixed[3].result}));
    const std::string report = sqtest::ReadBytes("report.htm").substr(reportBefore.size());
    EXPECT_EQ(report.rfind("<h1>Run</h1>", 0), 0u) << report;
    EXPECT_TRUE(report.ends_with("<br><hr>")) << report;
    EXPECT_EQ(sqtest::ResultLines(report).size(), 3u);
    EXPECT_EQ(window->GetTitle().utf8_string(),
              "Sitequill - Done: 0 OK, 2 not OK, 1 not downloaded");
    EXPECT_EQ(Text(res::IDC_STATUS), "Done.");

    // Its key does the same: again the three rows, nothing else.
    const std::string logThen = sqtest::ReadBytes("tester.log");
    Focus(res::IDC_TEST_LIST);
    wxTEST_DIALOG(Key('F', wxMOD_CONTROL | wxMOD_SHIFT),
                  ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    EXPECT_EQ(LoggedTitles(sqtest::ReadBytes("tester.log").substr(logThen.size())),
              (std::vector<std::string>{"Beta error", "Gamma shop", "Delta gone"}));
}

TEST_F(WorkbenchTest, TheFilesAfterFilteringAndSortingAreThoseOfARunWithout) {
    TestAll();
    const std::string plainLog = sqtest::ReadBytes("tester.log");
    Choose("Show Only Not OK");
    Choose("Time");
    Focus(res::IDC_FIND);
    Key('e');
    TestAll();
    const std::string log = sqtest::ReadBytes("tester.log");
    ASSERT_EQ(log.rfind(plainLog, 0), 0u);
    const std::string second = log.substr(plainLog.size());
    // The same lines in the same order; only the time stamps differ.
    EXPECT_EQ(LoggedTitles(second), LoggedTitles(plainLog));
    EXPECT_EQ(sqtest::ResultTexts(second), sqtest::ResultTexts(plainLog));
    const auto withoutStamps = [](const std::string& text) {
        std::string lines, rebuilt;
        for (const sqtest::ResultLine& line : sqtest::ResultLines(text)) {
            lines += "\r\n" + line.url + " " + line.result;
            rebuilt += "\r\n" + line.stamp + " " + line.url + " " + line.result;
        }
        EXPECT_EQ(rebuilt, text) << "nothing but result lines";
        return lines;
    };
    EXPECT_EQ(withoutStamps(second), withoutStamps(plainLog));
    window->Close();
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), site.Catalogue()) << "the catalogue's order and bytes";
}

TEST_F(WorkbenchTest, TheMenuOpensAndCopiesTheMarkedRowsUrl) {
    ClickRow(2);
    const std::string url = site.Url(kMixed[2]);
    Choose("Open Page in Browser");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, url);
    EXPECT_EQ(opened[0].second, platform::SW_SHOWNORMAL);

    const auto clipboard = [] {
        wxTextDataObject text;
        EXPECT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->GetData(text);
        wxTheClipboard->Close();
        return text.GetText().utf8_string();
    };
    Choose("Copy URL");
    EXPECT_EQ(clipboard(), url);
    ClickRow(0);
    Focus(res::IDC_TEST_LIST);
    Key('C', wxMOD_CONTROL);
    EXPECT_EQ(clipboard(), site.Url(kMixed[0]));

    // A URL that is no web address is never handed to the shell.
    ClickRow(1);
    TypeInto(res::IDC_URL, "/etc/passwd");
    ClickControl(res::IDC_UPDATE);
    Choose("Open Page in Browser");
    EXPECT_EQ(opened.size(), 1u);
}
