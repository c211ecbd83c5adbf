// The run library on its own: a run over rows told through its events, against a loopback server;
// the bytes it appends to the log and the report, stopping, problems by their ids, and that it
// keeps nothing of a row once the row's event has returned.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "res/Notices.h"
#include "run/Diagnostics.h"
#include "run/RowRun.h"
#include "tests/support/CheckFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchDir.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator holds (its header is not always
// installed beside the compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace sqtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader = "<html><body>\r\n";
constexpr const char* kFooter = "</body></html>\r\n";

/// The bytes the program's heap holds now, whichever allocator serves it.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

/// Rows held by the test; every read of them is noted in the trace.
class Rows final : public run::IRowSource {
public:
    Rows(std::vector<TestEntry> rows, std::vector<std::string>& trace)
        : m_rows(std::move(rows)), m_trace(trace) {}
    std::size_t Count() const override { return m_rows.size(); }
    std::string Url(std::size_t i) const override { return m_rows[i].url; }
    TestEntry Entry(std::size_t i) const override {
        m_trace.push_back("Entry " + std::to_string(i));
        return m_rows[i];
    }

private:
    std::vector<TestEntry> m_rows;
    std::vector<std::string>& m_trace;
};

/// Notes every event but the keep-alives; a test may act on a row judged and decides stops.
class Events final : public run::IRunEvents {
public:
    void Started(std::size_t total) override {
        trace.push_back("Started " + std::to_string(total));
    }
    void Downloading() override { trace.push_back("Downloading"); }
    void RowStarting(std::size_t i) override {
        trace.push_back("RowStarting " + std::to_string(i));
    }
    void PageOpened() override { trace.push_back("PageOpened"); }
    void Searching() override { trace.push_back("Searching"); }
    void RowJudged(run::JudgedRow& row) override {
        trace.push_back("RowJudged " + std::to_string(row.row) + " " + row.resultText);
        if (onJudged)
            onJudged(row);
    }
    void Ended(const run::Counts& c, bool stopped) override {
        trace.push_back("Ended " + std::to_string(c.ok) + "/" + std::to_string(c.notOk) + "/" +
                        std::to_string(c.notDownloaded) + (stopped ? " stopped" : ""));
    }
    void Problem(const run::RunProblem& problem) override {
        trace.push_back("Problem " + std::to_string(static_cast<int>(problem.what)));
    }
    void KeepAlive() override {
        ++keepAlives;
        if (onKeepAlive)
            onKeepAlive();
    }
    bool StopRequested() override { return stop; }

    std::vector<std::string> trace;
    std::function<void(run::JudgedRow&)> onJudged;
    std::function<void()> onKeepAlive;
    bool stop = false;
    int keepAlives = 0;
};

class RowRunTest : public ::testing::Test {
protected:
    RowRunTest() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        platform::SetClockForTesting(&FixedTime);
        engine::CurrentInternetLimits().connectTimeoutMs = 2'000;
        server.Server().Get(
            R"(/page/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
                res.set_content("Welcome to " + std::string(req.matches[1]), "text/html");
            });
        server.Server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            res.set_content("late", "text/html");
        });
        server.Start();
        WriteBytes("Header.htm", kHeader);
        WriteBytes("Footer.htm", kFooter);
    }
    ~RowRunTest() override {
        platform::SetClockForTesting(nullptr);
        engine::CurrentInternetLimits() = engine::InternetLimits{};
    }

    TestEntry Row(const std::string& title, const std::string& url, const std::string& pos1) {
        TestEntry e;
        e.title = title;
        e.url = url;
        e.pos1 = pos1;
        return e;
    }
    std::string Page(const std::string& name) { return server.Url("/page/" + name); }
    /// A URL that no server answers: the same one for the whole test.
    const std::string& Closed() {
        if (m_closed.empty())
            m_closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
        return m_closed;
    }
    static std::string Line(const std::string& url, const std::string& result) {
        return std::string("\r\n") + kFixedStamp + " " + url + " " + result;
    }

    /// Runs `rows`, capturing stderr; the trace holds the rows' reads and the events in order.
    run::Counts Run(std::vector<TestEntry> rows) {
        const Rows source(std::move(rows), events.trace);
        ::testing::internal::CaptureStderr();
        const run::Counts counts = run::RowRun(source, events, page).Run();
        err = ::testing::internal::GetCapturedStderr();
        return counts;
    }

    ScratchDir dir;
    HttpServer server;
    Events events;
    std::string page;
    std::string err;

private:
    std::string m_closed;
};

TEST_F(RowRunTest, EventsComeInOrderAndTheFilesGetTheWindowsBytes) {
    const run::Counts counts = Run(
        {Row("a", Page("a"), "Welcome"), Row("b", Closed(), "x"), Row("c", Page("c"), "missing")});

    EXPECT_EQ(events.trace,
              (std::vector<std::string>{
                  "Started 3", "Downloading", "RowStarting 0", "Entry 0", "PageOpened", "Searching",
                  "RowJudged 0 OK", "RowStarting 1", "Entry 1", "RowJudged 1 404", "RowStarting 2",
                  "Entry 2", "PageOpened", "Searching",
                  "RowJudged 2 Bad - Test String text Not Found", "Ended 1/1/1"}));
    EXPECT_EQ(counts, (run::Counts{1, 1, 1}));
    EXPECT_EQ(ReadBytes("tester.log"), Line(Page("a"), "OK") + Line(Closed(), "404") +
                                           Line(Page("c"), "Bad - Test String text Not Found"));
    EXPECT_EQ(ReadBytes("report.htm"),
              kHeader + Line(Page("a"), "OK") + "<br>" + Line(Closed(), "404") + "<br>" +
                  Line(Page("c"), "Bad - Test String text Not Found") + "<br>" + kFooter);
    EXPECT_EQ(err, "OpenUrl failed: 7\n");
    EXPECT_EQ(page, "Welcome to c") << "the caller's buffer holds the last page";
}

/// An output that notes what it is told in the events' trace, with the page it was given.
class TracedOutput final : public run::IResultSink {
public:
    TracedOutput(const char* name, std::vector<std::string>& trace)
        : m_name(name), m_trace(trace) {}
    void Begin(std::size_t total) override {
        m_trace.push_back(m_name + " Begin " + std::to_string(total));
    }
    void Judged(const run::JudgedRow& row, std::string_view page) override {
        m_trace.push_back(m_name + " " + std::to_string(row.row) + " " + row.resultText + " [" +
                          std::string(page) + "]");
    }
    void End(const run::Counts& c, bool stopped) override {
        m_trace.push_back(m_name + " End " + std::to_string(c.Total()) +
                          (stopped ? " stopped" : ""));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_trace;
};

TEST_F(RowRunTest, EachOutputIsToldInItsOrderWithThePageJudged) {
    const Rows source({Row("a", Page("a"), "Welcome"), Row("b", Closed(), "x")}, events.trace);
    TracedOutput first("first", events.trace);
    TracedOutput second("second", events.trace);
    const std::array<run::IResultSink*, 2> outputs{&first, &second};
    ::testing::internal::CaptureStderr();
    run::RowRun(source, events, page, outputs).Run();
    err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(events.trace,
              (std::vector<std::string>{
                  "Started 2", "first Begin 2", "second Begin 2", "Downloading", "RowStarting 0",
                  "Entry 0", "PageOpened", "Searching", "first 0 OK [Welcome to a]",
                  "second 0 OK [Welcome to a]", "RowJudged 0 OK", "RowStarting 1", "Entry 1",
                  "first 1 404 []", "second 1 404 []", "RowJudged 1 404", "first End 2",
                  "second End 2", "Ended 1/0/1"}));
    EXPECT_FALSE(fs::exists("tester.log")) << "the log and the report are an output like any other";
    EXPECT_FALSE(fs::exists("report.htm"));
}

/// An output that adds to each row what it knows of its test (as the history does), and one that
/// notes what it finds there.
class Recalling final : public run::IResultSink {
public:
    void Annotate(run::JudgedRow& row, std::string_view /*page*/) override {
        row.past = run::Past{};
        row.past->runs = row.row + 5;
    }
    void Judged(const run::JudgedRow& /*row*/, std::string_view /*page*/) override {}
};
class Reading final : public run::IResultSink {
public:
    explicit Reading(std::vector<std::string>& trace) : m_trace(trace) {}
    void Judged(const run::JudgedRow& row, std::string_view /*page*/) override {
        m_trace.push_back(row.past ? "runs " + std::to_string(row.past->runs) : "no past");
    }

private:
    std::vector<std::string>& m_trace;
};

TEST_F(RowRunTest, WhatAnOutputAddsToARowEveryOutputReadsWhereverItStands) {
    const Rows source({Row("a", Page("a"), "Welcome"), Row("b", Closed(), "x")}, events.trace);
    std::vector<std::string> read;
    Reading before(read);
    Recalling recalling;
    Reading after(read);
    const std::array<run::IResultSink*, 3> outputs{&before, &recalling, &after};
    ::testing::internal::CaptureStderr();
    run::RowRun(source, events, page, outputs).Run();
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read, (std::vector<std::string>{"runs 5", "runs 5", "runs 6", "runs 6"}));
}

TEST_F(RowRunTest, NoRowsStillFrameTheReport) {
    EXPECT_EQ(Run({}), run::Counts{});
    EXPECT_EQ(events.trace, (std::vector<std::string>{"Started 0", "Downloading", "Ended 0/0/0"}));
    EXPECT_EQ(ReadBytes("report.htm"), std::string(kHeader) + kFooter);
    EXPECT_FALSE(fs::exists("tester.log"));
}

TEST_F(RowRunTest, AStopEndsTheRunWithTheFooterAndNoFurtherRows) {
    // Asked between rows: the row judged stays judged, the next one is never started.
    events.onJudged = [this](run::JudgedRow&) { events.stop = true; };
    Run({Row("a", Page("a"), "Welcome"), Row("b", Page("b"), "Welcome")});
    EXPECT_EQ(events.trace.back(), "Ended 1/0/0 stopped");
    EXPECT_EQ(std::count(events.trace.begin(), events.trace.end(), "RowStarting 1"), 0);
    EXPECT_EQ(ReadBytes("report.htm"), kHeader + Line(Page("a"), "OK") + "<br>" + kFooter);
}

TEST_F(RowRunTest, AStopWhileAPageIsAwaitedDropsThatRowWithoutAResult) {
    events.onKeepAlive = [this] { events.stop = true; };
    Run({Row("slow", server.Url("/slow"), "late"), Row("a", Page("a"), "Welcome")});
    EXPECT_EQ(events.trace, (std::vector<std::string>{"Started 2", "Downloading", "RowStarting 0",
                                                      "Entry 0", "Ended 0/0/0 stopped"}));
    EXPECT_GT(events.keepAlives, 0);
    EXPECT_EQ(ReadBytes("report.htm"), std::string(kHeader) + kFooter);
    EXPECT_FALSE(fs::exists("tester.log"));
}

TEST_F(RowRunTest, FilesThatCannotBeUsedAreProblemsByIdAndTheRunGoesOn) {
    struct Case {
        const char* name;
        const char* directory;  ///< made a folder, so it can be neither read nor appended to
        std::vector<std::string> problems;
    };
    const std::vector<Case> cases = {
        {"log", "tester.log", {"Problem 1", "Problem 1"}},
        {"report", "report.htm", {"Problem 1", "Problem 1", "Problem 1", "Problem 1"}},
        {"header", "Header.htm", {"Problem 2"}},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        WriteBytes("Header.htm", kHeader);
        WriteBytes("Footer.htm", kFooter);
        fs::remove(c.directory);
        fs::create_directory(c.directory);
        events = Events{};
        const run::Counts counts =
            Run({Row("a", Page("a"), "Welcome"), Row("b", Page("b"), "nowhere")});
        std::vector<std::string> problems;
        for (const std::string& event : events.trace)
            if (event.starts_with("Problem"))
                problems.push_back(event);
        EXPECT_EQ(problems, c.problems) << c.name;
        EXPECT_EQ(counts, (run::Counts{1, 1, 0})) << c.name;
        if (std::string(c.directory) != "tester.log") {
            EXPECT_EQ(ReadBytes("tester.log"),
                      Line(Page("a"), "OK") + Line(Page("b"), "Bad - Test String text Not Found"))
                << c.name;
        }
    }
}

TEST_F(RowRunTest, ReadsEachRowInItsTurnAndKeepsNothingOfARowOnceItsEventReturns) {
    // Many rows, each with a text of some size: records kept by the run, or a finished row's
    // download kept until the run ends, would show as a heap that grows with the rows judged.
    constexpr std::size_t kRows = 2000;
    constexpr std::size_t kBig = 4 * 1024;
    constexpr std::size_t kGrowthPerRow = 256;  // the test's own trace takes about 70 bytes
    std::vector<TestEntry> rows;
    for (std::size_t i = 0; i < kRows; ++i) {
        rows.push_back(Row("t" + std::to_string(i), Closed(), "x"));
        rows.back().neg2.assign(kBig, 'n');
    }
    events.trace.reserve(4 * kRows);
    std::size_t early = 0;
    std::size_t late = 0;
    events.onJudged = [&](run::JudgedRow& row) {
        run::JudgedRow taken = std::move(row);  // the caller takes the record and drops it
        if (taken.row == 100)
            early = HeapInUse();
        if (taken.row == static_cast<int>(kRows) - 1)
            late = HeapInUse();
    };
    run::SetDiagnosticLines(false);
    Run(rows);
    run::SetDiagnosticLines(true);

    ASSERT_GT(early, 0u);
    EXPECT_LT(late, early + kRows * kGrowthPerRow)
        << "the heap grew by " << (late - early) / (kRows - 101) << " bytes per row judged";
    // A row is read when its turn comes, after RowStarting, once.
    for (std::size_t i = 0; i < kRows; ++i) {
        const auto starting =
            std::find(events.trace.begin(), events.trace.end(), "RowStarting " + std::to_string(i));
        ASSERT_NE(starting, events.trace.end());
        EXPECT_EQ(*(starting + 1), "Entry " + std::to_string(i));
    }
    EXPECT_EQ(std::count_if(events.trace.begin(), events.trace.end(),
                            [](const std::string& e) { return e.starts_with("Entry "); }),
              static_cast<long>(kRows));
}

}  // namespace
