// Test All with the pages downloaded ahead: the same files and texts as one page at a time,
// the connection limits, one certificate store, bounded memory, the total limit, and Stop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/CheckFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ResultLines.h"
#include "tests/support/ThreadedServer.h"

using namespace sqtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kHeader = "<html><body>\r\n";
constexpr const char* kFooter = "</body></html>\r\n";
constexpr const char* kAllPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";

// "<html><body>A page sent compressed, with the Needle inside.</body></html>", gzipped.
const std::string kGzipped(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\xc9\x28\xc9\xcd\xb1\xb3\x49\xca\x4f\xa9\xb4"
    "\x73\x54\x28\x48\x4c\x4f\x55\x28\x4e\xcd\x2b\x51\x48\xce\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d"
    "\xd1\x51\x28\xcf\x2c\xc9\x50\x28\xc9\x48\x55\xf0\x4b\x4d\x4d\xc9\x49\x55\xc8\xcc\x2b\xce"
    "\x4c\x49\xd5\xb3\xd1\x07\xeb\xb2\xd1\x07\x1b\x01\x00\xa9\xae\xa1\xb0\x49\x00\x00\x00",
    87);

// Returns the steady-clock time since `since` in fractional seconds; the timing checks compare it
// with a bound, e.g. 24 pages of 60 ms each must take under 24 × 0.060 = 1.44 s.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

/// A server whose every page is `body` after `delay`.
std::unique_ptr<ThreadedServer> Delayed(std::chrono::milliseconds delay, std::string body,
                                        ThreadedServer::Counter* counter = nullptr) {
    // The optional shared counter lets several servers add their requests and connections to one
    // total, as the sixteen-transfer test does across twenty sites.
    ServerOptions options;
    options.counter = counter;
    options.delay = delay;
    return std::make_unique<ThreadedServer>(ThreadedServer::Always(std::move(body)), options);
}

// Options for a server that speaks TLS with the given certificate and key; every other option
// keeps its default.
ServerOptions Tls(const std::string& certFile, const std::string& keyFile) {
    ServerOptions options;
    options.certFile = certFile;
    options.keyFile = keyFile;
    return options;
}

// Fixture for runs through the dialog, built on CheckTest. SetUp writes the report's header and
// footer files, and Run clears every output of the previous run so each check sees one run only.
class DownloadAheadTest : public CheckTest {
protected:
    void SetUp() override {
        // Many pages at once on a loaded machine: only a server that is silent on purpose may
        // count as stalled.
        engine::CurrentInternetLimits().stallTimeoutMs = 1'000;
        // Header.htm and Footer.htm are written after Open; the stop tests expect report.htm to be
        // exactly these two around the judged lines.
        Open();
        WriteBytes("Header.htm", kHeader);
        WriteBytes("Footer.htm", kFooter);
    }
    // Clears the keep-alive hook, because a hook set by StopDuringRun captures this fixture and
    // must not be called once the test is over.
    void TearDown() override { backend.onKeepAlive = nullptr; }

    /// Adds rows so that the list shows them in this order from the top.
    void AddRows(const std::vector<Entry>& rows) {
        // Adds from the last row to the first, which is what leaves rows[0] at the top of the
        // list.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            Add(*it);
    }

    /// Clicks a run's button with a fresh report and log; the prompt is answered No.
    void Run(int button = res::IDC_TEST_ALL) {
        // The old report and log are removed so that ReadBytes sees only this run's output, and so
        // a test can check that no log was written at all.
        fs::remove("report.htm");
        fs::remove("tester.log");
        // Writes, boxes and progress are cleared, but runsEnded is not, so it keeps counting
        // across runs in one test.
        backend.writes.clear();
        backend.boxes.clear();
        backend.progress.clear();
        // One No is queued for the end-of-run prompt, so the report is not opened.
        backend.answers = {platform::IDNO};
        ::testing::internal::CaptureStderr();
        // The click runs the whole test under captured stderr, so stderrText holds the error lines
        // the run printed, e.g. "OpenUrl failed: 7\n".
        Click(button);
        stderrText = ::testing::internal::GetCapturedStderr();
    }

    /// Asks for a stop with `message` at the first wait after `afterRows` rows were judged.
    void StopDuringRun(platform::Message message, int afterRows = 1) {
        // The flag is shared through a pointer, so every copy of the hook sees it and the message
        // is sent only once.
        auto fired = std::make_shared<bool>(false);
        backend.onKeepAlive = [this, message, afterRows, fired]() mutable {
            // progress gains one entry per judged row, so afterRows = 0 stops at the first wait,
            // before any row is judged, and afterRows = 1 stops just after the first row.
            if (!*fired && static_cast<int>(backend.progress.size()) >= afterRows) {
                *fired = true;
                dlg.Dispatch(message);
            }
        };
    }

    // Reduces each recorded control write to its id and text, so that two runs' display histories
    // compare as one vector.
    std::vector<std::pair<int, std::string>> Writes() const {
        std::vector<std::pair<int, std::string>> writes;
        for (const auto& w : backend.writes)
            writes.emplace_back(w.id, w.text);
        return writes;
    }
};

// Runs one catalogue twice: first with maxTransfers = 1, one page at a time, then with 16 so that
// pages download ahead. The log, report, stderr and shown texts must match byte for byte. The rows
// cover success, delay, refusal, reset, stall, redirect, a redirect loop, a 404 with a body, an
// error string, a second site, gzip and a missing text.
TEST_F(DownloadAheadTest, WritesAndShowsExactlyWhatAOneAtATimeRunDoes) {
    HttpServer site1;
    // The handler runs on the server's thread, so the lock guards acceptEncoding while it is
    // written.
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
        // The announced length is 100000 bytes and only 7 are sent, so the body ends short; the
        // expected log gives this row 404.
        res.set_content_provider(100000, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("Welcome", 7);
            return false;  // breaks the connection mid-body
        });
    });
    site1.Server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/page/r");
    });
    site1.Server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        // Redirects to itself, so the client has to give up at its redirect limit; the expected
        // result is 404.
        res.set_redirect("/loop");
    });
    site1.Server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        // The expected log gives this row OK: the body is searched for "Not found" even though the
        // status is 404.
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
    // Promises 100 bytes, sends 7, then stays silent; the 1000 ms stall timeout from SetUp ends
    // the read well before the server's 3000 ms wait.
    RawServer stalled([](int socket) {
        ReadRequest(socket);
        SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nWelcome");
        WaitForHangUp(socket, 3000);  // silent until the client gives up
    });
    // A URL on a port from ClosedPort; connecting fails and the row is logged as 404.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";

    // In each entry the third field is the text that must be found and the fifth is an error
    // string; "repeated" finds its error string and logs "Error String Found:page a".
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

    // The single-transfer run is the reference that the downloaded-ahead run must reproduce.
    engine::CurrentInternetLimits().maxTransfers = 1;
    Type(Titled("typed"));
    Run();
    const std::string log = ReadBytes("tester.log");
    const std::string report = ReadBytes("report.htm");
    const std::string stderrOneByOne = stderrText;
    const auto writes = Writes();

    // With 16 transfers, pages are fetched ahead of the row being judged, yet results must still
    // be written in row order.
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
    // The four lines follow row order (refused, reset, stalled, endless) in both runs, even though
    // transfers can finish in any order.
    EXPECT_EQ(stderrOneByOne,
              "OpenUrl failed: 7\nRead failed: 18\nRead failed: 28\n"
              "OpenUrl failed: 47\n");
    EXPECT_FALSE(acceptEncoding.empty()) << "any encoding the client can decode is asked for";
    // One progress entry per row; the last is (12, 12), that is rows judged and rows in all.
    EXPECT_EQ(backend.progress.size(), 12u);
    EXPECT_EQ(backend.progress.back(), std::make_pair(12, 12));
    // Two, because runsEnded is not cleared between the two runs.
    EXPECT_EQ(backend.runsEnded, 2);
    EXPECT_EQ(backend.TextsShown(res::IDC_STATUS).back(), "Done.");
}

// Twenty-four rows on one server with 60 ms per page. maxOpen must stay within six connections,
// reach at least two, and the run must finish in under 1.44 s.
TEST_F(DownloadAheadTest, NeverOpensMoreThanSixConnectionsToOneSite) {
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

// Twenty sites with two rows each make 40 requests counted on one shared counter. More than six in
// flight shows several sites served at once, and at most sixteen is the total limit.
TEST_F(DownloadAheadTest, NeverRunsMoreThanSixteenTransfersInAll) {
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

TEST_F(DownloadAheadTest, LoadsTheCertificateStoreOncePerProgram) {
    const fs::path certs = fs::absolute("certs");
    fs::create_directory(certs);
    const TestCertificates tls(certs.string());
    // Points the engine at the test CA; it is reset to "" after the run so later tests use the
    // default store.
    engine::UseCaFileForTesting(tls.caFile);
    ThreadedServer good(ThreadedServer::Always("Secure Welcome"), Tls(tls.certFile, tls.keyFile));
    std::vector<Entry> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back({"t", good.Url("/p" + std::to_string(i)), "Welcome", "", "", "", ""});
    AddRows(rows);

    // The load count is program-wide, so loads are measured from this baseline: 30 TLS pages load
    // the store once, and Test One afterwards adds none, leaving the count at 1.
    const int before = engine::CaStoreLoadsForTesting();
    Run();
    const int loadsInTestAll = engine::CaStoreLoadsForTesting() - before;
    EXPECT_EQ(ResultTexts(ReadBytes("tester.log")), std::vector<std::string>(30, "OK"))
        << stderrText;
    // Selecting row 0 makes Test One judge /p0 alone, which is the single line expected in the
    // log.
    backend.list.SetSelectionMark(0);
    Run(res::IDC_TEST_ONE);  // a later run uses the same store
    const int loads = engine::CaStoreLoadsForTesting() - before;
    engine::UseCaFileForTesting("");

    EXPECT_EQ(loadsInTestAll, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(ReadBytes("tester.log"),
              std::string("\r\n") + kFixedStamp + " " + good.Url("/p0") + " OK");
    EXPECT_EQ(stderrText, "");
}

// Both the wrong-host and the self-signed server must fail the handshake and log 404 with one
// stderr line each, while the good server after them is still judged OK.
TEST_F(DownloadAheadTest, BadCertificatesGive404) {
    const fs::path certs = fs::absolute("certs");
    fs::create_directory(certs);
    const TestCertificates tls(certs.string());
    engine::UseCaFileForTesting(tls.caFile);
    ThreadedServer wrongHost(ThreadedServer::Always("Welcome"),
                             Tls(tls.wrongHostCert, tls.wrongHostKey));
    ThreadedServer selfSigned(ThreadedServer::Always("Welcome"),
                              Tls(tls.selfSignedCert, tls.selfSignedKey));
    ThreadedServer good(ThreadedServer::Always("Welcome"), Tls(tls.certFile, tls.keyFile));
    AddRows({{"wrong host", wrongHost.Url("/"), "Welcome", "", "", "", ""},
             {"self-signed", selfSigned.Url("/"), "Welcome", "", "", "", ""},
             {"good", good.Url("/"), "Welcome", "", "", "", ""}});
    Run();
    engine::UseCaFileForTesting("");
    const std::string stamp = std::string("\r\n") + kFixedStamp + " ";
    EXPECT_EQ(ReadBytes("tester.log"), stamp + wrongHost.Url("/") + " 404" + stamp +
                                           selfSigned.Url("/") + " 404" + stamp + good.Url("/") +
                                           " OK");
    EXPECT_EQ(stderrText, "OpenUrl failed: 60\nOpenUrl failed: 60\n");
}

TEST_F(DownloadAheadTest, PagesAheadStayWithinTheirBudgetAndAllArrive) {
    // Each page is 512 KiB of dots with the text at the very end, so "Welcome" is found only if
    // the whole page arrives.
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
    // Every page is OK in row order and nothing is printed, so no paused transfer ends as a
    // failure.
    EXPECT_EQ(ReadBytes("tester.log"), expected);
    EXPECT_EQ(stderrText, "");
}

TEST_F(DownloadAheadTest, ADrippingServerEndsAtTheTotalLimitAndTheRunGoesOn) {
    // Sends one byte at a time, with at most 50 ms between bytes and no more than 100 bytes in
    // all, against 100000 announced. It is never silent long enough for the stall timeout, so only
    // the total limit can end it.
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
    // The total limit is 700 ms per transfer; the run must still finish within 3 s, and the next
    // row must still be judged OK.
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

// One way of stopping: name becomes the test's suffix, message is sent during the run, and prompt
// says whether the end-of-run box is expected.
struct StopCase {
    const char* name;
    platform::Message message;
    bool prompt;  ///< a close ends the run without its prompt
};

class StopTest : public DownloadAheadTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsTheRunAtOnceWithTheLinesJudgedAndTheFooter) {
    // The fast row is judged first; the slow server holds both its pages for 2000 ms, so the stop
    // comes while they are still in transfer.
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
    // The report still gets its footer after a stop, and only the one judged line is in it.
    EXPECT_EQ(ReadBytes("report.htm"), kHeader + line + "<br>" + kFooter);
    EXPECT_EQ(ReadBytes("tester.log"), line);
    EXPECT_EQ(backend.TextsShown(res::IDC_STATUS).back(), "Stopped.");
    // A single progress entry, 1 of 3: the stop comes before any slow row is judged.
    EXPECT_EQ(backend.progress, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_EQ(backend.runsEnded, 1);
    EXPECT_FALSE(dlg.RunInProgress());
    EXPECT_EQ(backend.boxes.size(), GetParam().prompt ? 1u : 0u);
    if (GetParam().prompt) {
        EXPECT_EQ(backend.boxes[0].text, kAllPrompt);
    }
    EXPECT_TRUE(backend.endResults.empty()) << "stopping a run does not close the window";
    EXPECT_EQ(stderrText, "");
    // Nothing is left running: the slow server sees its connections closed.
    const auto waitFrom = Clock::now();
    // Waits up to a second for the slow server to see its connections close after the run. Two
    // requests show that both slow pages had been started ahead before the stop.
    while (slow->Count().open > 0 && Seconds(waitFrom) < 1.0)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(slow->Count().requests, 2);
    EXPECT_EQ(slow->Count().open, 0);
}

// Stopping by clicking the Test All button again, by Escape sent as IDCANCEL, and by WM_CLOSE,
// which ends the run without the prompt.
INSTANTIATE_TEST_SUITE_P(
    Ways, StopTest,
    ::testing::Values(StopCase{"StopButton", platform::Message::Command(res::IDC_TEST_ALL), true},
                      StopCase{"Escape", platform::Message::Command(platform::IDCANCEL), true},
                      StopCase{"WindowCloses", platform::Message::Plain(platform::WM_CLOSE),
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// afterRows = 0 stops Test One before its only row is judged. The report has the header and footer
// only, no log is written, and the prompt still appears.
TEST_F(DownloadAheadTest, StopInTestOneDropsItsPageAndWritesTheFooter) {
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

// A WM_CLOSE during the run ends it without a box. The next WM_CLOSE closes the window with
// IDCANCEL, and after Close the catalogue file still holds the row's URL.
TEST_F(DownloadAheadTest, ClosingAfterAStoppedRunSavesTheCatalogue) {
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
