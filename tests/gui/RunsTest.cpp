// Runs from the main window against loopback servers: Test All and Test One, the progress in the
// caption, and Stop by the button, by Escape and by closing the window.
#include "tests/gui/GuiHarness.h"

#include <httplib.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ResultLines.h"
#include "tests/support/ThreadedServer.h"

#include "platform/wx/WxListCtrl.h"
#include "res/Strings.h"

using namespace sqgui;
using platform::wx::WxDialog;

TEST_F(WindowTest, TestAllOverTwoRowsAgainstALoopbackServer) {
    httplib::Server server;
    server.Get("/good", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>all is well</html>", "text/html");
    });
    server.Get("/bad", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>error page</html>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    sqtest::WriteBytes("Header.htm", "<h1>Run</h1>");
    sqtest::WriteBytes("Footer.htm", "<hr>");
    Open();
    TypeInto(res::IDC_TITLE, "Bad");
    TypeInto(res::IDC_URL, base + "/bad");
    TypeInto(res::IDC_NEG1, "error");
    ClickControl(res::IDC_ADD);
    TypeInto(res::IDC_TITLE, "Good");
    TypeInto(res::IDC_URL, base + "/good");
    TypeInto(res::IDC_POS1, "well");
    TypeInto(res::IDC_NEG1, "");
    ClickControl(res::IDC_ADD);

    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox("Your Tests Have Been Performed.\nYour report was written to:\n"
                            "Report.htm\nWould you like to view it now?",
                            "Sitequill", wxID_NO, true));
    EXPECT_EQ(Text(res::IDC_STATUS), "Done.");
    const std::string log = sqtest::ReadBytes("tester.log");
    EXPECT_EQ(sqtest::ResultTexts(log),
              (std::vector<std::string>{"OK", "Error String Found:error"}))
        << log;
    const std::string report = sqtest::ReadBytes("report.htm");
    EXPECT_EQ(report.rfind("<h1>Run</h1>", 0), 0u) << report;
    EXPECT_NE(report.find("<br>"), std::string::npos);
    EXPECT_TRUE(opened.empty());

    // Answered Yes, the prompt hands the report to the viewer.
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox("Your Tests Have Been Performed.\nYour report was written to:\n"
                            "Report.htm\nWould you like to view it now?",
                            "Sitequill", wxID_YES, true));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(wxString(opened[0].first).IsSameAs("Report.htm", false)) << opened[0].first;
    server.stop();
    serving.join();
}

TEST_F(WindowTest, TestOneWithNothingMarkedSaysSo) {
    // A row from the catalogue, none marked yet (an added row would be marked).
    sqtest::WriteBytes("sq.dat", "CREATOR=SITEQUILL 1.0\r\nTITLE=Only\r\n");
    Open();
    ASSERT_EQ(Titles(), std::vector<std::string>{"Only"});
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ONE),
                  ExpectBox("Please Select a Test to Run from the list", "Error", wxID_OK));
    EXPECT_FALSE(std::filesystem::exists("tester.log"));
}

namespace {

/// A catalogue of one quick page above two that take seconds to answer.
struct SlowCatalogue {
    SlowCatalogue()
        : fast(sqtest::ThreadedServer::Always("<html>all is well</html>")), slow(Slow()) {
        std::string file = "CREATOR=SITEQUILL 1.0\r\n";
        // The file holds the bottom row first.
        for (const std::string& url : {slow.Url("/2"), slow.Url("/1"), fast.Url("/")})
            file += "TITLE=t\r\nURL=" + url +
                    "\r\nPOS1=well\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n\r\n";
        sqtest::WriteBytes("sq.dat", file);
        sqtest::WriteBytes("Footer.htm", "<hr>");
    }
    static sqtest::ThreadedServer Slow();

    sqtest::ThreadedServer fast;
    sqtest::ThreadedServer slow;
};

sqtest::ThreadedServer SlowCatalogue::Slow() {
    sqtest::ServerOptions options;
    options.delay = std::chrono::milliseconds(3000);
    return sqtest::ThreadedServer(sqtest::ThreadedServer::Always("<html>all is well</html>"),
                                  options);
}

const char* const kAllPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";

}  // namespace

/// Runs `act` once, from inside the run, when the window's title first holds `progress`.
class RunWatcher {
public:
    RunWatcher(WxDialog& window, std::string progress, std::function<void()> act)
        : m_window(window), m_progress(std::move(progress)), m_act(std::move(act)) {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_timer.Start(20);
    }
    ~RunWatcher() { m_timer.Stop(); }
    std::vector<std::string> titles;  ///< every title seen, in order

private:
    void Tick() {
        const std::string title = m_window.GetTitle().utf8_string();
        if (titles.empty() || titles.back() != title)
            titles.push_back(title);
        if (!m_done && title.find(m_progress) != std::string::npos) {
            m_done = true;
            m_act();
        }
    }
    WxDialog& m_window;
    std::string m_progress;
    std::function<void()> m_act;
    bool m_done = false;
    wxTimer m_timer;
};

TEST_F(WindowTest, TestAllShowsItsProgressAndItsButtonStopsIt) {
    SlowCatalogue catalogue;
    Open();
    const std::string caption = window->GetTitle().utf8_string();
    auto* button = dynamic_cast<wxButton*>(window->Control(res::IDC_TEST_ALL));
    std::string label;
    bool othersDisabled = false;
    RunWatcher watcher(*window, " - 1 of 3 - ", [&] {
        label = button->GetLabel().utf8_string();
        // The other buttons greyed; the list stays usable.
        othersDisabled = !window->Control(res::IDC_ADD)->IsEnabled() &&
                         !window->Control(res::IDC_TEST_ONE)->IsEnabled() &&
                         window->List()->IsEnabled() && button->IsEnabled();
        // A real click on the button; the run takes it while it waits for the slow pages.
        sim.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(5, 5));
        sim.MouseClick();
    });
    const auto start = std::chrono::steady_clock::now();
    wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                  ExpectBox(kAllPrompt, platform::AfxGetAppName(), wxID_NO, true));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_LT(seconds, 2.5) << "the slow pages are not waited for";
    EXPECT_EQ(label, "Stop");
    EXPECT_TRUE(othersDisabled);
    ASSERT_GE(watcher.titles.size(), 2u);
    EXPECT_EQ(watcher.titles[0], caption);
    // The live counts: the rows checked so far, how they came out, and the time taken.
    EXPECT_NE(std::find_if(watcher.titles.begin(), watcher.titles.end(),
                           [&](const std::string& t) {
                               return std::regex_match(
                                   t, std::regex(caption + " - 1 of 3 - 1 OK, 0 not OK, 0 not "
                                                           "downloaded - 0:0[0-9]"));
                           }),
              watcher.titles.end());
    EXPECT_EQ(window->GetTitle().utf8_string().rfind(caption + " - Stopped: ", 0), 0u)
        << window->GetTitle().utf8_string();
    EXPECT_EQ(button->GetLabel().utf8_string(), "Test All");
    EXPECT_TRUE(window->Control(res::IDC_ADD)->IsEnabled());
    EXPECT_EQ(Text(res::IDC_STATUS), "Stopped.");
    const std::string log = sqtest::ReadBytes("tester.log");
    EXPECT_NE(log.find(catalogue.fast.Url("/") + " OK"), std::string::npos) << log;
    EXPECT_EQ(log.find(catalogue.slow.Url("/1")), std::string::npos) << log;
}

TEST_F(WindowTest, EscapeStopsARunAndClosingDuringARunSavesTheCatalogue) {
    SlowCatalogue catalogue;
    Open();
    {
        // The key as the window receives it (the simulator's keys wait for the event loop, which
        // is the run's own here).
        RunWatcher watcher(*window, " - 1 of 3 - ", [&] {
            wxKeyEvent escape(wxEVT_CHAR_HOOK);
            escape.m_keyCode = WXK_ESCAPE;
            window->GetEventHandler()->ProcessEvent(escape);
        });
        wxTEST_DIALOG(ClickControl(res::IDC_TEST_ALL),
                      ExpectBox(kAllPrompt, platform::AfxGetAppName(), wxID_NO, true));
        EXPECT_EQ(Text(res::IDC_STATUS), "Stopped.");
        EXPECT_FALSE(window->Ended());
    }
    TypeInto(res::IDC_TITLE, "Typed during the session");
    TypeInto(res::IDC_URL, catalogue.fast.Url("/"));
    ClickControl(res::IDC_ADD);
    {
        // The close box during a run: the run stops without its prompt and the window closes.
        RunWatcher watcher(*window, " - 2 of 4 - ", [&] { window->Close(); });
        ClickControl(res::IDC_TEST_ALL);
        Pump(20);
    }
    ASSERT_TRUE(window->Ended());
    FinishWindow();
    EXPECT_NE(sqtest::ReadBytes("sq.dat").find("TITLE=Typed during the session"),
              std::string::npos);
    EXPECT_TRUE(sqtest::ReadBytes("report.htm").ends_with("<br><hr>")) << "the footer closes it";
}
