// A run's pages downloaded on a thread of their own: every page handed over whole and in row
// order, what is held outside the run's budget, and Stop whatever the thread waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/DownloadThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/Gzip.h"

using namespace sqtest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class DownloadThreadTest : public PagesFixture {};

/// The pages of `urls` as the thread hands them over, the caller pausing `pause` with each.
std::vector<Fetched> TakeAll(engine::DownloadThread& downloads, std::size_t rows,
                             std::chrono::milliseconds pause = 0ms) {
    std::vector<Fetched> pages;
    engine::Page page;
    for (std::size_t r = 0; r < rows && downloads.Next(page); ++r) {
        pages.push_back({page.info, page.body});
        std::this_thread::sleep_for(pause);
    }
    return pages;
}

TEST_F(DownloadThreadTest, HandsOverEveryPageInRowOrderAsARunOnTheCallersThreadGivesIt) {
    // Each page names its own path; among them pages not found, a refused site, compressed and
    // slow pages, on three sites.
    ThreadedServer site([](const std::string& request) {
        const std::string path = PathOf(request);
        if (path.find("missing") != std::string::npos)
            return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone");
        return ThreadedServer::Ok("page " + path);
    });
    const auto slow = Delayed(30ms, "slow page");
    ThreadedServer gzipped([](const std::string&) {
        return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
               std::to_string(kGzipped.size()) + "\r\n\r\n" + kGzipped;
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    std::vector<std::string> urls;
    for (int i = 0; i < 400; ++i) {
        switch (i % 10) {
            case 3:
                urls.push_back(site.Url("/missing" + std::to_string(i)));
                break;
            case 5:
                urls.push_back(refused);
                break;
            case 7:
                urls.push_back(slow->Url("/" + std::to_string(i)));
                break;
            case 8:
                urls.push_back(gzipped.Url("/"));
                break;
            default:
                urls.push_back(site.Url("/" + std::to_string(i)));
        }
    }
    const std::vector<Fetched> expected = FetchAll(urls);
    const auto caller = std::this_thread::get_id();
    int keepAlives = 0;
    bool elsewhere = false;
    for (const auto pause : {0ms, 1ms}) {
        engine::DownloadThread downloads(
            urls, kAgent, kHeaders,
            [&] {
                ++keepAlives;
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
            },
            nullptr);
        const std::vector<Fetched> pages = TakeAll(downloads, urls.size(), pause);
        ASSERT_EQ(pages.size(), urls.size());
        for (std::size_t r = 0; r < urls.size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r) + " " + urls[r]);
            EXPECT_EQ(pages[r].body, expected[r].body);
            EXPECT_EQ(pages[r].info.opened, expected[r].info.opened);
            EXPECT_EQ(pages[r].info.status, expected[r].info.status);
            EXPECT_EQ(pages[r].info.error, expected[r].info.error);
            EXPECT_EQ(pages[r].info.finalUrl, expected[r].info.finalUrl);
        }
        engine::Page beyond;
        EXPECT_FALSE(downloads.Next(beyond)) << "every row was handed over";
    }
    EXPECT_EQ(expected[1].body, "page /1");
    EXPECT_EQ(expected[8].body,
              "<html><body>A page sent compressed, with the Needle inside."
              "</body></html>");
    EXPECT_FALSE(expected[5].info.opened);
    EXPECT_GT(keepAlives, 0);
    EXPECT_FALSE(elsewhere) << "keepAlive is called on the caller's thread";
}

struct HeldCase {
    const char* name;
    int pages;
    std::size_t pageBytes;
    std::size_t mostHeld;  ///< what may be held at once outside the run's budget
};

class HeldTest : public DownloadThreadTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldTest, HoldsNoMoreThanItsRoomOutsideTheBudgetWhileTheCallerIsSlow) {
    const HeldCase& c = GetParam();
    ThreadedServer site(ThreadedServer::Always(std::string(c.pageBytes, 'x')));
    std::vector<std::string> urls;
    for (int i = 0; i < c.pages; ++i)
        urls.push_back(site.Url("/" + std::to_string(i)));
    engine::DownloadThread downloads(urls, kAgent, kHeaders, nullptr, nullptr);
    const std::vector<Fetched> pages = TakeAll(downloads, urls.size(), 15ms);
    ASSERT_EQ(pages.size(), urls.size());
    for (const Fetched& page : pages)
        ASSERT_EQ(page.body.size(), c.pageBytes);
    EXPECT_LE(downloads.PeakHeld(), c.mostHeld);
    EXPECT_GE(downloads.PeakHeld(), c.pageBytes) << "the pages were counted";
}

constexpr std::size_t kRoom = engine::DownloadThread::kHandOverBytes;

INSTANTIATE_TEST_SUITE_P(
    Pages, HeldTest,
    ::testing::Values(
        // The page waited for, those handed over within the room, the one the caller judges.
        HeldCase{"SmallerThanTheRoom", 40, 300 << 10, kRoom + 2 * ((300 << 10) + 512)},
        // One at a time: handed over to empty hands, and the next waits until they are empty.
        HeldCase{"LargerThanTheRoom", 6, 3 << 20, (3 << 20) + 512}),
    [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
    const char* name;
    bool slowPages;    ///< the thread waits for a page rather than for room
    bool callerStops;  ///< stopRequested answers true, rather than the downloads going away
};

class DownloadThreadStopTest : public DownloadThreadTest,
                               public ::testing::WithParamInterface<StopCase> {};

TEST_P(DownloadThreadStopTest, EndsAtOnceWhateverTheThreadWaitsFor) {
    const StopCase& c = GetParam();
    const auto slow = Delayed(1500ms, "slow");
    ThreadedServer quick(ThreadedServer::Always(std::string(100 << 10, 'x')));
    std::vector<std::string> urls;
    for (int i = 0; i < 200; ++i)
        urls.push_back((c.slowPages ? slow->Url("/") : quick.Url("/")) + std::to_string(i));
    std::atomic<bool> stop{false};
    Clock::time_point start;
    {
        engine::DownloadThread downloads(urls, kAgent, kHeaders, nullptr,
                                         [&] { return stop.load(); });
        engine::Page page;
        if (!c.slowPages) {
            ASSERT_TRUE(downloads.Next(page));
            std::this_thread::sleep_for(200ms);  // the thread fills its room and waits
        }
        start = Clock::now();
        if (c.callerStops) {
            stop = true;
            EXPECT_FALSE(downloads.Next(page));
            EXPECT_TRUE(page.body.empty());
        }
    }
    EXPECT_LT(Seconds(start), 0.5) << "nothing is waited for once stopped";
}

INSTANTIATE_TEST_SUITE_P(Ways, DownloadThreadStopTest,
                         ::testing::Values(StopCase{"CallerStopsDuringASlowPage", true, true},
                                           StopCase{"GoneDuringASlowPage", true, false},
                                           StopCase{"CallerStopsWhileTheRoomIsFull", false, true},
                                           StopCase{"GoneWhileTheRoomIsFull", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
