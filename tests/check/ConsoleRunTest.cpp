// sitequill-check's side of a run, in this process: the run's problems said on stderr by their
// ids, each judged test read from the run's record.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "check/ConsoleRun.h"
#include "check/TerminalReasons.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"

using namespace check;
using namespace sqtest;
namespace fs = std::filesystem;

namespace {

class ConsoleRunTest : public ::testing::Test {
protected:
    /// Runs every row as sitequill-check does, capturing stdout and stderr.
    void RunAll(const std::vector<TestEntry>& rows) {
        list = std::make_unique<TestVector>(rows);
        run = std::make_unique<ConsoleRun>(*list, terminal, signal, outputs);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        run->Run();
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
    }

    ScratchDir dir;
    Terminal terminal{false, false};
    volatile std::sig_atomic_t signal = 0;
    std::unique_ptr<TestVector> list;  ///< the rows as the run reads them
    std::unique_ptr<ConsoleRun> run;
    /// What the outputs were handed of each test, kept beyond the call.
    struct Handed {
        std::string title;
        std::string url;
        std::string resultText;
        Outcome outcome;
        std::vector<std::string> reason;
    };
    std::vector<Handed> judged;  ///< as the outputs were handed them
    /// An output that keeps what it is handed, its reasons as the terminal prints them.
    class Kept final : public ::run::IResultSink {
    public:
        explicit Kept(std::vector<Handed>& judged) : m_judged(judged) {}
        void Judged(const ::run::JudgedRow& row, std::string_view /*page*/) override {
            m_judged.push_back({row.test.title, row.test.url, row.resultText, row.verdict.outcome,
                                ReasonsOf(row)});
        }

    private:
        std::vector<Handed>& m_judged;
    };
    Kept kept{judged};
    std::array<::run::IResultSink*, 1> outputs{&kept};
    std::string out;
    std::string err;
};

TEST_F(ConsoleRunTest, FilesThatCannotBeUsedAreSaidOnceEachAndCounted) {
    fs::create_directory("Header.htm");  // cannot be read
    fs::create_directory("report.htm");  // cannot be appended to
    TestEntry row;
    row.title = "gone";
    row.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    RunAll({row});

    EXPECT_EQ(
        err,
        "sitequill-check: Error: Error loading file (Header.htm or Footer.htm)\n"
        "OpenUrl failed: 7\n"
        "sitequill-check: Error Log: Could not write to log file (tester.log or report.htm)\n");
    // The header cannot be read, so neither it nor the footer is written; the line cannot be
    // written to the report; the log line is written.
    EXPECT_EQ(run->Problems(), 2);
    EXPECT_NE(ReadBytes("tester.log").find(" 404"), std::string::npos);
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_EQ(judged[0].outcome, Outcome::NotDownloaded);
    EXPECT_EQ(judged[0].resultText, "404");
    EXPECT_EQ(judged[0].reason[0].rfind("not downloaded: ", 0), 0u);
    EXPECT_EQ(run->Counts().notDownloaded, 1);
}

TEST_F(ConsoleRunTest, ProblemsAreSaidOnceEachWithTheirCaptionAndAllCounted) {
    RunAll({});
    EXPECT_EQ(run->Problems(), 0) << err;
    ::testing::internal::CaptureStderr();
    run->Problem(0, "bad\nthing", "Sitequill");
    run->Problem(0, "bad\nthing", "Sitequill");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "sitequill-check: Sitequill: bad\\nthing\n");
    EXPECT_EQ(run->Problems(), 2);
}

}  // namespace
