// The list as a workbench after a mixed run: the time and status of each page, the failures
// shown alone and in order, found by text, walked with F8 and checked again with Test Failed.
#include "tests/gui/GuiHarness.h"

#include <httplib.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wx/WxListCtrl.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ResultLines.h"

using namespace sqgui;
using platform::wx::WxListCtrl;

namespace {

const char* const kAllPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";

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
const MixedRow kMixed[] = {
    {"Alpha home", "/home", "Welcome", "", "OK"},
    {"Beta error", "/broken", "", "Fatal", "Error String Found:Fatal"},
    {"Gamma shop", "/shop", "Basket", "", "Bad - Test String Basket Not Found"},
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

    /// The catalogue file: the file holds the bottom row first.
    std::string Catalogue() const {
        std::string file = "CREATOR=SITEQUILL 1.0\r\n";
        for (auto it = std::rbegin(kMixed); it != std::rend(kMixed); ++it)
            file += std::string("TITLE=") + it->title + "\r\nURL=" + Url(*it) +
                    "\r\nPOS1=" + it->pos1 + "\r\nPOS2=\r\nNEG1=" + it->neg1 +
                    "\r\nNEG2=\r\nDESC=\r\n";
        return file;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    int m_closed = 0;
};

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
        wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL), ExpectBox(kAllPrompt, "Sitequill", wxID_NO, true));
    }

    /// The shown text of a control column of a row as the control shows it.
    std::string Shown(int row, int shown) { return list->GetItemText(row, shown).utf8_string(); }

    MixedSite site;
    WxListCtrl* list = nullptr;
};

}  // namespace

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
