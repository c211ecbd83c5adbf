// sitequill-check's side of a run, in this process: the window's boxes said on stderr by their
// ids, questions answered No, each judged test read from the dialog's record.
#include <gtest/gtest.h>

#include <filesystem>

#include "check/ConsoleRun.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"
#include "ui/SitequillDlg.h"

using namespace check;
using namespace sqtest;
namespace fs = std::filesystem;

namespace {

class ConsoleRunTest : public ::testing::Test {
protected:
    /// Runs Test All over `rows` as sitequill-check does, capturing stdout and stderr.
    void RunAll(const std::vector<TestEntry>& rows) {
        run = std::make_unique<ConsoleRun>(dlg, rows, terminal, signal);
        run->OnJudged(
            [this](const JudgedTest& test, const ::run::JudgedRow&) { judged.push_back(test); });
        dlg.SetBackend(&run->Backend());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        dlg.Dispatch(platform::Message::Command(res::IDC_TEST_ALL));
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
    }

    ScratchDir dir;
    CSitequillDlg dlg;
    Terminal terminal{false, false};
    volatile std::sig_atomic_t signal = 0;
    std::unique_ptr<ConsoleRun> run;
    std::vector<JudgedTest> judged;  ///< as the outputs were handed them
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

    EXPECT_EQ(err,
              "sitequill-check: Error: Error loading file (Header.htm or Footer.htm)\n"
              "sitequill-check: Error Log: Could not write to log file (tester.log or report.htm)\n"
              "OpenUrl failed: 7\n");
    // The header can be neither read nor written, the line and the (missing, so empty) footer
    // cannot be written to the report; the log line is written.
    EXPECT_EQ(run->Problems(), 4);
    EXPECT_NE(ReadBytes("tester.log").find(" 404"), std::string::npos);
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_EQ(judged[0].outcome, Outcome::NotDownloaded);
    EXPECT_EQ(judged[0].resultText, dlg.JudgedRows()[0].resultText);
    EXPECT_EQ(judged[0].reason[0].rfind("not downloaded: ", 0), 0u);
    EXPECT_EQ(run->Counts().notDownloaded, 1);
}

TEST_F(ConsoleRunTest, QuestionsAreAnsweredNoAndOtherBoxesAreSaidWithTheirCaption) {
    RunAll({});
    EXPECT_EQ(run->Problems(), 0) << err;
    platform::IDialogBackend& backend = run->Backend();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(backend.MessageBox("View it?", "Sitequill", platform::MB_YESNO), platform::IDNO);
    EXPECT_EQ(backend.MessageBox("bad\nthing", "Sitequill", platform::MB_OK), platform::IDOK);
    EXPECT_EQ(backend.MessageBox("bad\nthing", "Sitequill", platform::MB_OK), platform::IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "sitequill-check: Sitequill: bad\\nthing\n");
    EXPECT_EQ(run->Problems(), 2);
}

}  // namespace
