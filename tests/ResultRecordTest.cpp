// Each judged row's record and the result the list is given for it, the scrolling that follows a
// run and an added row, an edit that clears a result, and the counts a run ends with: the dialog
// driven through its message map on the memory backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "run/Reasons.h"
#include "run/Status.h"
#include "tests/support/CheckFixture.h"
#include "tests/support/LoopbackServer.h"
#include "ui/RowResult.h"
#include "ui/WindowLimits.h"
#include "ui/WindowReasons.h"

using namespace sqtest;
using platform::RowResult;
using platform::RowTone;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

/// The memory list, with every result given to a row and every row scrolled to recorded.
class RecordingList : public platform::IListBackend {
public:
    // Holds a reference to the memory list, which must outlive this wrapper.
    explicit RecordingList(platform::MemoryList& list) : m_list(list) {}

    int GetItemCount() const override { return m_list.GetItemCount(); }
    std::string GetItemText(int r, int c) const override { return m_list.GetItemText(r, c); }
    void SetItemText(int r, int c, const std::string& t) override { m_list.SetItemText(r, c, t); }
    void InsertItem(int r, const std::string& t) override { m_list.InsertItem(r, t); }
    void DeleteItem(int r) override { m_list.DeleteItem(r); }
    int GetSelectionMark() const override { return m_list.GetSelectionMark(); }
    void SetSelectionMark(int r) override { m_list.SetSelectionMark(r); }
    void InsertColumn(int c, const std::string& h, int f) override { m_list.InsertColumn(c, h, f); }
    int GetHeaderItemCount() const override { return m_list.GetHeaderItemCount(); }
    void SetExtendedStyle(unsigned m, unsigned s) override { m_list.SetExtendedStyle(m, s); }
    void SetColumnWidth(int c, int w) override { m_list.SetColumnWidth(c, w); }
    int GetColumnWidth(int c) const override { return m_list.GetColumnWidth(c); }
    void SetRedraw(bool r) override { m_list.SetRedraw(r); }
    void Invalidate(bool e) override { m_list.Invalidate(e); }
    // Recorded first, then forwarded, so the memory list still keeps the result; the test compares
    // the two.
    void SetRowResult(int row, const RowResult& result) override {
        results.emplace_back(row, result);
        m_list.SetRowResult(row, result);
    }
    // Recorded and forwarded like results.
    void EnsureVisible(int row) override {
        visible.push_back(row);
        m_list.EnsureVisible(row);
    }

    std::vector<std::pair<int, RowResult>> results;  ///< every SetRowResult, in order
    std::vector<int> visible;                        ///< every EnsureVisible, in order

private:
    platform::MemoryList& m_list;
};

/// The memory backend with the recording list in place of its own, and every run's counts.
class RecordingBackend : public platform::IDialogBackend {
public:
    // Passes every call on to the inner backend, except the list control, which is swapped for the
    // recording list.
    RecordingBackend(platform::MemoryBackend& inner, RecordingList& list)
        : m_inner(inner), m_list(list) {}

    std::string GetDlgItemText(int id) override { return m_inner.GetDlgItemText(id); }
    void SetDlgItemText(int id, const std::string& t) override { m_inner.SetDlgItemText(id, t); }
    platform::IListBackend* GetListControl(int id) override {
        // The recording list is handed out only for an id the inner backend has a list for; other
        // ids stay null.
        return m_inner.GetListControl(id) ? &m_list : nullptr;
    }
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
        // Stores how many results had been given when each box appeared, so a test can check that
        // results show before the question.
        resultsAtBox.push_back(m_list.results.size());
        return m_inner.MessageBox(text, caption, type);
    }
    void ShellOpen(const std::string& t, int s) override { m_inner.ShellOpen(t, s); }
    bool AppendSystemMenuItem(const std::string& t, unsigned c) override {
        return m_inner.AppendSystemMenuItem(t, c);
    }
    void SetIcon(platform::IconHandle i, bool big) override { m_inner.SetIcon(i, big); }
    void EndDialog(int result) override { m_inner.EndDialog(result); }
    void KeepAlive() override { m_inner.KeepAlive(); }
    void RunStarted(int b, int total) override { m_inner.RunStarted(b, total); }
    void RowJudged(int judged, int total) override { m_inner.RowJudged(judged, total); }
    void RunEnded(const std::string& summary) override {
        // Kept in order, one entry per finished or stopped run.
        counts.push_back(summary);
        m_inner.RunEnded(summary);
    }

    std::vector<std::string> counts;        ///< every run's counts as the title shows them
    std::vector<std::size_t> resultsAtBox;  ///< results given when each box appeared

private:
    platform::MemoryBackend& m_inner;
    RecordingList& m_list;
};

constexpr const char* kMissing = "Bad - Test String text Not Found";

class ResultRecordTest : public CheckTest {
protected:
    // Installed in the constructor, before SetUp calls Open, so the dialog goes through the
    // recorder from its first use.
    ResultRecordTest() { dlg.SetBackend(&recorder); }

    void SetUp() override {
        // /shop has a title, both "Welcome" and "shop", and "Fatal" near its end. /gone answers
        // 404 but still contains "Welcome", and /moved redirects to /shop.
        server.Server().Get("/shop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>The shop</title> Welcome to the shop; Fatal end", "text/html");
        });
        server.Server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<h1>Not here</h1> but Welcome", "text/html");
        });
        server.Server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/shop");
        });
        server.Start();
        Open();
        WriteBytes("Header.htm", "");
        WriteBytes("Footer.htm", "");
    }

    /// Adds rows so that the list shows `entries` from the top.
    void AddRows(const std::vector<Entry>& entries) {
        // Added last to first, because each added row goes to the top (see the scrolling to row 0
        // in AnAddedRowIsScrolledTo...), so the list ends in the given order.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            Add(*it);
    }

    // Stderr is captured around the click, so whatever the run writes lands in stderrText.
    void Run(int button) {
        ::testing::internal::CaptureStderr();
        Click(button);
        stderrText = ::testing::internal::GetCapturedStderr();
    }

    HttpServer server;
    // Declared before recorder, which holds a reference to it; member order makes it exist first.
    RecordingList list{backend.list};
    RecordingBackend recorder{backend, list};
};

struct RowCase {
    Entry test;
    run::Outcome outcome;
    std::string resultText;
    long status;  ///< of the final response (0: none)
};

TEST_F(ResultRecordTest, TestAllRecordsEachRowAndGivesTheListItsResult) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    // Covers a pass, a found NEG2, a POS2 missing after a redirect, a refused connection, a
    // passing 404 page, and a 404 page with a found NEG1.
    const std::vector<RowCase> rows{
        {{"ok", server.Url("/shop"), "Welcome", "shop"}, run::Outcome::Ok, "OK", 200},
        {{"neg2", server.Url("/shop"), "", "", "Oops", "Fatal"},
         run::Outcome::NegativeFound,
         "Error String Found:Fatal",
         200},
        {{"pos2", server.Url("/moved"), "Welcome", "Basket"},
         run::Outcome::PositiveMissing,
         kMissing,
         200},
        {{"refused", refused, "Welcome"}, run::Outcome::NotDownloaded, "404", 0},
        {{"gone", server.Url("/gone"), "Welcome"}, run::Outcome::Ok, "OK", 404},
        {{"neg1", server.Url("/gone"), "Welcome", "", "Not here"},
         run::Outcome::NegativeFound,
         "Error String Found:Not here",
         404},
    };
    std::vector<Entry> entries;
    for (const RowCase& r : rows)
        entries.push_back(r.test);
    AddRows(entries);
    // The results and scrolls made while adding rows are dropped, so only the run's are checked.
    list.results.clear();
    list.visible.clear();

    Run(res::IDC_TEST_ALL);

    ASSERT_EQ(list.results.size(), rows.size());
    std::string log;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowCase& expected = rows[i];
        const std::string& name = expected.test.title;
        // One result per row, given in row order.
        EXPECT_EQ(list.results[i].first, static_cast<int>(i)) << name;
        EXPECT_EQ(Rows()[i], expected.test) << name << ": the row judged";
        const RowResult& shown = list.results[i].second;
        // The tone comes from the outcome's status alone, with no limits.
        EXPECT_EQ(shown.tone, ui::ToneOf(run::StatusOf(expected.outcome, {}))) << name;
        EXPECT_EQ(shown.text, expected.resultText) << name;
        // A failing row's reasons explain it; a passing row's give its status and time, which
        // its Time and Status cells show too. A page not downloaded has neither.
        const std::string status = std::to_string(expected.status);
        if (expected.outcome == run::Outcome::Ok)
            EXPECT_THAT(shown.reasons,
                        MatchesRegex("HTTP " + status + ", page received in [0-9]+\\.[0-9]{3} s"))
                << name;
        else if (expected.outcome == run::Outcome::NotDownloaded)
            EXPECT_THAT(shown.reasons, StartsWith("not downloaded: ")) << name;
        else
            EXPECT_THAT(shown.reasons, StartsWith("HTTP " + status + " ")) << name;
        EXPECT_FALSE(shown.reasons.empty()) << name;
        // Time, Status and Since (the row had no result before: its status began now).
        ASSERT_EQ(shown.details.size(), 3u) << name;
        // Without a download there is no time and no status to show, so those two cells are empty.
        if (expected.outcome == run::Outcome::NotDownloaded) {
            EXPECT_EQ(shown.details[0], "") << name;
            EXPECT_EQ(shown.details[1], "") << name;
        } else {
            EXPECT_THAT(shown.details[0], MatchesRegex("[0-9]+\\.[0-9]{3} s")) << name;
            EXPECT_EQ(shown.details[1], status) << name;
        }
        EXPECT_THAT(shown.details[2], MatchesRegex("[0-9] s")) << name;
        // The memory list keeps the same result it was given.
        EXPECT_EQ(backend.list.GetRowResult(static_cast<int>(i)), shown) << name << ": kept";
        log += LogLine(expected.test.url, expected.resultText);
    }
    EXPECT_EQ(ReadBytes("tester.log"), log) << "the files hold what the list shows";
    // Row 2's reasons come from /moved, so they show the URL after the redirect, name only the
    // missing POS2, and carry the title of the page it reached.
    const std::string& moved = list.results[2].second.reasons;
    EXPECT_THAT(moved, HasSubstr(", final URL " + server.Url("/shop") + "\n"))
        << "after the redirect";
    EXPECT_THAT(moved, HasSubstr("\nPOS2 \"Basket\" is not on the page\n"));
    EXPECT_THAT(moved, Not(HasSubstr("POS1 "))) << "POS1 is there";
    EXPECT_THAT(moved, HasSubstr("\npage title: \"The shop\"\n"))
        << "taken while the page was there";
    // "Fatal" is at byte 45: the text around it starts 30 bytes before and runs to the end.
    EXPECT_THAT(list.results[1].second.reasons,
                HasSubstr("NEG2 \"Fatal\" found at byte 45 of 54: "
                          "...\"</title> Welcome to the shop; Fatal end\""));
    // A refused connection reports a real, nonzero libcurl code.
    EXPECT_THAT(list.results[3].second.reasons, HasSubstr(" (libcurl error "));
    EXPECT_THAT(list.results[3].second.reasons, Not(HasSubstr("(libcurl error 0)")));
    EXPECT_EQ(list.visible, (std::vector<int>{0, 1, 2, 3, 4, 5})) << "each row as it is judged";
    // OK counts ok and gone; not OK counts neg2, pos2 and neg1; not downloaded counts refused.
    EXPECT_EQ(recorder.counts, std::vector<std::string>{"Done: 2 OK, 3 not OK, 1 not downloaded"});
    ASSERT_EQ(recorder.resultsAtBox.size(), 1u);
    // One box, shown only after all six results were given.
    EXPECT_EQ(recorder.resultsAtBox[0], rows.size()) << "every result shows before the question";
}

TEST_F(ResultRecordTest, TestOneShowsItsResultBeforeItsQuestionAndCountsItsOneRow) {
    // Row b needs "Basket", which /shop lacks, so selecting row 1 gives a failing result.
    AddRows({Titled("a", server.Url("/shop")),
             {"b", server.Url("/shop"), "Basket"},
             Titled("c", server.Url("/shop"))});
    list.results.clear();
    list.visible.clear();
    ClickRow(1);
    Run(res::IDC_TEST_ONE);

    ASSERT_EQ(list.results.size(), 1u);
    EXPECT_EQ(list.results[0].first, 1);
    EXPECT_EQ(list.results[0].second.tone, RowTone::Bad);
    EXPECT_EQ(list.results[0].second.text, kMissing);
    EXPECT_NE(list.results[0].second.reasons.find("POS1 \"Basket\" is not on the page"),
              std::string::npos)
        << list.results[0].second.reasons;
    ASSERT_EQ(recorder.resultsAtBox.size(), 1u);
    EXPECT_EQ(recorder.resultsAtBox[0], 1u);
    // Test One judges and scrolls to the selected row only; rows 0 and 2 keep no tone.
    EXPECT_EQ(list.visible, std::vector<int>{1});
    EXPECT_EQ(recorder.counts, std::vector<std::string>{"Done: 0 OK, 1 not OK, 0 not downloaded"});
    for (const int row : {0, 2})
        EXPECT_EQ(backend.list.GetRowResult(row).tone, RowTone::None) << "only row 1 is judged";
}

TEST_F(ResultRecordTest, AStoppedRunCountsOnlyTheRowsItJudged) {
    AddRows({{"a", server.Url("/shop"), "Welcome"},
             {"b", server.Url("/shop"), "Basket"},
             {"c", server.Url("/shop"), "Welcome"}});
    list.results.clear();
    // Clicking Test All again while the second row is judged stops the run. Rows a (OK) and b (not
    // OK) are counted, and c is never judged.
    backend.onRowJudged = [this](int judged, int) {
        if (judged == 2)
            Click(res::IDC_TEST_ALL);  // the button reads "Stop" during its run
    };
    Run(res::IDC_TEST_ALL);
    EXPECT_EQ(recorder.counts,
              std::vector<std::string>{"Stopped: 1 OK, 1 not OK, 0 not downloaded"});
    EXPECT_EQ(list.results.size(), 2u);
    EXPECT_EQ(backend.list.GetRowResult(2).tone, RowTone::None) << "the third row is not judged";
}

TEST_F(ResultRecordTest, AnAddedRowIsScrolledToAndAnEditClearsOnlyItsRow) {
    AddRows({Titled("a", server.Url("/shop")), Titled("b", server.Url("/shop"))});
    // Each added row is scrolled to at the top.
    EXPECT_EQ(list.visible, (std::vector<int>{0, 0})) << "each row added at the top";
    list.results.clear();

    ClickRow(1);
    Click(res::IDC_UPDATE);
    // An Update with nothing changed gives no result, so the row keeps its old one.
    EXPECT_TRUE(list.results.empty()) << "an Update that changes nothing keeps the result";

    Type(Titled("b2", server.Url("/shop")));
    Click(res::IDC_UPDATE);
    // A changed title clears row 1's result by giving it an empty RowResult.
    EXPECT_EQ(list.results, (std::vector<std::pair<int, RowResult>>{{1, RowResult{}}}));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a", "b2"}));

    list.results.clear();
    Type({});
    Click(res::IDC_UPDATE);
    // An Update with an empty entry changes nothing.
    EXPECT_TRUE(list.results.empty()) << "an Update with no title changes nothing";
}

TEST_F(ResultRecordTest, AnEditClearsTheResultOfItsRowOnlyAndNothingReachesTheCatalogue) {
    AddRows({{"a", server.Url("/shop"), "Welcome"}, {"b", server.Url("/shop"), "Basket"}});
    Run(res::IDC_TEST_ALL);
    ASSERT_EQ(backend.list.GetRowResult(0).tone, RowTone::Good);
    ASSERT_EQ(backend.list.GetRowResult(1).tone, RowTone::Bad);

    ClickRow(1);
    Type({"b", server.Url("/shop"), "Welcome"});
    Click(res::IDC_UPDATE);
    // Editing row 1 resets only its result; row 0 stays Good.
    EXPECT_EQ(backend.list.GetRowResult(1), RowResult{});
    EXPECT_EQ(backend.list.GetRowResult(0).tone, RowTone::Good);

    Close();
    const std::string saved = ReadBytes("sq.dat");
    // After Close, the saved catalogue holds none of the result texts: results are not saved with
    // the rows.
    for (const char* result : {"OK", "Bad - Test", "Error String"})
        EXPECT_EQ(saved.find(result), std::string::npos) << result;
}

/// XDG_CONFIG_HOME pointed at a folder of the test's own for as long as it lives.
class ConfigHomeAs {
public:
    // Remembers any previous value so the destructor can restore it, or unset the variable if
    // there was none. Copying is deleted so the restore happens once.
    explicit ConfigHomeAs(const std::filesystem::path& folder) {
        if (const char* was = std::getenv("XDG_CONFIG_HOME"))
            m_previous = was;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~ConfigHomeAs() {
        if (m_previous)
            ::setenv("XDG_CONFIG_HOME", m_previous->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    ConfigHomeAs(const ConfigHomeAs&) = delete;
    ConfigHomeAs& operator=(const ConfigHomeAs&) = delete;

private:
    std::optional<std::string> m_previous;
};

TEST_F(ResultRecordTest, ARowOverALimitOfTheSettingShowsAsNotOkWithTheCommandsReasons) {
    const std::filesystem::path config = std::filesystem::absolute("config");
    std::filesystem::create_directories(config / "sitequill");
    // With fail-on-http-error on, a page that passes its texts but answers 404 counts as over a
    // limit. The 30-second max-time is one the local server stays within.
    WriteBytes(config / "sitequill" / "limits", "fail-on-http-error=yes\nmax-time=30\n");
    // A local const, so the setting stays in place until the test ends, covering the whole run.
    const ConfigHomeAs home(config);
    AddRows({{"gone", server.Url("/gone"), "Welcome"}, {"shop", server.Url("/shop"), "Welcome"}});
    list.results.clear();

    Run(res::IDC_TEST_ALL);

    ASSERT_EQ(list.results.size(), 2u);
    const RowResult& over = list.results[0].second;
    EXPECT_EQ(over.tone, RowTone::Bad) << "a page that passed but answered 404";
    // The result text and log keep "OK"; only the tone, a CRITICAL reason line and the run's
    // counts show the limit.
    EXPECT_EQ(over.text, "OK");
    EXPECT_THAT(over.reasons, MatchesRegex("HTTP 404, page received in [0-9]+\\.[0-9]{3} s\n"
                                           "CRITICAL: the page answered HTTP 404 "
                                           "\\(fail-on-http-error\\)"));
    const RowResult& ok = list.results[1].second;
    EXPECT_EQ(ok.tone, RowTone::Good) << "within every limit";
    EXPECT_THAT(ok.reasons, MatchesRegex("HTTP 200, page received in [0-9]+\\.[0-9]{3} s"));
    EXPECT_EQ(recorder.counts,
              std::vector<std::string>{"Done: 1 OK, 1 over a limit, 0 not OK, 0 not downloaded"});
    EXPECT_EQ(ReadBytes("tester.log"),
              LogLine(server.Url("/gone"), "OK") + LogLine(server.Url("/shop"), "OK"))
        << "the files say what they always said";
}

TEST(WindowLimitsTest, EachLineOfTheSettingSetsItsLimitAndOthersAreLeftOut) {
    const ScratchDir dir;
    struct Case {
        const char* lines;
        int certWarnDays;
        double timeWarnSeconds;
        bool failOnHttpError;
    };
    // -1 marks a limit left out. Keys must be lowercase and start their line, values must be in
    // range, and fail-on-http-error is on only for "yes". CRLF line ends are accepted, the later
    // of two lines wins, and certificate-days=0 is kept while max-time=0 is not.
    const std::vector<Case> cases = {
        {"", -1, -1, false},
        {"certificate-days=14\nmax-time=2.5\nfail-on-http-error=yes\n", 14, 2.5, true},
        {"certificate-days=0\r\nmax-time=1\r\n", 0, 1, false},
        {"fail-on-http-error=yes\nfail-on-http-error=no\n", -1, -1, false},
        // Out of range or not numbers: left out, as a missing line is.
        {"certificate-days=-1\nmax-time=0\n", -1, -1, false},
        {"certificate-days=7d\nmax-time=fast\nfail-on-http-error=1\n", -1, -1, false},
        {"certificate-days=\nmax-time=nan\nmax-time=inf\n", -1, -1, false},
        {" certificate-days=3\nCERTIFICATE-DAYS=3\n# max-time=2\n", -1, -1, false},
    };
    std::filesystem::create_directories("home/sitequill");
    for (const Case& c : cases) {
        WriteBytes("home/sitequill/limits", c.lines);
        const run::Limits limits = ui::ReadLimitSettings("home");
        EXPECT_EQ(limits.certWarnDays, c.certWarnDays) << c.lines;
        // The critical limits stay -1 in every case: none of these lines sets them.
        EXPECT_EQ(limits.certCritDays, -1) << c.lines;
        EXPECT_EQ(limits.timeWarnSeconds, c.timeWarnSeconds) << c.lines;
        EXPECT_EQ(limits.timeCritSeconds, -1) << c.lines;
        EXPECT_EQ(limits.failOnHttpError, c.failOnHttpError) << c.lines;
    }
    // With the file removed, no limits are read.
    std::filesystem::remove("home/sitequill/limits");
    EXPECT_FALSE(ui::ReadLimitSettings("home").failOnHttpError) << "no file: no limits";
}

}  // namespace
