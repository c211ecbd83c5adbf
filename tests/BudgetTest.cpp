// The page bytes and their budget: memory for pages ahead within the budget whatever the pages
// are (compressed, large, after a slow row), the rest in the temporary file, and every page
// judged as if it had been downloaded alone.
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

class BudgetTest : public PagesFixture {};
class BudgetInTestAll : public TestAllFixture {};

TEST_F(BudgetTest, CompressedPagesAheadStayWithinTheBudgetAndAreJudgedAsOneAtATime) {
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
    std::vector<std::string> urls;
    for (const Entry& row : rows)
        urls.push_back(row.url);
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
        // The engine's own counts, from its run over the same pages under the same limits.
        engine::DownloadStats stats;
        FetchAll(urls, &stats);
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

TEST_F(BudgetTest, ALargeCompressedPageBeingJudgedArrivesWhole) {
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
        engine::DownloadStats stats;
        const auto pages = FetchAll({server.Url("/long")}, &stats);
        EXPECT_EQ(pages[0].info.error, 0u) << pages[0].info.errorText;
        EXPECT_TRUE(pages[0].body == page) << tmp << ": " << pages[0].body.size() << " bytes";
        EXPECT_EQ(pages[0].info.received, page.size()) << tmp;
        EXPECT_EQ(stats.spilledRows, spills) << tmp;
    }
}

TEST_F(BudgetTest, ABigFilePageAfterASlowRowIsJudgedAsAlone) {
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

TEST_F(BudgetInTestAll, PagesAheadStayWithinTheirBudgetAndAllArrive) {
    const std::string big = std::string(512 * 1024, '.') + "Welcome";
    ThreadedServer server(ThreadedServer::Always(big));
    // Room for about two pages ahead beside the receive buffers: the rest wait, paused.
    engine::CurrentInternetLimits().aheadBudgetBytes = 3 << 20;
    std::vector<Entry> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back({"t", server.Url("/p" + std::to_string(i)), "Welcome", "", "", "", ""});
    AddRows(rows);
    Run();
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected +=
            std::string("\r\n") + kFixedStamp + " " + server.Url("/p" + std::to_string(i)) + " OK";
    EXPECT_EQ(ReadBytes("tester.log"), expected);
    EXPECT_EQ(stderrText, "");
}

}  // namespace
