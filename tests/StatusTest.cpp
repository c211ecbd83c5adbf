// The status of a judged test: each outcome against each limit at its boundary, decided from a
// row's download facts as a run decides it; the sets and words read from it by the window.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/ListCtrl.h"
#include "res/WindowTexts.h"
#include "run/Counts.h"
#include "run/RowCheck.h"
#include "run/Status.h"
#include "ui/RowResult.h"

using run::Level;
using run::Outcome;
using run::Status;

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::time_t kNow = 1'800'000'000;

/// The facts of a download that matter to the limits.
struct Facts {
    long status = 200;
    double seconds = 0.1;
    std::int64_t certLeft = 0;  ///< seconds from now to the chain's end; 0: no certificate
};

engine::DownloadInfo InfoOf(const Facts& f) {
    engine::DownloadInfo info;
    info.opened = true;
    info.status = f.status;
    info.seconds = f.seconds;
    info.chainNotAfter = info.certNotAfter = f.certLeft != 0 ? kNow + f.certLeft : 0;
    return info;
}

run::Limits AllLimits(bool failOnHttpError) {
    run::Limits limits;
    limits.certWarnDays = 14;
    limits.certCritDays = 7;
    limits.timeWarnSeconds = 1;
    limits.timeCritSeconds = 2.5;
    limits.failOnHttpError = failOnHttpError;
    return limits;
}

struct LimitCase {
    const char* name;
    Facts facts;
    bool failOnHttpError;
    bool over;    ///< a page that passed is over a limit
    Level level;  ///< how bad that is
};

const LimitCase kLimitCases[] = {
    {"within every limit", {}, true, false, Level::Ok},
    // A certificate is over a limit of N days when less than N days are left.
    {"certificate ends in exactly 14 days", {200, 0.1, 14 * kDay}, false, false, Level::Ok},
    {"certificate ends a second within 14 days",
     {200, 0.1, 14 * kDay - 1},
     false,
     true,
     Level::Warning},
    {"certificate ends in exactly 7 days", {200, 0.1, 7 * kDay}, false, true, Level::Warning},
    {"certificate ends a second within 7 days",
     {200, 0.1, 7 * kDay - 1},
     false,
     true,
     Level::Critical},
    {"certificate ended a second ago", {200, 0.1, -1}, false, true, Level::Critical},
    // A page is over a time limit when it took longer than it.
    {"took exactly the warning limit", {200, 1.0, 0}, false, false, Level::Ok},
    {"took past the warning limit", {200, 1.001, 0}, false, true, Level::Warning},
    {"took exactly the critical limit", {200, 2.5, 0}, false, true, Level::Warning},
    {"took past the critical limit", {200, 2.501, 0}, false, true, Level::Critical},
    // An error status is over a limit only when the caller fails it.
    {"301 with fail-on-http-error", {301, 0.1, 0}, true, false, Level::Ok},
    {"399 with fail-on-http-error", {399, 0.1, 0}, true, false, Level::Ok},
    {"404 without fail-on-http-error", {404, 0.1, 0}, false, false, Level::Ok},
    {"400 with fail-on-http-error", {400, 0.1, 0}, true, true, Level::Critical},
    {"404 with fail-on-http-error", {404, 0.1, 0}, true, true, Level::Critical},
    {"503 without fail-on-http-error", {503, 0.1, 0}, false, false, Level::Ok},
    {"503 with fail-on-http-error", {503, 0.1, 0}, true, true, Level::Critical},
    {"slow, with a certificate ending and an error status",
     {500, 9, -kDay},
     true,
     true,
     Level::Critical},
};

TEST(StatusTest, EachOutcomeAgainstEachLimitAtItsBoundary) {
    for (const LimitCase& c : kLimitCases) {
        const run::Standing standing =
            run::Assess(InfoOf(c.facts), AllLimits(c.failOnHttpError), kNow);
        for (const Outcome outcome : {Outcome::Ok, Outcome::NegativeFound, Outcome::PositiveMissing,
                                      Outcome::NotDownloaded}) {
            SCOPED_TRACE(std::string(c.name) + ", outcome " + run::CodeOf(outcome));
            // The page's own result comes first: a limit only makes a passing page over one.
            Status expected = Status::Ok;
            Level level = Level::Ok;
            if (outcome == Outcome::NotDownloaded) {
                expected = Status::NotDownloaded;
                level = Level::Critical;
            } else if (outcome != Outcome::Ok) {
                expected = Status::NotOk;
                level = Level::Critical;
            } else if (c.over) {
                expected = Status::OverLimit;
                level = c.level;
            }
            const Status status = run::StatusOf(outcome, standing);
            EXPECT_EQ(run::WordsOf(status).name, std::string(run::WordsOf(expected).name));
            EXPECT_EQ(run::LevelOf(status, standing), level);
            EXPECT_EQ(run::NeedsAttention(status), expected != Status::Ok);
        }
        // Without limits nothing is ever over one.
        EXPECT_FALSE(run::Assess(InfoOf(c.facts), run::Limits{}, kNow).Over()) << c.name;
    }
}

/// A run's events that do nothing: JudgeRow tells only Searching.
struct QuietEvents : run::IRunEvents {};

TEST(StatusTest, AJudgedRowCarriesTheStatusItsRunDecided) {
    const TestEntry test{"Shop", "http://127.0.0.1/", "Welcome", "", "Fatal", "", ""};
    QuietEvents events;
    const engine::DownloadInfo slow = InfoOf({404, 3, 0});
    run::Limits limits;
    limits.timeWarnSeconds = 1;
    struct Case {
        const char* page;
        bool downloaded;
        const run::Limits* limits;
        Status status;
    } const cases[] = {
        {"Welcome", true, nullptr, Status::Ok},
        {"Welcome", true, &limits, Status::OverLimit},
        {"Welcome, Fatal", true, &limits, Status::NotOk},
        {"", false, &limits, Status::NotDownloaded},
    };
    run::Counts counts;
    for (const Case& c : cases) {
        const run::JudgedRow row =
            c.limits ? run::JudgeRow(0, test, c.downloaded, c.page, slow, events, *c.limits)
                     : run::JudgeRow(0, test, c.downloaded, c.page, slow, events);
        EXPECT_EQ(row.status, c.status) << c.page;
        EXPECT_EQ(row.standing.time, c.limits ? Level::Warning : Level::Ok) << c.page;
        // The log's result stays the page's own.
        EXPECT_EQ(
            row.resultText,
            c.downloaded ? (c.status == Status::NotOk ? "Error String Found:Fatal" : "OK") : "404");
        counts.Add(row.status);
    }
    EXPECT_EQ(counts, (run::Counts{1, 1, 1, 1}));
    EXPECT_EQ(counts.NeedingAttention(), 3);
}

TEST(StatusTest, TheWindowsToneAndWordsAgreeWithTheStatus) {
    for (const run::StatusWords& words : run::kStatusWords) {
        SCOPED_TRACE(words.name);
        // The list's "not OK" view, F8 and Test Failed take the rows the status says need it.
        EXPECT_EQ(platform::NeedsAttention(ui::ToneOf(words.status)),
                  run::NeedsAttention(words.status));
        EXPECT_NE(ui::ToneOf(words.status), platform::RowTone::None);
    }
    EXPECT_FALSE(platform::NeedsAttention(platform::RowTone::None));
    // The window's title counts in the table's words.
    const auto count = [](int n, Status status) {
        return std::to_string(n) + " " + run::WordsOf(status).printed;
    };
    EXPECT_EQ(res::RunSummary(42, 18, 3, true), "Done: " + count(42, Status::Ok) + ", " +
                                                    count(18, Status::NotOk) + ", " +
                                                    count(3, Status::NotDownloaded));
}

}  // namespace
