// The network the program shares: one certificate store loaded once per program, and a server
// whose certificate is not trusted giving no page.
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

// The fixture adds nothing of its own; both tests rely on the rows, runs, log and stderr capture
// that TestAllFixture provides.
class NetworkTest : public TestAllFixture {};

TEST_F(NetworkTest, LoadsTheCertificateStoreOncePerProgram) {
    const fs::path certs = fs::absolute("certs");
    fs::create_directory(certs);
    const TestCertificates tls(certs.string());
    // The engine is pointed at the test authority's file so that the good server's certificate
    // checks out. It is set back to empty once the runs are done.
    engine::UseCaFileForTesting(tls.caFile);
    ThreadedServer good(ThreadedServer::Always("Secure Welcome"), Tls(tls.certFile, tls.keyFile));
    std::vector<Entry> rows;
    // Thirty rows on one server make thirty fetches in one Test All. A store loaded per fetch
    // would give a count of 30, not 1.
    for (int i = 0; i < 30; ++i)
        rows.push_back({"t", good.Url("/p" + std::to_string(i)), "Welcome", "", "", "", ""});
    AddRows(rows);

    // Loads are counted as differences from this value, so only loads made during these two runs
    // count.
    const int before = engine::CaStoreLoadsForTesting();
    Run();
    const int loadsInTestAll = engine::CaStoreLoadsForTesting() - before;
    EXPECT_EQ(ResultTexts(ReadBytes("tester.log")), std::vector<std::string>(30, "OK"))
        << stderrText;
    backend.list.SetSelectionMark(0);
    // Test One on row 0 rewrites tester.log with the single /p0 line. Since the total is still 1,
    // this run loaded no store of its own.
    Run(res::IDC_TEST_ONE);  // a later run uses the same store
    const int loads = engine::CaStoreLoadsForTesting() - before;
    engine::UseCaFileForTesting("");

    EXPECT_EQ(loadsInTestAll, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(ReadBytes("tester.log"),
              std::string("\r\n") + kFixedStamp + " " + good.Url("/p0") + " OK");
    EXPECT_EQ(stderrText, "");
}

TEST_F(NetworkTest, BadCertificatesGive404) {
    const fs::path certs = fs::absolute("certs");
    fs::create_directory(certs);
    const TestCertificates tls(certs.string());
    engine::UseCaFileForTesting(tls.caFile);
    ThreadedServer wrongHost(ThreadedServer::Always("Welcome"),
                             Tls(tls.wrongHostCert, tls.wrongHostKey));
    ThreadedServer selfSigned(ThreadedServer::Always("Welcome"),
                              Tls(tls.selfSignedCert, tls.selfSignedKey));
    ThreadedServer good(ThreadedServer::Always("Welcome"), Tls(tls.certFile, tls.keyFile));
    // The two untrusted servers come first, so the good one is fetched after both failures and
    // must still give OK.
    AddRows({{"wrong host", wrongHost.Url("/"), "Welcome", "", "", "", ""},
             {"self-signed", selfSigned.Url("/"), "Welcome", "", "", "", ""},
             {"good", good.Url("/"), "Welcome", "", "", "", ""}});
    Run();
    engine::UseCaFileForTesting("");
    const std::string stamp = std::string("\r\n") + kFixedStamp + " ";
    EXPECT_EQ(ReadBytes("tester.log"), stamp + wrongHost.Url("/") + " 404" + stamp +
                                           selfSigned.Url("/") + " 404" + stamp + good.Url("/") +
                                           " OK");
    // Each untrusted server adds one failure line to stderr, and the good one adds none.
    EXPECT_EQ(stderrText, "OpenUrl failed: 60\nOpenUrl failed: 60\n");
}

}  // namespace
