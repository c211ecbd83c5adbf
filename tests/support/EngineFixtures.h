// The download engine's test fixtures: pages fetched by a run of the engine alone, Test All with
// its pages downloaded ahead, and HTTPS pages under the tests' own certificate authority; with
// the servers, pages and environment they share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/DownloadRun.h"
#include "res/Resource.h"
#include "tests/support/CheckFixture.h"
#include "tests/support/H2Server.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ThreadedServer.h"

namespace sqtest {

inline constexpr const char* kAgent = "Sitequill 1.0 Agent";
inline constexpr const char* kHeaders = "Accept: */*\r\n\r\n";

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/// The path of a request's header block ("GET /p HTTP/1.1...").
inline std::string PathOf(const std::string& request) {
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

/// Downloads the URLs as a run does: each row waited for in turn, then released. `stats`: where
/// the run's own counts go, when given.
inline std::vector<Fetched> FetchAll(const std::vector<std::string>& urls,
                                     engine::DownloadStats* stats = nullptr) {
    engine::DownloadRun run(urls, kAgent, kHeaders, nullptr, nullptr);
    std::vector<Fetched> pages;
    for (std::size_t r = 0; r < urls.size(); ++r) {
        engine::Page* page = run.Wait(r);
        pages.push_back({page->info, page->body});
        run.Release(r);
    }
    if (stats)
        *stats = run.Stats();
    return pages;
}

/// The engine's own run, and Test All over its rows: each test's page fetched.
class PagesFixture : public CheckTest {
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
        std::filesystem::remove("tester.log");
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

inline constexpr const char* kHeader = "<html><body>\r\n";
inline constexpr const char* kFooter = "</body></html>\r\n";
inline constexpr const char* kAllPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";

// "<html><body>A page sent compressed, with the Needle inside.</body></html>", gzipped.
inline const std::string kGzipped(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\xc9\x28\xc9\xcd\xb1\xb3\x49\xca\x4f\xa9\xb4"
    "\x73\x54\x28\x48\x4c\x4f\x55\x28\x4e\xcd\x2b\x51\x48\xce\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d"
    "\xd1\x51\x28\xcf\x2c\xc9\x50\x28\xc9\x48\x55\xf0\x4b\x4d\x4d\xc9\x49\x55\xc8\xcc\x2b\xce"
    "\x4c\x49\xd5\xb3\xd1\x07\xeb\xb2\xd1\x07\x1b\x01\x00\xa9\xae\xa1\xb0\x49\x00\x00\x00",
    87);

/// A server whose every page is `body` after `delay`.
inline std::unique_ptr<ThreadedServer> Delayed(std::chrono::milliseconds delay, std::string body,
                                               ThreadedServer::Counter* counter = nullptr) {
    ServerOptions options;
    options.counter = counter;
    options.delay = delay;
    return std::make_unique<ThreadedServer>(ThreadedServer::Always(std::move(body)), options);
}

inline ServerOptions Tls(const std::string& certFile, const std::string& keyFile) {
    ServerOptions options;
    options.certFile = certFile;
    options.keyFile = keyFile;
    return options;
}

/// Test All with the pages downloaded ahead, as the window runs it.
class TestAllFixture : public CheckTest {
protected:
    void SetUp() override {
        // Many pages at once on a loaded machine: only a server that is silent on purpose may
        // count as stalled.
        engine::CurrentInternetLimits().stallTimeoutMs = 1'000;
        Open();
        WriteBytes("Header.htm", kHeader);
        WriteBytes("Footer.htm", kFooter);
    }
    void TearDown() override { backend.onKeepAlive = nullptr; }

    /// Adds rows so that the list shows them in this order from the top.
    void AddRows(const std::vector<Entry>& rows) {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            Add(*it);
    }

    /// Clicks a run's button with a fresh report and log; the prompt is answered No.
    void Run(int button = res::IDC_TEST_ALL) {
        std::filesystem::remove("report.htm");
        std::filesystem::remove("tester.log");
        backend.writes.clear();
        backend.boxes.clear();
        backend.progress.clear();
        backend.answers = {platform::IDNO};
        ::testing::internal::CaptureStderr();
        Click(button);
        stderrText = ::testing::internal::GetCapturedStderr();
    }

    /// Asks for a stop with `message` at the first wait after `afterRows` rows were judged.
    void StopDuringRun(platform::Message message, int afterRows = 1) {
        auto fired = std::make_shared<bool>(false);
        backend.onKeepAlive = [this, message, afterRows, fired]() mutable {
            if (!*fired && static_cast<int>(backend.progress.size()) >= afterRows) {
                *fired = true;
                dlg.Dispatch(message);
            }
        };
    }

    std::vector<std::pair<int, std::string>> Writes() const {
        std::vector<std::pair<int, std::string>> writes;
        for (const auto& w : backend.writes)
            writes.emplace_back(w.id, w.text);
        return writes;
    }
};

/// HTTPS pages under the tests' own certificate authority.
class TlsPagesFixture : public CheckTest {
protected:
    void SetUp() override {
        engine::CurrentInternetLimits().stallTimeoutMs = 5'000;
        Open();
        WriteBytes("Header.htm", "");
        WriteBytes("Footer.htm", "");
        std::filesystem::create_directory("certs");
        tls = std::make_unique<TestCertificates>(std::filesystem::absolute("certs").string());
        engine::UseCaFileForTesting(tls->caFile);
    }
    void TearDown() override { engine::UseCaFileForTesting(""); }

    H2Server::Options GoAwayOptions() const {
        H2Server::Options options;
        options.certFile = tls->certFile;
        options.keyFile = tls->keyFile;
        // Many requests in flight when the server goes away.
        options.delay = std::chrono::milliseconds(50);
        return options;
    }

    std::unique_ptr<TestCertificates> tls;
};

}  // namespace sqtest
