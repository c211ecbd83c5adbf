// The engine's facts per transfer and its one retry: HTTP/2 requests that a server going away
// never processed are sent again on a new connection, other failures are not; the certificate
// each HTTPS page came with.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "res/Resource.h"
#include "tests/support/CheckFixture.h"
#include "tests/support/H2Server.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ThreadedServer.h"

using namespace sqtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// kAgent and kHeaders are passed to each DownloadRun that FetchAll creates; kHeaders ends in the
// blank line CR LF CR LF.
constexpr const char* kAgent = "Sitequill 1.0 Agent";
constexpr const char* kHeaders = "Accept: */*\r\n\r\n";

// Holds copies of a page's facts and body so they can be checked after the page is released.
struct Fetched {
    engine::DownloadInfo info;
    std::string body;
};

// All URLs go to one DownloadRun; the pages are waited for in URL order and copied before Release,
// so the result is indexed like urls whatever order the transfers finish in.
std::vector<Fetched> FetchAll(const std::vector<std::string>& urls) {
    engine::DownloadRun run(urls, kAgent, kHeaders, nullptr, nullptr);
    std::vector<Fetched> pages;
    for (std::size_t r = 0; r < urls.size(); ++r) {
        engine::Page* page = run.Wait(r);
        pages.push_back({page->info, page->body});
        run.Release(r);
    }
    return pages;
}

class TransferFactsTest : public CheckTest {
protected:
    void SetUp() override {
        // A stall limit of 5000 ms for every test of this fixture.
        engine::CurrentInternetLimits().stallTimeoutMs = 5'000;
        Open();
        // Empty fragments leave the report unframed; the run test checks tester.log instead.
        WriteBytes("Header.htm", "");
        WriteBytes("Footer.htm", "");
        fs::create_directory("certs");
        // The certificates are made inside certs/ and their CA file is given to the engine;
        // TearDown passes "" to undo this.
        tls = std::make_unique<TestCertificates>(fs::absolute("certs").string());
        engine::UseCaFileForTesting(tls->caFile);
    }
    void TearDown() override { engine::UseCaFileForTesting(""); }

    H2Server::Options GoAwayOptions() const {
        // Certificate and key come from tls, so the H2Server speaks HTTPS with a certificate the
        // engine accepts.
        H2Server::Options options;
        options.certFile = tls->certFile;
        options.keyFile = tls->keyFile;
        // Many requests in flight when the server goes away.
        options.delay = 50ms;
        return options;
    }

    std::unique_ptr<TestCertificates> tls;
};

TEST_F(TransferFactsTest, RequestsAboveAGoAwaysLastStreamAreSentAgainAndJudgedOnTheirPages) {
    constexpr int kPages = 40;
    H2Server::Options options = GoAwayOptions();
    // The GOAWAY comes after 5 of the 40 pages, and with 50 ms per answer many requests are still
    // open when it arrives.
    options.goAwayAfter = 5;
    const auto urlsOf = [&](const H2Server& server) {
        std::vector<std::string> urls;
        for (int i = 0; i < kPages; ++i)
            urls.push_back(server.Url("/p" + std::to_string(i)));
        return urls;
    };
    // unprocessed > 0 shows that some requests were declared unprocessed; requests == kPages shows
    // that none was processed twice.
    const auto wentAway = [&](H2Server& server) {
        EXPECT_EQ(server.Count().goAways, 1);
        EXPECT_GT(server.Count().unprocessed, 0);
        // Each page processed exactly once: what the server processed is never asked again.
        EXPECT_EQ(server.Count().requests, kPages);
    };

    {  // The engine alone.
        H2Server server(options);
        const std::vector<std::string> urls = urlsOf(server);
        const auto pages = FetchAll(urls);
        std::size_t retried = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].body, "Welcome to /p" + std::to_string(i))
                << i << ": libcurl error " << pages[i].info.error << " " << pages[i].info.errorText;
            retried += pages[i].info.retried ? 1 : 0;
        }
        // A retried page is one of the unprocessed requests, so the count cannot exceed them.
        EXPECT_LE(retried, static_cast<std::size_t>(server.Count().unprocessed));
        wentAway(server);
    }

    // A run: every test judged on its page, none "404".
    H2Server server(options);
    const std::vector<std::string> urls = urlsOf(server);
    // i counts down from 39 to 0, so t0 ends up on top and the run logs the pages in URL order, as
    // expected below.
    for (int i = kPages; i-- > 0;)
        Add({"t" + std::to_string(i), urls[static_cast<std::size_t>(i)],
             "Welcome to /p" + std::to_string(i), "", "", "", ""});
    // No to the prompt, so nothing is opened.
    backend.answers = {platform::IDNO};
    ::testing::internal::CaptureStderr();
    Click(res::IDC_TEST_ALL);
    // Empty stderr: no transfer failed during the run.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    std::string expected;
    for (const std::string& url : urls)
        expected += LogLine(url, "OK");
    EXPECT_EQ(ReadBytes("tester.log"), expected);
    wentAway(server);
}

TEST_F(TransferFactsTest, FailuresAfterTheAnswerBeganOrOverHttp11AreTriedOnce) {
    // HTTP/2 answers cut short: the server processed each request once.
    H2Server::Options options = GoAwayOptions();
    // A 200000-byte page with lengthBeyond 10: the status 200 arrives, then the answer is cut
    // short.
    options.lengthBeyond = 10;
    options.page = [](const std::string&) { return std::string(200'000, 'x'); };
    H2Server cut(options);
    // HTTP/1.1: the connection closed without an answer.
    std::atomic<int> asked{0};
    // Counts each request that is read; the connection then closes without any answer.
    RawServer silent([&](int socket) {
        if (!ReadRequest(socket).empty())
            ++asked;
    });
    const std::vector<std::string> urls{cut.Url("/a"), cut.Url("/b"), silent.Url("/")};
    const auto pages = FetchAll(urls);
    for (const Fetched& page : pages) {
        EXPECT_NE(page.info.error, 0u) << page.body;
        // None of the three is retried: the HTTP/2 answers had begun, and the HTTP/1.1 failure is
        // not resent, as asked == 1 confirms.
        EXPECT_FALSE(page.info.retried) << page.info.errorText;
    }
    EXPECT_EQ(pages[0].info.status, 200) << pages[0].info.errorText;
    EXPECT_EQ(pages[1].info.status, 200) << pages[1].info.errorText;
    // Two requests on cut, one per page, so nothing was sent twice.
    EXPECT_EQ(cut.Count().requests, 2);
    EXPECT_EQ(asked, 1);
}

}  // namespace

TEST_F(TransferFactsTest, EachHttpsPageCarriesTheEndsOfItsServersCertificates) {
    // The intermediate ends before the server's own certificate: the chain's earliest end.
    const ChainCertificates chain(fs::absolute("certs").string(), 30, 3, 10);
    engine::UseCaFileForTesting(chain.caFile);
    // leafEnd and chainEnd are read from the certificate files and compared with the values the
    // engine reports for each page.
    const long long leafEnd = NotAfterOf(chain.leafFile);
    const long long chainEnd = NotAfterOf(chain.intermediateFile);
    ASSERT_LT(chainEnd, leafEnd);
    sqtest::ServerOptions tlsOptions;
    tlsOptions.certFile = chain.certFile;
    tlsOptions.keyFile = chain.keyFile;
    ThreadedServer http11(ThreadedServer::Always("Welcome"), tlsOptions);
    H2Server::Options h2Options;
    h2Options.certFile = chain.certFile;
    h2Options.keyFile = chain.keyFile;
    H2Server http2(h2Options);
    ThreadedServer plain(ThreadedServer::Always("Welcome"));
    std::vector<std::string> urls;
    // Eight pages over HTTP/1.1 with TLS and eight over HTTP/2, interleaved, then one plain HTTP
    // page last.
    for (int i = 0; i < 8; ++i) {
        urls.push_back(http11.Url("/a" + std::to_string(i)));
        urls.push_back(http2.Url("/b" + std::to_string(i)));
    }
    urls.push_back(plain.Url("/"));
    const auto pages = FetchAll(urls);
    // i + 1 < size skips the plain page, which is checked separately below.
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
        EXPECT_EQ(pages[i].info.error, 0u) << urls[i] << ": " << pages[i].info.errorText;
        EXPECT_EQ(pages[i].info.certNotAfter, leafEnd) << urls[i];
        EXPECT_EQ(pages[i].info.chainNotAfter, chainEnd) << urls[i];
    }
    // A page fetched without TLS reports 0 for both ends.
    EXPECT_EQ(pages.back().info.certNotAfter, 0);
    EXPECT_EQ(pages.back().info.chainNotAfter, 0);
}
