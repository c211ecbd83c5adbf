// The run of the engine: work that follows the transfers rather than the catalogue, Test All
// writing and showing exactly what a run of one page at a time does, no more transfers than its
// limit, and Stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/EngineFixtures.h"
#include "tests/support/Gzip.h"
#include "tests/support/ResultLines.h"

using namespace sqtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// DownloadRunTest drives FetchAll and DownloadRun directly; DownloadRunInTestAll goes through the
// dialog's buttons.
class DownloadRunTest : public PagesFixture {};
class DownloadRunInTestAll : public TestAllFixture {};

// Runs 3000 URLs twice: all on one server, then with every tenth row on a second server. Each URL
// must be parsed exactly once, rows may be visited at most twice each (6000 in all), and the run
// must have waited on polls.
TEST_F(DownloadRunTest, ParsesEachUrlOnceAndLooksAtEachRowAFixedNumberOfTimes) {
    // Most rows on one site, whose limit holds them back: the polls must not go through them.
    ThreadedServer main(ThreadedServer::Always("Welcome"));
    ThreadedServer other(ThreadedServer::Always("Welcome"));
    for (const int sites : {1, 2}) {
        std::vector<std::string> urls;
        for (int i = 0; i < 3000; ++i)
            urls.push_back(
                (sites == 2 && i % 10 == 0 ? other : main).Url("/p" + std::to_string(i)));
        engine::DownloadStats stats;
        const auto pages = FetchAll(urls, &stats);
        for (const Fetched& page : pages)
            ASSERT_TRUE(page.body == "Welcome") << page.info.errorText;
        EXPECT_EQ(stats.urlParses, 3000u) << sites;
        EXPECT_LE(stats.rowsVisited, 2u * 3000u) << sites;
        EXPECT_GT(stats.pollsWaited, 0u) << "the rows were waited for";
    }
}

TEST_F(DownloadRunTest, KeepsEachSitesConnectionsOpenForTheWholeRun) {
    // Rows in turns of six per site over four sites, each page a little slow: the run needs six
    // connections to each site, more than it has transfers. Each, once open, serves to the end.
    ThreadedServer::Counter all;
    std::vector<std::unique_ptr<ThreadedServer>> sites;
    for (int s = 0; s < 4; ++s)
        sites.push_back(Delayed(10ms, "Welcome", &all));
    std::vector<std::string> urls;
    // 20 turns × 4 sites × 6 rows make 480 URLs; urls.size() gives each one a distinct path.
    for (int turn = 0; turn < 20; ++turn)
        for (const auto& site : sites)
            for (int i = 0; i < 6; ++i)
                urls.push_back(site->Url("/p" + std::to_string(urls.size())));
    const auto pages = FetchAll(urls);
    for (const Fetched& page : pages)
        ASSERT_EQ(page.body, "Welcome") << page.info.errorText;
    EXPECT_EQ(all.requests, static_cast<int>(urls.size()));
    // For 480 requests, at most maxPerSite connections per site may ever be accepted, e.g. 24 with
    // a limit of six, so none is closed and reopened.
    EXPECT_LE(all.accepted.load(), 4 * engine::CurrentInternetLimits().maxPerSite)
        << "connections closed and opened again during the run";
}

TEST_F(DownloadRunTest, PagesThatEndAtOnceAreHeldAheadWithinTheBudgetAndUrlsAreAskedForNotKept) {
    // Every page refused at once: nothing but the transfers' records holds the rows ahead back.
    const engine::InternetLimits saved = engine::CurrentInternetLimits();
    engine::CurrentInternetLimits().aheadBudgetBytes = std::size_t{1} << 20;
    // Every row points at a port from ClosedPort, so each transfer ends at once with an error;
    // only the budget limits how many rows are held ahead.
    const std::string site = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/p";
    constexpr std::size_t kRows = 5000;
    std::size_t asked = 0;
    engine::DownloadStats stats;
    {
        // Built with a row count and a callback that gives a row's URL on demand. Counting the
        // calls in `asked` shows whether URLs are asked for again rather than stored.
        engine::DownloadRun run(
            kRows,
            [&](std::size_t row) {
                ++asked;
                return site + std::to_string(row);
            },
            kAgent, kHeaders, nullptr, nullptr);
        // Asking for a far row's URL is one extra call of the callback, which the bound below
        // allows for.
        EXPECT_EQ(run.Url(4321), site + "4321");
        // Each row is waited for and then released in order; releasing frees the row's record so
        // the budget can admit rows further ahead.
        for (std::size_t r = 0; r < kRows; ++r) {
            const engine::Page* page = run.Wait(r);
            ASSERT_NE(page, nullptr) << r;
            ASSERT_EQ(page->info.error, 7u) << r << " " << page->info.errorText;  // refused
            ASSERT_EQ(page->info.finalUrl, site + std::to_string(r));
            run.Release(r);
        }
        // Stats are copied inside the block, before the run is destroyed.
        stats = run.Stats();
    }
    engine::CurrentInternetLimits() = saved;
    EXPECT_GT(stats.peakRowsAhead, 0u) << "pages were downloaded ahead";
    // With a 1 MiB budget, at most 1000 of the 5000 rows may be held ahead at once.
    EXPECT_LE(stats.peakRowsAhead, 1000u) << "the rows ahead follow the budget, not the catalogue";
    // 3 × 5000 calls plus the one from Url(4321) give 15001.
    EXPECT_LE(asked, 3 * kRows + 1) << "each row's URL asked for a fixed number of times";
}

// Compares a one-transfer run with a sixteen-transfer run of the same twelve rows. The results
// must be the same, and both must equal the expected log and stderr.
TEST_F(DownloadRunInTestAll, WritesAndShowsExactlyWhatAOneAtATimeRunDoes) {
    HttpServer site1;
    std::mutex mutex;
    std::string acceptEncoding;
    site1.Server().Get(R"(/page/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("Welcome to page " + std::string(req.matches[1]), "text/html");
    });
    site1.Server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(150ms);
        res.set_content("A slow page", "text/html");
    });
    site1.Server().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100000, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("Welcome", 7);
            return false;  // breaks the connection mid-body
        });
    });
    site1.Server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/page/r");
    });
    site1.Server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop");
    });
    site1.Server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<h1>Not found here</h1>", "text/html");
    });
    // Compressed whether asked or not: the page judged is the decoded one.
    site1.Server().Get("/gzip", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        acceptEncoding = req.get_header_value("Accept-Encoding");
        res.set_header("Content-Encoding", "gzip");
        res.set_content(kGzipped, "text/html");
    });
    site1.Start();
    HttpServer site2;
    site2.Server().Get(R"(/page/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("Other site, page " + std::string(req.matches[1]), "text/html");
    });
    site2.Start();
    RawServer stalled([](int socket) {
        ReadRequest(socket);
        SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nWelcome");
        WaitForHangUp(socket, 3000);  // silent until the client gives up
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";

    AddRows({
        {"fast", site1.Url("/page/a"), "page a", "", "", "", ""},
        {"slow", site1.Url("/slow"), "slow", "", "", "", ""},
        {"refused", refused, "x", "", "", "", ""},
        {"reset", site1.Url("/drop"), "Welcome", "", "", "", ""},
        {"stalled", stalled.Url("/"), "Welcome", "", "", "", ""},
        {"redirected", site1.Url("/moved"), "page r", "", "", "", ""},
        {"endless", site1.Url("/loop"), "x", "", "", "", ""},
        {"404 with body", site1.Url("/missing"), "Not found", "", "", "", ""},
        {"repeated", site1.Url("/page/a"), "", "", "page a", "", ""},
        {"other site", site2.Url("/page/b"), "page b", "", "", "", ""},
        {"compressed", site1.Url("/gzip"), "Needle", "", "", "", ""},
        {"missing text", site2.Url("/page/c"), "page d", "", "", "", ""},
    });

    // One transfer gives the reference output that is kept before the second run.
    engine::CurrentInternetLimits().maxTransfers = 1;
    Type(Titled("typed"));
    Run();
    const std::string log = ReadBytes("tester.log");
    const std::string report = ReadBytes("report.htm");
    const std::string stderrOneByOne = stderrText;
    const auto writes = Writes();

    // Sixteen transfers download ahead; the log, report, stderr and shown texts must still match
    // the reference.
    engine::CurrentInternetLimits().maxTransfers = 16;
    Type(Titled("typed"));
    Run();
    EXPECT_EQ(ReadBytes("tester.log"), log);
    EXPECT_EQ(ReadBytes("report.htm"), report);
    EXPECT_EQ(stderrText, stderrOneByOne);
    EXPECT_EQ(Writes(), writes) << "the boxes show the same texts in the same order";

    // And what both runs wrote is right.
    const std::string stamp = std::string("\r\n") + kFixedStamp + " ";
    const std::string expected = stamp + site1.Url("/page/a") + " OK" + stamp + site1.Url("/slow") +
                                 " OK" + stamp + refused + " 404" + stamp + site1.Url("/drop") +
                                 " 404" + stamp + stalled.Url("/") + " 404" + stamp +
                                 site1.Url("/moved") + " OK" + stamp + site1.Url("/loop") + " 404" +
                                 stamp + site1.Url("/missing") + " OK" + stamp +
                                 site1.Url("/page/a") + " Error String Found:page a" + stamp +
                                 site2.Url("/page/b") + " OK" + stamp + site1.Url("/gzip") + " OK" +
                                 stamp + site2.Url("/page/c") + " Bad - Test String text Not Found";
    EXPECT_EQ(log, expected);
    // Stderr lines appear in row order in both runs, whatever order the transfers finish in.
    EXPECT_EQ(stderrOneByOne,
              "OpenUrl failed: 7\nRead failed: 18\nRead failed: 28\n"
              "OpenUrl failed: 47\n");
    EXPECT_FALSE(acceptEncoding.empty()) << "any encoding the client can decode is asked for";
    EXPECT_EQ(backend.progress.size(), 12u);
    EXPECT_EQ(backend.progress.back(), std::make_pair(12, 12));
    EXPECT_EQ(backend.runsEnded, 2);
    EXPECT_EQ(backend.TextsShown(res::IDC_STATUS).back(), "Done.");
}

// Forty requests over twenty slow sites on one shared counter: at most sixteen in flight in all,
// and more than six, so several sites run together.
TEST_F(DownloadRunInTestAll, NeverRunsMoreThanSixteenTransfersInAll) {
    ThreadedServer::Counter all;
    std::vector<std::unique_ptr<ThreadedServer>> sites;
    std::vector<Entry> rows;
    for (int s = 0; s < 20; ++s) {
        sites.push_back(Delayed(80ms, "Welcome", &all));
        for (int i = 0; i < 2; ++i)
            rows.push_back(
                {"t", sites.back()->Url("/p" + std::to_string(i)), "Welcome", "", "", "", ""});
    }
    AddRows(rows);
    Run();
    EXPECT_EQ(all.requests, 40);
    EXPECT_LE(all.maxInFlight, 16);
    EXPECT_GT(all.maxInFlight, 6) << "several sites at once";
    EXPECT_EQ(ResultTexts(ReadBytes("tester.log")), std::vector<std::string>(40, "OK"));
}

struct StopCase {
    const char* name;
    platform::Message message;
    bool prompt;  ///< a close ends the run without its prompt
};

// Parameterized over the three ways of stopping listed below.
class StopTest : public TestAllFixture, public ::testing::WithParamInterface<StopCase> {};

// A stop after the fast row must end the run well before the 2000 ms slow pages, with only the
// first line judged and the footer written.
TEST_P(StopTest, EndsTheRunAtOnceWithTheLinesJudgedAndTheFooter) {
    ThreadedServer fast(ThreadedServer::Always("Welcome"));
    const auto slow = Delayed(2000ms, "Welcome");
    AddRows({{"fast", fast.Url("/"), "Welcome", "", "", "", ""},
             {"slow 1", slow->Url("/1"), "Welcome", "", "", "", ""},
             {"slow 2", slow->Url("/2"), "Welcome", "", "", "", ""}});
    StopDuringRun(GetParam().message);
    const auto start = Clock::now();
    Run();
    EXPECT_LT(Seconds(start), 1.0) << "the slow pages are not waited for";

    const std::string line = std::string("\r\n") + kFixedStamp + " " + fast.Url("/") + " OK";
    EXPECT_EQ(ReadBytes("report.htm"), kHeader + line + "<br>" + kFooter);
    EXPECT_EQ(ReadBytes("tester.log"), line);
    EXPECT_EQ(backend.TextsShown(res::IDC_STATUS).back(), "Stopped.");
    EXPECT_EQ(backend.progress, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_EQ(backend.runsEnded, 1);
    // One start for one end shows the stop did not leave a second run going.
    EXPECT_EQ(backend.runStarts.size(), 1u) << "the run is over: it started once and ended once";
    EXPECT_EQ(backend.boxes.size(), GetParam().prompt ? 1u : 0u);
    if (GetParam().prompt) {
        EXPECT_EQ(backend.boxes[0].text, kAllPrompt);
    }
    EXPECT_TRUE(backend.endResults.empty()) << "stopping a run does not close the window";
    EXPECT_EQ(stderrText, "");
    // Nothing is left running: the slow server sees its connections closed.
    const auto waitFrom = Clock::now();
    // Polls up to a second for the slow server's connections to close; both slow requests were
    // sent before the stop.
    while (slow->Count().open > 0 && Seconds(waitFrom) < 1.0)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(slow->Count().requests, 2);
    EXPECT_EQ(slow->Count().open, 0);
}

// The same three ways again: the Test All button, Escape as IDCANCEL, and WM_CLOSE, which gives no
// prompt.
INSTANTIATE_TEST_SUITE_P(
    Ways, StopTest,
    ::testing::Values(StopCase{"StopButton", platform::Message::Command(res::IDC_TEST_ALL), true},
                      StopCase{"Escape", platform::Message::Command(platform::IDCANCEL), true},
                      StopCase{"WindowCloses", platform::Message::Plain(platform::WM_CLOSE),
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop before Test One judges its row leaves a report of header and footer only, no log, and
// "Stopped."; the prompt is still shown.
TEST_F(DownloadRunInTestAll, StopInTestOneDropsItsPageAndWritesTheFooter) {
    const auto slow = Delayed(2000ms, "Welcome");
    AddRows({{"slow", slow->Url("/"), "Welcome", "", "", "", ""}});
    backend.list.SetSelectionMark(0);
    StopDuringRun(platform::Message::Command(res::IDC_TEST_ONE), 0);
    const auto start = Clock::now();
    Run(res::IDC_TEST_ONE);
    EXPECT_LT(Seconds(start), 1.0);
    EXPECT_EQ(ReadBytes("report.htm"), std::string(kHeader) + kFooter);
    EXPECT_FALSE(fs::exists("tester.log"));
    EXPECT_EQ(backend.controls[res::IDC_STATUS], "Stopped.");
    EXPECT_EQ(backend.runStarts.back().button, res::IDC_TEST_ONE);
    EXPECT_EQ(backend.boxes.size(), 1u) << "the prompt follows";
}

// Closing during the run ends it with no box. A second close then ends the window with IDCANCEL,
// and the saved catalogue contains the row's URL.
TEST_F(DownloadRunInTestAll, ClosingAfterAStoppedRunSavesTheCatalogue) {
    const auto slow = Delayed(2000ms, "Welcome");
    AddRows({{"slow", slow->Url("/"), "Welcome", "", "", "", ""}});
    StopDuringRun(platform::Message::Plain(platform::WM_CLOSE), 0);
    Run();
    EXPECT_TRUE(backend.boxes.empty());
    // The window then closes as it always does, and the catalogue is saved.
    dlg.Dispatch(platform::Message::Plain(platform::WM_CLOSE));
    EXPECT_EQ(backend.endResults, std::vector<int>{platform::IDCANCEL});
    Close();
    EXPECT_NE(ReadBytes("sq.dat").find(slow->Url("/")), std::string::npos);
}

}  // namespace
