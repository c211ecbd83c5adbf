// Test One and Test All through the window's buttons: framing, order, status texts, the prompt.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/CheckFixture.h"
#include "tests/support/LoopbackServer.h"

using namespace sqtest;
namespace fs = std::filesystem;

namespace {

// The prompt after Test All, compared with the box text exactly; kOnePrompt differs only in "Test
// Has", and BadFragmentTest picks between the two by button.
constexpr const char* kAllPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";
constexpr const char* kOnePrompt =
    "Your Test Has Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";
// Both fragments end in CR LF and are written as raw bytes, so a report equal to kHeader + lines +
// kFooter shows they were copied unchanged.
constexpr const char* kHeader = "<html><body>\r\n";
constexpr const char* kFooter = "</body></html>\r\n";

class TestRunTest : public CheckTest {
protected:
    // The routes are set up before server.Start() so the first request already finds them; the
    // fragments are written after Open(), so each test begins with both present, and tests that
    // need them missing remove them afterwards.
    void SetUp() override {
        // A request for /page/<word> answers "Welcome to page <word>", which contains the "page
        // <title>" text that each row from AddRows carries, so such rows log OK.
        server.Server().Get(
            R"(/page/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
                res.set_content("Welcome to page " + std::string(req.matches[1]), "text/html");
            });
        // Announces 100000 bytes, sends "Welcome" (7 bytes) and returns false, so the client sees
        // the body end early; the test using it expects "404" and a "Read failed: " line on
        // stderr.
        server.Server().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "text/html",
                                     [](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write("Welcome", 7);
                                         return false;  // breaks the connection mid-body
                                     });
        });
        server.Start();
        Open();
        WriteBytes("Header.htm", kHeader);
        WriteBytes("Footer.htm", kFooter);
    }

    /// Adds rows so that the list shows `titles` from the top; each tests /page/<title>.
    void AddRows(const std::vector<std::string>& titles) {
        // Rows are added in reverse because the last row added ends up on top (see "the top row"
        // below): for {"a", "b", "c"} this adds c, b, a, and Titles() then reads a, b, c.
        for (auto it = titles.rbegin(); it != titles.rend(); ++it)
            Add({*it, server.Url("/page/" + *it), "page " + *it, "", "", "", "d"});
    }

    // Captures stderr across the click so a test can require silence or one given diagnostic.
    void Run(int button) {
        ::testing::internal::CaptureStderr();
        Click(button);
        stderrText = ::testing::internal::GetCapturedStderr();
    }

    // The expected log line for /page/<title>; the report holds the same line followed by "<br>",
    // the log holds it bare.
    std::string Line(const std::string& title, const char* result = "OK") {
        return LogLine(server.Url("/page/" + title), result);
    }

    HttpServer server;
};

TEST_F(TestRunTest, TestAllChecksEveryRowFromTheTopBetweenHeaderAndFooter) {
    AddRows({"a", "b", "c"});
    // The mark is on row 1 ("b"), yet the report starts with "a": Test All ignores the mark and
    // goes from the top.
    backend.list.SetSelectionMark(1);
    // Cleared so that the status texts counted below are only those shown by this click.
    backend.writes.clear();
    // Answering No to the prompt leaves backend.opened empty.
    backend.answers = {platform::IDNO};
    Run(res::IDC_TEST_ALL);

    EXPECT_EQ(ReadBytes("report.htm"),
              kHeader + Line("a") + "<br>" + Line("b") + "<br>" + Line("c") + "<br>" + kFooter);
    EXPECT_EQ(ReadBytes("tester.log"), Line("a") + Line("b") + Line("c"));
    EXPECT_EQ(Boxes().title, "c") << "the boxes end on the bottom row";
    // Two texts per row, "Downloading..." then "Searching Page...", then one "Done.": 3 rows give
    // 3 × 2 + 1 = 7 entries.
    EXPECT_EQ(backend.TextsShown(res::IDC_STATUS),
              (std::vector<std::string>{"Downloading...", "Searching Page...", "Downloading...",
                                        "Searching Page...", "Downloading...", "Searching Page...",
                                        "Done."}));
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, kAllPrompt);
    EXPECT_EQ(backend.boxes[0].caption, "Sitequill");
    EXPECT_EQ(backend.boxes[0].type, platform::MB_YESNO | platform::MB_ICONEXCLAMATION);
    EXPECT_TRUE(backend.opened.empty()) << "No opens nothing";
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a", "b", "c"}));
    // The mark moves to row 2, the last row checked.
    EXPECT_EQ(backend.list.GetSelectionMark(), 2) << "the mark ends on the row the boxes show";
    EXPECT_EQ(stderrText, "");
}

TEST_F(TestRunTest, TestAllOverAnEmptyListFramesNothing) {
    // Only typed, unsaved fields exist and they are not checked: the report is the header followed
    // at once by the footer, and tester.log is never created.
    Type(Titled("typed"));
    backend.answers = {platform::IDYES};
    Run(res::IDC_TEST_ALL);
    EXPECT_EQ(ReadBytes("report.htm"), std::string(kHeader) + kFooter);
    EXPECT_FALSE(fs::exists("tester.log"));
    EXPECT_EQ(backend.controls[res::IDC_STATUS], "Done.");
    EXPECT_EQ(Boxes().title, "typed");
    ASSERT_EQ(backend.boxes.size(), 1u);
    // Yes opens report.htm with SW_SHOWNORMAL, and the file exists by then.
    ASSERT_EQ(backend.opened.size(), 1u) << "Yes opens the report";
    EXPECT_EQ(backend.opened[0].target, "report.htm");
    EXPECT_EQ(backend.opened[0].showCommand, platform::SW_SHOWNORMAL);
    EXPECT_TRUE(fs::exists(backend.opened[0].target));
}

TEST_F(TestRunTest, TestOneChecksTheMarkedRowAsStored) {
    AddRows({"a", "b"});
    backend.list.SetSelectionMark(1);
    // The typed entry points at /page/zzz, but Test One checks row 1 ("b") as stored, so the
    // report holds b's line and the boxes show "b" afterwards.
    Type(Titled("unsaved", server.Url("/page/zzz")));
    backend.writes.clear();
    backend.answers = {platform::IDYES};
    Run(res::IDC_TEST_ONE);

    EXPECT_EQ(ReadBytes("report.htm"), kHeader + Line("b") + "<br>" + kFooter);
    EXPECT_EQ(Boxes().title, "b");
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, kOnePrompt);
    EXPECT_EQ(backend.opened.size(), 1u);
    // Test One shows "", "Checking..." and "Searching Page...", with no "Downloading..." or
    // "Done." as Test All has.
    EXPECT_EQ(backend.TextsShown(res::IDC_STATUS),
              (std::vector<std::string>{"", "Checking...", "Searching Page..."}));
}

TEST_F(TestRunTest, TestOneOfAPageThatCannotBeOpenedEndsOnChecking) {
    // ClosedPort() gives a port with nothing listening, so the download fails: the status stays
    // "Checking...", the result text is "404", and the prompt still appears.
    Add(Titled("gone", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"));
    backend.list.SetSelectionMark(0);
    Run(res::IDC_TEST_ONE);
    EXPECT_EQ(backend.controls[res::IDC_STATUS], "Checking...");
    EXPECT_EQ(dlg.m_resultText, "404");
    EXPECT_EQ(backend.boxes.size(), 1u) << "the prompt still comes";
}

TEST_F(TestRunTest, TestOneWithoutAMarkReadsAndWritesNothing) {
    // Removed first so that any read of them, which creates a missing fragment (see the test
    // below), would leave a file behind.
    fs::remove("Header.htm");
    fs::remove("Footer.htm");
    AddRows({"a"});
    backend.list.SetSelectionMark(-1);  // as after start-up: a row, none marked yet
    Run(res::IDC_TEST_ONE);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, "Please Select a Test to Run from the list");
    EXPECT_EQ(backend.boxes[0].caption, "Error");
    EXPECT_EQ(backend.boxes[0].type, platform::MB_OK);
    for (const char* file : {"report.htm", "tester.log", "Header.htm", "Footer.htm"})
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(TestRunTest, TwoRunsLeaveTwoBlocks) {
    AddRows({"a"});
    Run(res::IDC_TEST_ALL);
    Run(res::IDC_TEST_ALL);
    // Each run appends a whole header, lines and footer block; report.htm is not truncated between
    // runs.
    const std::string block = kHeader + Line("a") + "<br>" + kFooter;
    EXPECT_EQ(ReadBytes("report.htm"), block + block);
}

TEST_F(TestRunTest, FragmentsArriveWholeAndMissingOnesAreCreatedEmpty) {
    AddRows({"a"});
    // Mixed line ends: the lone LF after "two" comes back as CR LF while the CR LFs stay, and
    // "four" has no line end, so the log line follows it directly.
    WriteBytes("Header.htm", "one\r\ntwo\n\tthree  \r\n  four");
    fs::remove("Footer.htm");
    Run(res::IDC_TEST_ALL);
    EXPECT_EQ(ReadBytes("report.htm"), "one\r\ntwo\r\n\tthree  \r\n  four" + Line("a") + "<br>");
    // The missing footer is created with 0 bytes and adds nothing to the report.
    EXPECT_TRUE(fs::exists("Footer.htm"));
    EXPECT_EQ(fs::file_size("Footer.htm"), 0u);
    EXPECT_EQ(backend.boxes.size(), 1u) << "only the prompt: a missing fragment is no error";
}

/// A fragment that cannot be read, and what it is instead of a file.
struct BadFragment {
    const char* name;
    const char* file;  ///< "Header.htm" or "Footer.htm"
    bool fifo;         ///< a named pipe (never waited on); otherwise a directory
    int button;
};

void PrintTo(const BadFragment& c, std::ostream* os) {
    *os << c.name;
}

class BadFragmentTest : public TestRunTest, public ::testing::WithParamInterface<BadFragment> {};

TEST_P(BadFragmentTest, IsNamedInItsBoxOnceAndTheReportIsNeverFramedByHalf) {
    const BadFragment& c = GetParam();
    AddRows({"a"});
    fs::remove(c.file);
    if (c.fifo)
        ASSERT_EQ(::mkfifo(c.file, 0644), 0);
    else
        fs::create_directory(c.file);
    // Test One needs a marked row; without one it shows the selection error instead.
    if (c.button == res::IDC_TEST_ONE)
        ClickRow(0);
    Run(c.button);
    // One error box naming the fragment, then the usual prompt: the run itself goes on.
    ASSERT_EQ(backend.boxes.size(), 2u);
    EXPECT_EQ(backend.boxes[0].text,
              std::string("Error loading file\n") + c.file +
                  (c.fifo ? "\n(not a regular file)" : "\n(Is a directory)"));
    EXPECT_EQ(backend.boxes[0].caption, "Error");
    EXPECT_EQ(backend.boxes[1].text, c.button == res::IDC_TEST_ONE ? kOnePrompt : kAllPrompt);
    // Without its header a block has no footer either; a footer that fails leaves its block
    // open, as nothing can be taken back from the report.
    const bool header = std::string(c.file) == "Header.htm";
    EXPECT_EQ(ReadBytes("report.htm"), header ? Line("a") + "<br>" : kHeader + Line("a") + "<br>");
}

INSTANTIATE_TEST_SUITE_P(
    Fragments, BadFragmentTest,
    ::testing::Values(BadFragment{"HeaderFolderTestAll", "Header.htm", false, res::IDC_TEST_ALL},
                      BadFragment{"HeaderPipeTestAll", "Header.htm", true, res::IDC_TEST_ALL},
                      BadFragment{"HeaderPipeTestOne", "Header.htm", true, res::IDC_TEST_ONE},
                      BadFragment{"FooterPipeTestAll", "Footer.htm", true, res::IDC_TEST_ALL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestRunTest, ADownloadThatBreaksOffDoesNotStopTestAll) {
    AddRows({"a", "b"});
    // Added last, so it is the top row and checked first; its failure logs "404" ahead of a and b,
    // and both are still checked.
    Add({"broken", server.Url("/drop"), "Welcome", "", "", "", ""});  // the top row
    Run(res::IDC_TEST_ALL);
    EXPECT_EQ(ReadBytes("report.htm"), kHeader + LogLine(server.Url("/drop"), "404") + "<br>" +
                                           Line("a") + "<br>" + Line("b") + "<br>" + kFooter);
    EXPECT_TRUE(stderrText.starts_with("Read failed: ")) << stderrText;
    EXPECT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes.back().text, kAllPrompt);
}

}  // namespace
