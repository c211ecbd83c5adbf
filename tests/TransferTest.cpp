// One transfer and its facts: HTTP/2 requests that a server going away never processed are sent
// again on a new connection, other failures are not; the certificate ends each HTTPS page came
// with; file: pages that are not regular files; the size, redirect and total limits and their
// reasons.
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

class TransferTest : public TlsPagesFixture {};
class TransferLimitsTest : public PagesFixture {};
class TransferInTestAll : public TestAllFixture {};

TEST_F(TransferTest, RequestsAboveAGoAwaysLastStreamAreSentAgainAndJudgedOnTheirPages) {
    constexpr int kPages = 40;
    H2Server::Options options = GoAwayOptions();
    options.goAwayAfter = 5;
    const auto urlsOf = [&](const H2Server& server) {
        std::vector<std::string> urls;
        for (int i = 0; i < kPages; ++i)
            urls.push_back(server.Url("/p" + std::to_string(i)));
        return urls;
    };
    const auto wentAway = [&](H2Server& server) {
        EXPECT_EQ(server.Count().goAways, 1);
        EXPECT_GT(server.Count().unprocessed, 0);
        // Each page processed exactly once: what the server processed is never asked again.
        EXPECT_EQ(server.Count().requests, kPages);
    };

    {  // The engine alone.
        H2Server server(options);
        const std::vector<std::string> urls = urlsOf(server);
        engine::DownloadStats stats;
        const auto pages = FetchAll(urls, &stats);
        std::size_t retried = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].body, "Welcome to /p" + std::to_string(i))
                << i << ": libcurl error " << pages[i].info.error << " " << pages[i].info.errorText;
            retried += pages[i].info.retried ? 1 : 0;
        }
        EXPECT_LE(retried, static_cast<std::size_t>(server.Count().unprocessed));
        // A server that went away once, after several requests, still multiplexes.
        EXPECT_EQ(stats.onePerConnectionSites, 0u);
        wentAway(server);
    }

    // A run: every test judged on its page, none "404".
    H2Server server(options);
    const std::vector<std::string> urls = urlsOf(server);
    for (int i = kPages; i-- > 0;)
        Add({"t" + std::to_string(i), urls[static_cast<std::size_t>(i)],
             "Welcome to /p" + std::to_string(i), "", "", "", ""});
    backend.answers = {platform::IDNO};
    ::testing::internal::CaptureStderr();
    Click(res::IDC_TEST_ALL);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    std::string expected;
    for (const std::string& url : urls)
        expected += LogLine(url, "OK");
    EXPECT_EQ(ReadBytes("tester.log"), expected);
    wentAway(server);
}

TEST_F(TransferTest, AServerThatTakesOneRequestPerConnectionHasEveryPageDownloaded) {
    // Each connection: its first request answered, a GOAWAY naming it as the last, the close.
    // With many transfers at once, the requests that followed the first on a connection are
    // declared unprocessed, again and again until the site is known to take one at a time.
    constexpr int kPages = 150;
    H2Server::Options options = GoAwayOptions();
    options.onePerConnection = true;
    options.delay = 2ms;
    H2Server server(options);
    std::vector<std::string> urls;
    for (int i = 0; i < kPages; ++i)
        urls.push_back(server.Url("/p" + std::to_string(i)));
    engine::DownloadStats stats;
    const auto pages = FetchAll(urls, &stats);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].body, "Welcome to /p" + std::to_string(i))
            << i << ": libcurl error " << pages[i].info.error << " " << pages[i].info.errorText;
        EXPECT_EQ(pages[i].info.retried, pages[i].info.resends > 0) << i;
    }
    // Each page processed exactly once, and the site taken as one that allows one request per
    // connection.
    EXPECT_EQ(server.Count().requests, kPages);
    EXPECT_EQ(server.Count().goAways, server.Count().h2Connections);
    EXPECT_EQ(stats.onePerConnectionSites, 1u);
}

TEST_F(TransferTest, AServerThatProcessesNothingIsAskedAFewTimesAndNamedAsTheReason) {
    // Each connection: a GOAWAY that names no request as processed, then the close. libcurl
    // sends such a request again by itself a few times; the run once more, and no further,
    // since the site answered nothing meanwhile.
    H2Server::Options options = GoAwayOptions();
    options.refuseEvery = true;
    H2Server server(options);
    const auto start = Clock::now();
    const auto pages = FetchAll({server.Url("/a"), server.Url("/b"), server.Url("/c")});
    EXPECT_LT(Seconds(start), 10.0);
    for (const Fetched& page : pages) {
        EXPECT_EQ(page.info.errorText,
                  "Request not processed by the server, which answered no other request "
                  "meanwhile: sent 2 times");
        EXPECT_FALSE(page.info.opened);
        EXPECT_TRUE(page.info.retried);
        EXPECT_GE(page.info.resends, 1);
    }
    EXPECT_EQ(server.Count().requests, 0);
    EXPECT_GT(server.Count().goAways, 0);
    EXPECT_LE(server.Count().connections, 3 * 2 * 6);
}

TEST_F(TransferTest, FailuresAfterTheAnswerBeganOrOverHttp11AreTriedOnce) {
    // HTTP/2 answers cut short: the server processed each request once.
    H2Server::Options options = GoAwayOptions();
    options.lengthBeyond = 10;
    options.page = [](const std::string&) { return std::string(200'000, 'x'); };
    H2Server cut(options);
    // HTTP/2 answers begun, then their streams reset as refused: processed all the same.
    options.lengthBeyond = 0;
    options.resetAfter = 1000;
    H2Server refusing(options);
    // HTTP/1.1: the connection closed without an answer.
    std::atomic<int> asked{0};
    RawServer silent([&](int socket) {
        if (!ReadRequest(socket).empty())
            ++asked;
    });
    const std::vector<std::string> urls{cut.Url("/a"), cut.Url("/b"), refusing.Url("/c"),
                                        refusing.Url("/d"), silent.Url("/")};
    const auto pages = FetchAll(urls);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].info.error, 0u) << i << ": " << pages[i].body;
        EXPECT_FALSE(pages[i].info.retried) << i << ": " << pages[i].info.errorText;
        EXPECT_EQ(pages[i].info.resends, 0) << i;
        EXPECT_EQ(pages[i].info.status, i < 4 ? 200 : 0) << i << ": " << pages[i].info.errorText;
    }
    EXPECT_EQ(cut.Count().requests, 2);
    EXPECT_EQ(refusing.Count().requests, 2);
    EXPECT_EQ(asked, 1);
}

TEST_F(TransferTest, AStreamResetForAnErrorIsNeverSentAgainThoughNothingOfItsAnswerShowed) {
    // A site known to answer over HTTP/2, whose /reset/ pages come as a 200, part of the body and
    // a reset for an error of the server's own (not a refusal), all in one write: libcurl drops
    // what came before the reset, but the server never said the requests went unprocessed.
    H2Server::Options options = GoAwayOptions();
    options.delay = 0ms;
    options.page = [](const std::string&) { return std::string(10'000, 'x'); };
    options.resetAfter = 100;
    options.resetError = 2;  // INTERNAL_ERROR
    options.resetDelay = 0ms;
    options.resetPrefix = "/reset/";
    H2Server server(options);
    std::vector<std::string> urls{server.Url("/first")};
    for (int i = 0; i < 6; ++i)
        urls.push_back(server.Url("/reset/" + std::to_string(i)));
    const auto pages = FetchAll(urls);
    EXPECT_EQ(pages[0].info.error, 0u) << pages[0].info.errorText;
    for (std::size_t i = 1; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].info.error, 0u) << i;
        EXPECT_FALSE(pages[i].info.retried) << i << ": " << pages[i].info.errorText;
    }
    EXPECT_EQ(server.Count().requests, static_cast<int>(urls.size()));
}

TEST_F(TransferTest, EachHttpsPageCarriesTheEndsOfItsServersCertificates) {
    // The intermediate ends before the server's own certificate: the chain's earliest end.
    const ChainCertificates chain(fs::absolute("certs").string(), 30, 3, 10);
    engine::UseCaFileForTesting(chain.caFile);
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
    for (int i = 0; i < 8; ++i) {
        urls.push_back(http11.Url("/a" + std::to_string(i)));
        urls.push_back(http2.Url("/b" + std::to_string(i)));
    }
    urls.push_back(plain.Url("/"));
    const auto pages = FetchAll(urls);
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
        EXPECT_EQ(pages[i].info.error, 0u) << urls[i] << ": " << pages[i].info.errorText;
        EXPECT_EQ(pages[i].info.certNotAfter, leafEnd) << urls[i];
        EXPECT_EQ(pages[i].info.chainNotAfter, chainEnd) << urls[i];
    }
    EXPECT_EQ(pages.back().info.certNotAfter, 0);
    EXPECT_EQ(pages.back().info.chainNotAfter, 0);
}

TEST_F(TransferLimitsTest, AFileUrlThatIsNotARegularFileFailsAtOnceWithItsReason) {
    const fs::path fifo = fs::absolute("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory("folder");
    // Should a read block on the FIFO, a writer comes after two seconds and the check fails.
    std::atomic<bool> done{false};
    std::thread unblock([&] {
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(10ms);
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    struct Case {
        std::string url;
        const char* kind;
    };
    const std::vector<Case> cases{{"file://" + fifo.string(), "a FIFO"},
                                  {"file://" + fs::absolute("folder").string(), "a directory"},
                                  {"file:///dev/null", "a character device"}};
    const auto start = Clock::now();
    std::vector<std::string> urls;
    for (const Case& c : cases)
        urls.push_back(c.url);
    const auto pages = FetchAll(urls);
    const double seconds = Seconds(start);
    done = true;
    unblock.join();
    EXPECT_LT(seconds, 1.0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FALSE(pages[i].info.opened) << cases[i].url;
        EXPECT_EQ(pages[i].info.error, 37u) << cases[i].url;
        EXPECT_NE(pages[i].info.errorText.find(cases[i].kind), std::string::npos)
            << pages[i].info.errorText;
    }

    // In a run: "404" at once, the usual diagnostic line, and the run goes on.
    HttpServer fine;
    fine.Server().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Welcome", "text/html");
    });
    fine.Start();
    AddRows({{"fifo", "file://" + fifo.string(), "x", "", "", "", ""},
             {"fine", fine.Url("/"), "Welcome", "", "", "", ""}});
    EXPECT_EQ(RunAll(), LogLine("file://" + fifo.string(), "404") + LogLine(fine.Url("/"), "OK"));
    EXPECT_EQ(stderrText, "OpenUrl failed: 37\n");
}

TEST_F(TransferLimitsTest, TheSizeAndRedirectLimitsAreNamedAsTheReason) {
    HttpServer server;
    server.Server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(2 << 20, 'x'), "text/html");
    });
    server.Server().Get(R"(/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1));
    });
    server.Start();
    WriteBytes("big.html", std::string(2 << 20, 'x'));
    // Each answer a redirect to itself, and the connection closed at once.
    RawServer closing([](int socket) {
        SendAll(socket,
                "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\nConnection: "
                "close\r\n\r\n");
    });
    engine::CurrentInternetLimits().maxBodyBytes = 1 << 20;
    const std::string sizeCap = "Page larger than the size limit of 1 MiB";
    const std::string redirects = "More than 10 redirects (the redirect limit)";
    const std::vector<std::string> urls{server.Url("/big"),
                                        "file://" + fs::absolute("big.html").string(),
                                        server.Url("/loop/0"), closing.Url("/")};
    const auto pages = FetchAll(urls);
    EXPECT_EQ(pages[0].info.errorText, sizeCap);
    EXPECT_EQ(pages[0].info.error, 63u);
    EXPECT_EQ(pages[1].info.errorText, sizeCap);
    EXPECT_EQ(pages[2].info.errorText, redirects);
    EXPECT_EQ(pages[2].info.error, 47u);
    EXPECT_EQ(pages[3].info.errorText, redirects);
}

TEST_F(TransferLimitsTest, AStallSaysWhetherDataKeptArriving) {
    // A header line that never ends, one byte at a time, against one server that says nothing
    // after its status line: both end at the stall limit, each with its own true reason.
    RawServer dripping([](int socket) {
        ReadRequest(socket);
        SendAll(socket, "HTTP/1.1 200 OK\r\nX-Endless: ");
        for (int i = 0; i < 300 && SendAll(socket, "x"); ++i)
            if (WaitForHangUp(socket, 20))
                break;
    });
    RawServer silent([](int socket) {
        ReadRequest(socket);
        SendAll(socket, "HTTP/1.1 200 OK\r\n");
        WaitForHangUp(socket, 6'000);
    });
    engine::CurrentInternetLimits().stallTimeoutMs = 500;
    const auto pages = FetchAll({dripping.Url("/"), silent.Url("/")});
    EXPECT_EQ(pages[0].info.errorText,
              "Header not complete after 500 ms without a line ended, though data kept arriving "
              "on the connection");
    EXPECT_EQ(pages[1].info.errorText, "No data received for 500 ms");
    for (const Fetched& page : pages) {
        EXPECT_EQ(page.info.error, 28u);
        EXPECT_FALSE(page.info.retried);
    }
}

TEST_F(TransferInTestAll, ADrippingServerEndsAtTheTotalLimitAndTheRunGoesOn) {
    RawServer dripping([](int socket) {
        ReadRequest(socket);
        SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        for (int i = 0; i < 100 && SendAll(socket, "x"); ++i)  // never silent for long
            if (WaitForHangUp(socket, 50))
                break;
    });
    HttpServer fine;
    fine.Server().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Welcome", "text/html");
    });
    fine.Start();
    engine::CurrentInternetLimits().totalTimeoutMs = 700;
    AddRows({{"dripping", dripping.Url("/"), "x", "", "", "", ""},
             {"fine", fine.Url("/"), "Welcome", "", "", "", ""}});
    const auto start = Clock::now();
    Run();
    EXPECT_LT(Seconds(start), 3.0);
    const std::string stamp = std::string("\r\n") + kFixedStamp + " ";
    EXPECT_EQ(ReadBytes("tester.log"),
              stamp + dripping.Url("/") + " 404" + stamp + fine.Url("/") + " OK");
    EXPECT_EQ(stderrText, "Read failed: 28\n");
}

}  // namespace
