// Writes a picture of the main window after a mixed Test All (some pages OK, some not, one not
// downloaded) to a PNG file, run under Xvfb by scripts/screenshot. The pages come from a server on
// 127.0.0.1 of its own; the catalogue lies in a scratch working folder. Xvfb has no window
// manager, so the window's title (which carries the run's counts) is drawn above its client area.
// With SITEQUILL_SHOT_DURING_RUN=1 in the environment, the picture is taken during a slower run
// instead: the list sorted by title, found by text, several rows selected. A third argument
// "history" gives the History view over a history of nightly runs, "why" the Why? box of a page
// that changed since it last passed, "menu" the list's context menu.
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/SitequillApp.h"
#include "history/HistoryStore.h"
#include "platform/wx/WxDialog.h"
#include "platform/wx/WxHistoryBox.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxReasonsBox.h"
#include "res/HistoryTexts.h"
#include "tests/gui/RunShown.h"
#include "tests/support/ThreadedServer.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"

wxIMPLEMENT_APP_NO_MAIN(CSitequillApp);

namespace {

/// Answers the run's closing prompt with No, so the run ends without opening the report.
class AnswerNo : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        return dynamic_cast<wxMessageDialog*>(dialog) ? wxID_NO : wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

/// In the "why" picture: the shop front's page after it changed (its basket gone).
std::atomic<bool> g_shopChanged{false};

std::string Respond(const std::string& request) {
    const std::string path = request.substr(4, request.find(' ', 4) - 4);
    if (path == "/shop")
        return sqtest::ThreadedServer::Ok(
            g_shopChanged ? "<html>\n<h1>Shop front</h1>\n<p>Sold out until Monday</p>\n"
                            "<p>EUR 12.50</p>\n<p>Open 9 to 5</p>\n</html>"
                          : "<html>\n<h1>Shop front</h1>\n<p>Add to basket</p>\n"
                            "<p>EUR 12.50</p>\n<p>Open 9 to 5</p>\n</html>");
    if (path == "/prices")
        return sqtest::ThreadedServer::Ok("<html>Prices: Error 500 while loading the list</html>");
    if (path == "/contact")
        return sqtest::ThreadedServer::Ok("<html>Phone: 0123 456 789</html>");
    return sqtest::ThreadedServer::Ok(
        "<html>Add to basket. EUR 12.50. Phone and Mail. Open 9 to 5.</html>");
}

void Settle(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        wxYield();
        wxMilliSleep(25);
    }
}

/// The window as shown on screen, with its title drawn above it as a caption bar.
wxBitmap Capture(wxTopLevelWindow& window) {
    const wxRect rect(window.ClientToScreen(wxPoint(0, 0)), window.GetClientSize());
    const int caption = 26;
    wxBitmap bitmap(rect.width, rect.height + caption);
    wxMemoryDC mem(bitmap);
    mem.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    mem.Clear();
    mem.SetFont(window.GetFont().Bold());
    mem.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    const wxString title = window.GetTitle();
    const wxSize extent = mem.GetTextExtent(title);
    mem.DrawText(title, std::max(8, (rect.width - extent.x) / 2), (caption - extent.y) / 2);
    wxScreenDC screen;
    mem.Blit(0, caption, rect.width, rect.height, &screen, rect.x, rect.y);
    mem.SelectObject(wxNullBitmap);
    return bitmap;
}

/// Test `t`'s result of the night `i` days ago: the shop front (test 0) not downloaded 12 days
/// ago and failing for the last three nights.
history::Result NightlyResult(const std::pair<std::string, std::string>& test, std::size_t t, int i,
                              double when) {
    history::Result r;
    r.title = test.first;
    r.url = test.second;
    const bool gone = t == 0 && i == 12;
    const bool bad = t == 0 && i <= 3;
    r.status = gone  ? history::Status::NotDownloaded
               : bad ? history::Status::NotOk
                     : history::Status::Ok;
    r.outcome = gone ? "not_downloaded" : bad ? "negative_found" : "ok";
    r.resultText = gone ? "404" : bad ? "Error String Found:Error" : "OK";
    r.httpStatus = gone ? 0 : 200;
    r.seconds = 0.18 + 0.05 * ((i * 7 + static_cast<int>(t) * 3) % 5) + (bad ? 0.6 : 0);
    r.judged = when;
    return r;
}

/// A history of 30 nightly runs of each test, the shop front failing for its last three.
void WriteHistory(const std::vector<std::pair<std::string, std::string>>& tests) {
    history::Problem problem;
    std::unique_ptr<history::Store> store = history::Store::Open(history::kFileName, problem);
    if (!store)
        return;
    const double now = ui::Now();
    for (int i = 30; i > 0; --i) {
        const double when = now - i * 86400.0 + 3600;
        const std::int64_t run = store->BeginRun({"command", "host", "", when}, problem);
        for (std::size_t t = 0; t < tests.size(); ++t)
            store->Record(run, NightlyResult(tests[t], t, i, when), problem);
        store->EndRun(run, when + 5, {}, problem);
    }
}

/// A box over the window, shown modal and captured while it is up as `out`. 0 when written.
int ShootBox(wxDialog& box, const std::filesystem::path& out) {
    int rc = 1;
    // Captured while it is up as the window shows it: modal, over the window.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Read from the box's own window: without a window manager its place on the screen is
        // not known reliably.
        const wxSize size = box.GetClientSize();
        wxBitmap bitmap(size.x, size.y);
        wxMemoryDC mem(bitmap);
        wxClientDC own(&box);
        mem.Blit(0, 0, size.x, size.y, &own, 0, 0);
        mem.SelectObject(wxNullBitmap);
        rc = bitmap.ConvertToImage().SaveFile(out.string(), wxBITMAP_TYPE_PNG) ? 0 : 1;
        box.EndModal(wxID_CLOSE);
    });
    timer.StartOnce(1500);
    box.ShowModal();
    return rc;
}

/// The window as it opens on the history (beside `out`, -earlier.png), then the shop front's
/// History view as `out`. 0 when both were written.
int ShootHistory(platform::wx::WxDialog* window, const std::string& shopUrl,
                 const std::filesystem::path& out) {
    std::filesystem::path earlier = out;
    earlier.replace_filename(out.stem().string() + "-earlier.png");
    Capture(*window).ConvertToImage().SaveFile(earlier.string(), wxBITMAP_TYPE_PNG);
    platform::wx::HistoryBox box(window,
                                 ui::WindowHistory().ChartOf("Shop front", shopUrl, ui::Now()));
    return ShootBox(box, out);
}

/// The list's context menu over the window, up as `out`: the screen's top left corner, which
/// holds both. 0 when written.
int ShootMenu(platform::wx::WxDialog* window, const std::filesystem::path& out) {
    window->List()->SelectRow(0);
    window->Deliver(platform::Message::Notify(res::IDC_TEST_LIST, platform::NM_CLICK));
    // The menu opens where the pointer is, as a right click opens it.
    wxRect row;
    window->List()->GetItemRect(0, row);
    wxUIActionSimulator().MouseMove(
        window->List()->ClientToScreen(row.GetPosition() + wxPoint(40, 8)));
    Settle(10);
    window->List()->SetFocus();
    Settle(5);
    int rc = 1;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const wxSize size = window->GetSize() + wxSize(200, 100);
        wxBitmap bitmap(size.x, size.y);
        wxMemoryDC mem(bitmap);
        wxScreenDC screen;
        mem.Blit(0, 0, size.x, size.y, &screen, 0, 0);
        mem.SelectObject(wxNullBitmap);
        rc = bitmap.ConvertToImage().SaveFile(out.string(), wxBITMAP_TYPE_PNG) ? 0 : 1;
        wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    timer.StartOnce(1500);
    window->ShowContextMenu();
    return rc;
}

/// Test One on the shop front while its page passes, then again once its basket went: its Why?
/// box, which says what changed on the page, as `out`. 0 when written.
int ShootWhy(platform::wx::WxDialog* window, const std::filesystem::path& out) {
    platform::wx::WxListCtrl* list = window->List();
    list->SelectRow(0);
    window->Deliver(platform::Message::Notify(res::IDC_TEST_LIST, platform::NM_CLICK));
    window->Deliver(platform::Message::Command(res::IDC_TEST_ONE));
    g_shopChanged = true;
    window->Deliver(platform::Message::Command(res::IDC_TEST_ONE));
    Settle(10);
    const platform::RowResult result = list->Result(0);
    platform::wx::ReasonsBox box(window, "Shop front",
                                 wxString::FromUTF8(result.text + "\n\n" + result.reasons),
                                 {res::kRemovedLead, res::kAddedLead});
    return ShootBox(box, out);
}

/// During a Test All: the list sorted by title descending, found by text, three rows selected;
/// then the run is stopped. 0 when the picture was written.
int ShootDuringRun(CSitequillDlg& dlg, platform::wx::WxDialog* window,
                   const std::filesystem::path& out) {
    platform::wx::WxListCtrl* shown = window->List();
    int rc = 1;
    wxTimer during;
    int tick = 0;
    during.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!sqgui::RunShown(*window) || shown->NeedingAttentionCount() == 0)
            return;
        if (tick++ == 0) {
            // Drawn by the run's next turns before the picture is taken.
            shown->SortBy(0, false);
            if (auto* find = dynamic_cast<wxTextCtrl*>(window->Control(res::IDC_FIND)))
                find->ChangeValue("Product 1");
            shown->SetFindText("Product 1");
            GtkTreeSelection* selection =
                gtk_tree_view_get_selection(GTK_TREE_VIEW(shown->GtkGetTreeView()));
            for (int pos : {1, 2, 4}) {
                GtkTreePath* path = gtk_tree_path_new_from_indices(pos, -1);
                gtk_tree_selection_select_path(selection, path);
                gtk_tree_path_free(path);
            }
            return;
        }
        during.Stop();
        if (Capture(*window).ConvertToImage().SaveFile(out.string(), wxBITMAP_TYPE_PNG))
            rc = 0;
        dlg.StopRun();
    });
    during.Start(250);
    window->Deliver(platform::Message::Command(res::IDC_TEST_ALL));
    during.Stop();
    return rc;
}

/// After a Test All: only the rows not OK, sorted by their time, slowest first; the top one
/// clicked, its texts in the boxes. 0 when the picture was written.
int ShootAfterRun(platform::wx::WxDialog* window, const std::filesystem::path& out) {
    window->Deliver(platform::Message::Command(res::IDC_TEST_ALL));
    platform::wx::WxListCtrl* list = window->List();
    list->SetOnlyNeedingAttention(true);
    list->SortBy(list->DetailColumn(0), false);
    if (!list->ShownRows().empty()) {
        list->SelectRow(list->ShownRows().front());
        window->Deliver(platform::Message::Notify(res::IDC_TEST_LIST, platform::NM_CLICK));
    }
    Settle(20);
    return Capture(*window).ConvertToImage().SaveFile(out.string(), wxBITMAP_TYPE_PNG) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [WORKDIR [WIDTHxHEIGHT]]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    if (argc > 2)
        std::filesystem::current_path(argv[2]);
    // The window's size, when it is to be shown grown (its template's size otherwise).
    int width = 0, height = 0;
    // "history": a history of earlier runs; the window as it opens on it is written beside
    // OUTPUT (-earlier.png), and OUTPUT is the History view of the shop front.
    const bool history = argc > 3 && std::string(argv[3]) == "history";
    // "why": the shop front checked twice, its page changed between; OUTPUT is its Why? box.
    const bool why = argc > 3 && std::string(argv[3]) == "why";
    // "menu": the list's context menu.
    const bool menu = argc > 3 && std::string(argv[3]) == "menu";
    if (argc > 3 && !history && !why && !menu &&
        std::sscanf(argv[3], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "size must read WIDTHxHEIGHT: %s\n", argv[3]);
        return 2;
    }
    const bool duringRun = std::getenv("SITEQUILL_SHOT_DURING_RUN") != nullptr;
    sqtest::ServerOptions options;
    if (duringRun)
        options.delay = std::chrono::milliseconds(400);
    sqtest::ThreadedServer server(Respond, options);
    {
        // The catalogue, bottom row first; "Old offers" names a port where nothing listens.
        const auto entry = [](const std::string& title, const std::string& url,
                              const std::string& pos1, const std::string& pos2,
                              const std::string& neg1, const std::string& desc) {
            return "TITLE=" + title + "\r\nURL=" + url + "\r\nPOS1=" + pos1 + "\r\nPOS2=" + pos2 +
                   "\r\nNEG1=" + neg1 + "\r\nNEG2=\r\nDESC=" + desc + "\r\n\r\n";
        };
        std::ofstream file("sq.dat", std::ios::binary);
        file << "CREATOR=SITEQUILL 1.0\r\n";
        if (duringRun)
            for (int i = 80; i >= 1; --i)
                file << entry("Product " + std::to_string(i),
                              server.Url("/product/" + std::to_string(i)), "basket", "", "Error",
                              "");
        file << entry("Opening hours", server.Url("/hours"), "Open", "", "", "")
             << entry("Old offers", "http://127.0.0.1:9/offers", "EUR", "", "", "Moved away")
             << entry("Contact", server.Url("/contact"), "Phone", "Mail", "404", "Contact page")
             << entry("Price list", server.Url("/prices"), "EUR", "", "Error", "")
             << entry("Shop front", server.Url(why ? "/shop" : "/"), "Add to basket", "", "Error",
                      "Home page of the shop");
    }
    if (history)
        WriteHistory({{"Shop front", server.Url("/")},
                      {"Price list", server.Url("/prices")},
                      {"Contact", server.Url("/contact")}});
    // No accessibility bridge unless asked for: without a session bus, GTK would try to start
    // one through the X server, which can hang a test; the accessibility test starts its own bus.
    setenv("NO_AT_BRIDGE", "1", 0);
    wxApp::SetInstance(new CSitequillApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    wxInitAllImageHandlers();
    int rc = 1;
    {
        AnswerNo answerNo;
        answerNo.Register();
        CSitequillDlg dlg;
        platform::wx::WindowSettings settings = CSitequillApp::WindowSettingsFor(dlg.TemplateId());
        settings.placeFile.clear();  // the user's own window place is neither read nor changed
        auto* window = new platform::wx::WxDialog(dlg, std::move(settings), nullptr);
        window->Start();
        window->Move(0, 0);
        if (width > 0)
            window->SetSize(width, height);
        Settle(20);
        if (history)
            rc = ShootHistory(window, server.Url("/"), out);
        else if (why)
            rc = ShootWhy(window, out);
        else if (menu)
            rc = ShootMenu(window, out);
        else if (duringRun)
            rc = ShootDuringRun(dlg, window, out);
        else
            rc = ShootAfterRun(window, out);
        answerNo.Unregister();
        window->EndDialog(platform::IDCANCEL);
        window->Finish();
        wxYield();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
