// The mixed catalogue the workbench tests share (six tests over pages on 127.0.0.1 that pass,
// fail for a found or a missing text, cannot be downloaded, or answer 404 with the text a test
// needs) and the window opened on it, with its run, its menu and its rows as shown.
#pragma once

#include <httplib.h>
#include <wx/menu.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/wx/WxDialog.h"
#include "platform/wx/WxListCtrl.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/Fixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ResultLines.h"

namespace sqgui {

/// One test of the mixed catalogue and how it comes out.
struct MixedRow {
    const char* title;
    const char* path;  ///< "" : a port where nothing listens
    const char* pos1;
    const char* neg1;
    const char* result;  ///< as the log writes it
};

/// Listed top to bottom: two passes, a forbidden text, a missing text, a page not downloaded and
/// a page that answers 404 with the text the test needs (a pass).
inline const MixedRow kMixed[] = {
    {"Alpha home", "/home", "Welcome", "", "OK"},
    {"Beta error", "/broken", "", "Fatal", "Error String Found:Fatal"},
    {"Gamma shop", "/shop", "Basket", "", "Bad - Test String text Not Found"},
    {"Delta gone", "", "Welcome", "", "404"},
    {"Epsilon missing", "/missing", "Welcome", "", "OK"},
    {"Zeta news", "/news", "Welcome", "", "OK"},
};

/// Pages for the mixed catalogue on 127.0.0.1.
class MixedSite {
public:
    MixedSite() {
        for (const char* path : {"/home", "/shop", "/news"})
            m_server.Get(path, [](const httplib::Request&, httplib::Response& res) {
                res.set_content("<html>Welcome</html>", "text/html");
            });
        m_server.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>Fatal error</html>", "text/html");
        });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>Welcome, but not here</html>", "text/html");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        m_closed = sqtest::ClosedPort();
    }
    ~MixedSite() {
        m_server.stop();
        m_thread.join();
    }
    MixedSite(const MixedSite&) = delete;
    MixedSite& operator=(const MixedSite&) = delete;

    std::string Url(const MixedRow& row) const {
        if (*row.path == '\0')
            return "http://127.0.0.1:" + std::to_string(m_closed) + "/gone";
        return "http://127.0.0.1:" + std::to_string(m_port) + row.path;
    }

    /// The catalogue file as the program saves it: the bottom row first, a blank line between
    /// two tests.
    std::string Catalogue() const {
        std::string file = "CREATOR=SITEQUILL 1.0\r\n";
        for (auto it = std::rbegin(kMixed); it != std::rend(kMixed); ++it)
            file += std::string(it == std::rbegin(kMixed) ? "" : "\r\n") + "TITLE=" + it->title +
                    "\r\nURL=" + Url(*it) + "\r\nPOS1=" + it->pos1 +
                    "\r\nPOS2=\r\nNEG1=" + it->neg1 + "\r\nNEG2=\r\nDESC=\r\n";
        return file;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    int m_closed = 0;
};

inline const char* const kAllPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";

class WorkbenchTest : public WindowTest {
protected:
    void SetUp() override {
        sqtest::WriteBytes("sq.dat", site.Catalogue());
        sqtest::WriteBytes("Header.htm", "<h1>Run</h1>");
        sqtest::WriteBytes("Footer.htm", "<hr>");
        Open();
        list = window->List();
        ASSERT_NE(list, nullptr);
    }

    /// Test All, its prompt answered No.
    void TestAll() {
        wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                      ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    }

    /// Opens the context menu by its key and chooses the item with that label.
    void Choose(const std::string& label) {
        platform::wx::WxDialog::SetPopupForTesting([label](wxWindow&, wxMenu& menu) {
            const int id = menu.FindItem(label);
            EXPECT_NE(id, wxNOT_FOUND) << label;
            return id;
        });
        Focus(res::IDC_TEST_LIST);
        Key(WXK_MENU);
        Pump();
        platform::wx::WxDialog::SetPopupForTesting(nullptr);
    }

    /// The titles of the rows shown, top to bottom.
    std::vector<std::string> ShownTitles() {
        Pump(2);
        std::vector<std::string> titles;
        for (int row : list->ShownRows())
            titles.push_back(list->CellText(row, 0));
        return titles;
    }

    /// The titles of the rows the last run judged, in the order it judged them (from the log's
    /// lines, which name the URL).
    std::vector<std::string> LoggedTitles(const std::string& log) {
        std::vector<std::string> titles;
        for (const sqtest::ResultLine& line : sqtest::ResultLines(log))
            for (const MixedRow& row : kMixed)
                if (site.Url(row) == line.url)
                    titles.emplace_back(row.title);
        return titles;
    }

    /// The shown text of a control column of a row as the control shows it.
    std::string Shown(int row, int shown) { return list->GetItemText(row, shown).utf8_string(); }

    MixedSite site;
    platform::wx::WxListCtrl* list = nullptr;
};

}  // namespace sqgui
