// The scheduler's per-site queues: the next row is the first waiting row among the sites with
// room; a full site holds back its rows while the others go on; a site that multiplexes takes
// more at once; a row queued again goes first in its site. In a run: sixteen requests at once over
// one HTTP/2 connection, six connections to one HTTP/1.1 site.
#include "engine/SiteQueues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/EngineFixtures.h"
#include "tests/support/ResultLines.h"

using engine::SiteQueues;
using namespace sqtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

/// Starts rows as the run does, while the sites have room: the rows started, in order.
std::vector<std::size_t> StartAll(SiteQueues& q) {
    std::vector<std::size_t> started;
    while (q.FirstReadyRow() != SiteQueues::kNone) {
        const std::size_t row = q.FirstReadyRow();
        const int id = q.FirstReadySite();
        q.PopFront(id);
        ++q[id].running;
        q.Refresh(id);
        started.push_back(row);
    }
    return started;
}

TEST(SiteQueuesTest, SitesAreTheSameSchemeHostAndPortAndKnowTheirKind) {
    SiteQueues q(6, 16);
    const int a = q.IdOf("http://a.example:80");
    EXPECT_EQ(q.IdOf("http://a.example:80"), a);
    EXPECT_NE(q.IdOf("http://a.example:8080"), a);
    EXPECT_NE(q.IdOf("https://a.example:80"), a);
    EXPECT_EQ(q.Count(), 3U);
    EXPECT_TRUE(q[q.IdOf("https://a.example:443")].tls);
    EXPECT_TRUE(q[q.IdOf("file://:")].file);
    EXPECT_FALSE(q[a].tls || q[a].file);
    EXPECT_EQ(q.FirstReadyRow(), SiteQueues::kNone);
}

TEST(SiteQueuesTest, RowsStartInRowOrderUntilTheirSiteIsFullThenTheOtherSitesGoOn) {
    SiteQueues q(2, 16);
    const int slow = q.IdOf("http://slow:80");
    const int quick = q.IdOf("http://quick:80");
    // Rows 0-3 on the slow site, 4-5 on the quick one, 6 on the slow one again.
    for (std::size_t r : {0, 1, 2, 3})
        q.PushBack(slow, r);
    q.PushBack(quick, 4);
    q.PushBack(quick, 5);
    q.PushBack(slow, 6);
    EXPECT_EQ(StartAll(q), (std::vector<std::size_t>{0, 1, 4, 5}));

    // A slow row ends: the slow site's next row starts, still in row order.
    --q[slow].running;
    q.Refresh(slow);
    EXPECT_EQ(StartAll(q), (std::vector<std::size_t>{2}));
    EXPECT_EQ(q[slow].queue, (std::deque<std::size_t>{3, 6}));
}

TEST(SiteQueuesTest, ASiteThatMultiplexesTakesItsStreamLimitAndNeverLessThanItsSiteLimit) {
    const struct {
        int perSite;
        int streams;
        std::size_t expected;
    } cases[] = {{6, 16, 16}, {6, 4, 6}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.perSite) + " per site, " + std::to_string(c.streams) +
                     " streams");
        SiteQueues q(c.perSite, c.streams);
        const int id = q.IdOf("https://h2:443");
        for (std::size_t r = 0; r < 40; ++r)
            q.PushBack(id, r);
        EXPECT_EQ(StartAll(q).size(), static_cast<std::size_t>(std::min(c.perSite, 40)));
        q.SetMultiplexed(id);
        q.SetMultiplexed(id);  // told twice: no change
        StartAll(q);
        EXPECT_EQ(static_cast<std::size_t>(q[id].running), c.expected);
    }
}

TEST(SiteQueuesTest, ARowQueuedAgainIsTheFirstOfItsSiteAndComesBeforeLaterRows) {
    SiteQueues q(1, 16);
    const int a = q.IdOf("http://a:80");
    const int b = q.IdOf("http://b:80");
    q.PushBack(a, 0);
    q.PushBack(b, 1);
    q.PushBack(a, 5);
    EXPECT_EQ(StartAll(q), (std::vector<std::size_t>{0, 1}));
    // Row 0 was dropped and its slot given back: it goes before row 5 of its site.
    --q[a].running;
    q.PushFront(a, 0);
    EXPECT_EQ(q.FirstReadyRow(), 0U);
    EXPECT_EQ(StartAll(q), (std::vector<std::size_t>{0}));
    EXPECT_EQ(q.FirstReadyRow(), SiteQueues::kNone);
    --q[a].running;
    q.Refresh(a);
    EXPECT_EQ(StartAll(q), (std::vector<std::size_t>{5}));
}

class SiteQueuesInARun : public PagesFixture {};
class SiteQueuesInTestAll : public TestAllFixture {};

TEST_F(SiteQueuesInARun, SixteenRequestsAtOnceOverOneHttp2ConnectionAndSixConnectionsOverHttp11) {
    const fs::path certs = fs::absolute("certs");
    fs::create_directory(certs);
    const TestCertificates tls(certs.string());
    engine::UseCaFileForTesting(tls.caFile);
    struct Case {
        const char* name;
        bool http2;
        int jobs;
        int connections;  ///< at most, at once
        int atOnce;       ///< requests at once, exactly
    };
    const std::vector<Case> cases{{"HTTP/2", true, 16, 1, 16},
                                  {"HTTP/2, --jobs 8", true, 8, 1, 8},
                                  {"HTTP/2, --jobs 100", true, 100, 1, 16},
                                  {"HTTP/1.1", false, 16, 6, 6}};
    for (const Case& c : cases) {
        H2Server::Options options;
        options.certFile = tls.certFile;
        options.keyFile = tls.keyFile;
        options.http2 = c.http2;
        options.delay = 150ms;
        H2Server server(options);
        engine::CurrentInternetLimits().maxTransfers = c.jobs;
        std::vector<std::string> urls;
        for (int i = 0; i < 48; ++i)
            urls.push_back(server.Url("/p" + std::to_string(i)));
        const auto pages = FetchAll(urls);
        for (std::size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(pages[i].body, "Welcome to /p" + std::to_string(i))
                << c.name << ": " << pages[i].info.errorText;
        EXPECT_EQ(server.Count().requests, 48) << c.name;
        EXPECT_EQ(server.Count().h2Connections, c.http2 ? 1 : 0) << c.name;
        EXPECT_LE(server.Count().maxOpen, c.connections) << c.name;
        EXPECT_EQ(server.Count().maxInFlight, c.atOnce) << c.name;
        if (c.http2) {
            EXPECT_EQ(server.Count().maxInFlightOnOne, c.atOnce) << c.name;
        }
    }
    engine::UseCaFileForTesting("");
}

TEST_F(SiteQueuesInTestAll, NeverOpensMoreThanSixConnectionsToOneSite) {
    const auto server = Delayed(60ms, "Welcome");
    std::vector<Entry> rows;
    for (int i = 0; i < 24; ++i)  // one URL for all: each row still gets its own request
        rows.push_back({"t" + std::to_string(i), server->Url("/same"), "Welcome", "", "", "", ""});
    AddRows(rows);
    const auto start = Clock::now();
    Run();
    EXPECT_EQ(server->Count().requests, 24);
    EXPECT_LE(server->Count().maxOpen, 6);
    EXPECT_GE(server->Count().maxOpen, 2) << "pages are downloaded ahead";
    EXPECT_LT(Seconds(start), 24 * 0.060) << "faster than one page at a time";
    EXPECT_EQ(ResultTexts(ReadBytes("tester.log")), std::vector<std::string>(24, "OK"));
}

}  // namespace
