// The run's network thread: downloads that go on while the caller takes its keep-alive turn, and
// what the caller may do around it: stop a wait, release rows ahead of their turn, destroy the
// run with transfers in flight. The caller's callbacks stay on the caller's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EngineFixtures.h"

using namespace sqtest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class DownloadThreadTest : public PagesFixture {
protected:
    void TearDown() override {
        engine::CurrentInternetLimits() = m_saved;
        PagesFixture::TearDown();
    }

private:
    engine::InternetLimits m_saved = engine::CurrentInternetLimits();
};

std::vector<std::string> Urls(const ThreadedServer& server, int count) {
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i)
        urls.push_back(server.Url("/p" + std::to_string(i)));
    return urls;
}

TEST_F(DownloadThreadTest, PagesGoOnDownloadingWhileTheCallerTakesItsKeepAliveTurn) {
    // 36 pages of 100 ms on one site, six at a time: 0.6 s in all. The caller's first turn
    // (the window drawing) takes far longer: the pages arrive meanwhile, and are there at once
    // when it comes back.
    const auto server = Delayed(100ms, "Welcome");
    const std::vector<std::string> urls = Urls(*server, 36);
    int turns = 0;
    engine::DownloadRun run(
        urls, kAgent, kHeaders,
        [&] {
            if (++turns == 1)
                std::this_thread::sleep_for(1500ms);
        },
        nullptr);
    ASSERT_NE(run.Wait(0), nullptr);
    ASSERT_GE(turns, 1);
    run.Release(0);
    const Clock::time_point back = Clock::now();
    for (std::size_t r = 1; r < urls.size(); ++r) {
        const engine::Page* page = run.Wait(r);
        ASSERT_NE(page, nullptr) << r;
        ASSERT_EQ(page->body, "Welcome") << r << " " << page->info.errorText;
        run.Release(r);
    }
    EXPECT_LT(Seconds(back), 0.15) << "the pages waited for the turn to end";
    EXPECT_GT(run.Stats().threadPumps, 0u);
}

TEST_F(DownloadThreadTest, AStopEndsAWaitPromptlyAndTheCallbacksStayOnTheCallersThread) {
    const auto server = Delayed(3000ms, "Welcome");
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::set<std::thread::id> callers;
    const Clock::time_point start = Clock::now();
    Clock::time_point stopAt{};
    engine::DownloadRun run(
        Urls(*server, 20), kAgent, kHeaders,
        [&] {
            const std::lock_guard lock(mutex);
            callers.insert(std::this_thread::get_id());
        },
        [&] {
            {
                const std::lock_guard lock(mutex);
                callers.insert(std::this_thread::get_id());
            }
            if (Seconds(start) < 0.3)
                return false;
            if (stopAt == Clock::time_point{})
                stopAt = Clock::now();
            return true;
        });
    EXPECT_EQ(run.Wait(0), nullptr) << "the page came before the stop";
    ASSERT_NE(stopAt, Clock::time_point{});
    EXPECT_LT(Seconds(stopAt), 0.05) << "the stop was not noticed at once";
    EXPECT_EQ(callers, std::set<std::thread::id>{caller});
    EXPECT_GT(run.Stats().peakTransfers, 1) << "the rows below were under way";
}

TEST_F(DownloadThreadTest, DestroyingTheRunWithTransfersInFlightDropsThemAtOnce) {
    // Slow pages at their start and fast ones spilling into the temporary file at the same time.
    engine::CurrentInternetLimits().aheadBudgetBytes = std::size_t{1} << 20;
    const auto slow = Delayed(3000ms, "Welcome");
    const auto large = Delayed(0ms, std::string(std::size_t{512} << 10, 'x'));
    std::vector<std::string> urls{slow->Url("/first")};
    for (int i = 0; i < 40; ++i)
        urls.push_back((i % 2 ? *slow : *large).Url("/p" + std::to_string(i)));
    for (const auto wait : {50ms, 300ms}) {
        auto run = std::make_unique<engine::DownloadRun>(
            urls, kAgent, kHeaders, nullptr,
            [start = Clock::now(), wait] { return Clock::now() - start > wait; });
        EXPECT_EQ(run->Wait(0), nullptr);
        EXPECT_GT(run->Stats().peakTransfers, 1) << wait.count();
        const Clock::time_point destroyed = Clock::now();
        run.reset();
        EXPECT_LT(Seconds(destroyed), 0.5) << "the destruction waited for transfers";
    }
}

TEST_F(DownloadThreadTest, ReleasedRowsAheadAreNotDownloadedAndGiveBackTheirSlot) {
    // One transfer at a time: a row released while in flight must free its slot at once.
    engine::CurrentInternetLimits().maxTransfers = 1;
    std::mutex mutex;
    std::vector<std::string> asked;
    ThreadedServer fast([&](const std::string& request) {
        const std::lock_guard lock(mutex);
        asked.push_back(PathOf(request));
        return ThreadedServer::Ok("Welcome");
    });
    const auto slow = Delayed(5000ms, "Slow");
    std::vector<std::string> urls = Urls(fast, 10);
    urls[1] = slow->Url("/slow");
    engine::DownloadRun run(urls, kAgent, kHeaders, nullptr, nullptr);
    // Released before the run has looked at them.
    run.Release(4);
    run.Release(8);
    ASSERT_NE(run.Wait(0), nullptr);
    run.Release(0);
    std::this_thread::sleep_for(100ms);  // row 1 is in flight by now
    const Clock::time_point released = Clock::now();
    run.Release(1);
    EXPECT_EQ(run.Wait(1), nullptr);
    for (const std::size_t r : {2, 3, 5, 6, 7, 9}) {
        const engine::Page* page = run.Wait(r);
        ASSERT_NE(page, nullptr) << r;
        EXPECT_EQ(page->body, "Welcome") << r << " " << page->info.errorText;
        run.Release(r);
    }
    EXPECT_LT(Seconds(released), 2.0) << "the released row kept its slot";
    const std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::string>{"/p0", "/p2", "/p3", "/p5", "/p6", "/p7", "/p9"}));
}

TEST_F(DownloadThreadTest, APageThatEndsWhileTheCallerIsInKeepAliveIsHandedOverOnItsReturn) {
    const auto server = Delayed(50ms, "Welcome");
    int turns = 0;
    const Clock::time_point start = Clock::now();
    engine::DownloadRun run(
        Urls(*server, 3), kAgent, kHeaders,
        [&] {
            if (++turns == 1)
                std::this_thread::sleep_for(400ms);  // the window draws
        },
        nullptr);
    const engine::Page* page = run.Wait(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->body, "Welcome") << page->info.errorText;
    EXPECT_GE(turns, 1);
    EXPECT_LT(Seconds(start), 0.6) << "the page ended during the turn but the wait went on";
}

}  // namespace
