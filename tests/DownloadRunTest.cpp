// The download engine on its own: work that follows the transfers rather than the catalogue,
// memory for pages ahead within the budget whatever the pages are, HTTP/2 multiplexing and the
// per-site limit, file: pages that are not regular files, and the reasons for the limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/CheckFixture.h"
#include "tests/support/Gzip.h"
#include "tests/support/H2Server.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ThreadedServer.h"

using namespace sqtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kAgent = "Sitequill 1.0 Agent";
constexpr const char* kHeaders = "Accept: */*\r\n\r\n";

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

/// The path of a request's header block ("GET /p HTTP/1.1...").
std::string PathOf(const std::string& request) {
    const auto a = request.find(' ');
    return request.substr(a + 1, request.find(' ', a + 1) - a - 1);
}

/// Sets $TMPDIR while it lives.
class TempDirAs {
public:
    explicit TempDirAs(const std::string& dir) {
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempDirAs() {
        if (m_old.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_old.c_str(), 1);
    }

private:
    std::string m_old;
};

struct Fetched {
    engine::DownloadInfo info;
    std::string body;
};

/// Downloads the URLs as a run does: each row waited for in turn, then released.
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

class DownloadRunTest : public CheckTest {
protected:
    void SetUp() override {
        engine::CurrentInternetLimits().stallTimeoutMs = 2'000;
        Open();
        WriteBytes("Header.htm", "<h>");
        WriteBytes("Footer.htm", "</h>");
    }

    void AddRows(const std::vector<Entry>& rows) {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            Add(*it);
    }

    /// Test All with a fresh log; what the log holds afterwards.
    std::string RunAll() {
        fs::remove("tester.log");
        backend.answers = {platform::IDNO};
        ::testing::internal::CaptureStderr();
        Click(res::IDC_TEST_ALL);
        stderrText = ::testing::internal::GetCapturedStderr();
        return ReadBytes("tester.log");
    }

    /// The log of the same run with one page at a time, and its stderr.
    std::pair<std::string, std::string> RunOneAtATime() {
        const engine::InternetLimits saved = engine::CurrentInternetLimits();
        engine::CurrentInternetLimits().maxTransfers = 1;
        std::string log = RunAll();
        engine::CurrentInternetLimits() = saved;
        return {log, stderrText};
    }
};

TEST_F(DownloadRunTest, ParsesEachUrlOnceAndLooksAtEachRowAFixedNumberOfTimes) {
    // Most rows on one site, whose limit holds them back: the polls must not go through them.
    ThreadedServer main(ThreadedServer::Always("Welcome"));
    ThreadedServer other(ThreadedServer::Always("Welcome"));
    for (const int sites : {1, 2}) {
        std::vector<std::string> urls;
        for (int i = 0; i < 3000; ++i)
            urls.push_back(
                (sites == 2 && i % 10 == 0 ? other : main).Url("/p" + std::to_string(i)));
        const auto pages = FetchAll(urls);
        const auto stats = engine::LastDownloadStatsForTesting();
        for (const Fetched& page : pages)
            ASSERT_TRUE(page.body == "Welcome") << page.info.errorText;
        EXPECT_EQ(stats.urlParses, 3000u) << sites;
        EXPECT_LE(stats.rowsVisited, 2u * 3000u) << sites;
        EXPECT_GT(stats.pollsWaited, 0u) << "the rows were waited for";
    }
}

TEST_F(DownloadRunTest, CompressedPagesAheadStayWithinTheBudgetAndAreJudgedAsOneAtATime) {
    // Each page is a few KiB on the wire and decodes to 2 MiB, eight times the budget.
    const std::string filler(2 << 20, 'x');
    ThreadedServer slow(ThreadedServer::Always("Slow Welcome"), [] {
        ServerOptions o;
        o.delay = 400ms;
        return o;
    }());
    ThreadedServer gzip([&](const std::string& request) {
        const std::string path = PathOf(request);
        const std::string body = Gzip(filler + "Welcome to " + path + "<end>");
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    });
    std::vector<Entry> rows{{"slow", slow.Url("/"), "Welcome", "", "", "", ""}};
    for (int i = 0; i < 20; ++i) {
        const std::string path = "/g" + std::to_string(i);
        // Row 7 looks for a text of another page: one failure the runs must agree on.
        rows.push_back({"g", gzip.Url(path), "Welcome to " + (i == 7 ? "/g8" : path) + "<end>", "",
                        "", "", ""});
    }
    AddRows(rows);
    const auto [expected, expectedStderr] = RunOneAtATime();
    ASSERT_NE(expected.find("/g6 OK"), std::string::npos) << expected;
    ASSERT_NE(expected.find("/g7 Bad"), std::string::npos) << expected;

    const fs::path spillDir = fs::absolute("spill");
    fs::create_directory(spillDir);
    struct Case {
        const char* name;
        std::size_t budget;
        int jobs;
        std::string tmpdir;
        bool spills;  ///< else the pages ahead past the budget are fetched again
    };
    const std::string missing = (spillDir / "missing").string();
    const std::vector<Case> cases{
        {"256 KiB, 16 transfers", 256 << 10, 16, spillDir.string(), true},
        {"256 KiB, 100 transfers", 256 << 10, 100, spillDir.string(), true},
        {"4 MiB, 16 transfers", 4 << 20, 16, spillDir.string(), true},
        {"4 MiB, no temporary file", 4 << 20, 16, missing, false}};
    for (const Case& c : cases) {
        const TempDirAs tmp(c.tmpdir);
        engine::CurrentInternetLimits().maxTransfers = c.jobs;
        engine::CurrentInternetLimits().aheadBudgetBytes = c.budget;
        EXPECT_EQ(RunAll(), expected) << c.name;
        EXPECT_EQ(stderrText, expectedStderr) << c.name;
        const auto stats = engine::LastDownloadStatsForTesting();
        EXPECT_LE(stats.peakHeldAhead, c.budget + engine::kTransferAllowanceBytes *
                                                      static_cast<std::size_t>(stats.peakTransfers))
            << c.name;
        EXPECT_GE(stats.peakTransfers, std::min(c.jobs, 7)) << c.name << ": pages ahead at once";
        if (c.spills) {
            EXPECT_GE(stats.spilledRows, 10u) << c.name;
            EXPECT_EQ(stats.refetchedRows, 0u) << c.name;
        } else {
            EXPECT_EQ(stats.spilledRows, 0u) << c.name;
            EXPECT_GE(stats.refetchedRows, 10u) << c.name;
        }
        EXPECT_TRUE(fs::is_empty(spillDir)) << c.name << ": the temporary file has no name";
    }
}

TEST_F(DownloadRunTest, ALargeCompressedPageBeingJudgedArrivesWhole) {
    // 24 MiB decoded, of unknown length: it grows in the temporary file, or in memory when there
    // is none, and is the same page either way.
    std::string page;
    for (int i = 0; page.size() < (24u << 20); ++i)
        page += "line " + std::to_string(i) + " of a long page\n";
    const std::string gzipped = Gzip(page);
    ThreadedServer server([&](const std::string&) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
               "Content-Length: " +
               std::to_string(gzipped.size()) + "\r\n\r\n" + gzipped;
    });
    const fs::path spillDir = fs::absolute("spill");
    fs::create_directory(spillDir);
    for (const auto& [tmp, spills] : {std::pair{spillDir, 1u}, {spillDir / "missing", 0u}}) {
        const TempDirAs as(tmp.string());
        const auto pages = FetchAll({server.Url("/long")});
        EXPECT_EQ(pages[0].info.error, 0u) << pages[0].info.errorText;
        EXPECT_TRUE(pages[0].body == page) << tmp << ": " << pages[0].body.size() << " bytes";
        EXPECT_EQ(pages[0].info.received, page.size()) << tmp;
        EXPECT_EQ(engine::LastDownloadStatsForTesting().spilledRows, spills) << tmp;
    }
}

TEST_F(DownloadRunTest, SixteenRequestsAtOnceOverOneHttp2ConnectionAndSixConnectionsOverHttp11) {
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

TEST_F(DownloadRunTest, AFileUrlThatIsNotARegularFileFailsAtOnceWithItsReason) {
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

TEST_F(DownloadRunTest, ABigFilePageAfterASlowRowIsJudgedAsAlone) {
    WriteBytes("big.html", std::string(40 << 20, '.') + "Needle");
    const std::string url = "file://" + fs::absolute("big.html").string();
    ThreadedServer slow(ThreadedServer::Always("Slow Welcome"), [] {
        ServerOptions o;
        o.delay = 500ms;
        return o;
    }());
    AddRows({{"slow", slow.Url("/"), "Welcome", "", "", "", ""},
             {"big", url, "Needle", "", "", "", ""}});
    const std::string expected = LogLine(slow.Url("/"), "OK") + LogLine(url, "OK");
    const fs::path spillDir = fs::absolute("spill");
    fs::create_directory(spillDir);
    for (const fs::path& tmp : {spillDir, spillDir / "missing"}) {
        const TempDirAs as(tmp.string());
        EXPECT_EQ(RunAll(), expected) << tmp;
        EXPECT_EQ(stderrText, "") << tmp;
    }
}

TEST_F(DownloadRunTest, TheSizeAndRedirectLimitsAreNamedAsTheReason) {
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

}  // namespace
