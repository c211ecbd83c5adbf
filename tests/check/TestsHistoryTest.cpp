// sitequill-tests history: each test's recent results, since when, its share of OK results and
// whether it flaps, as text and as JSON; the arguments it refuses; and --merge, which adds a
// shard's runs once however often it is given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "history/HistoryStore.h"
#include "platform/LocalTime.h"
#include "tests/support/ScratchDir.h"

using namespace sqtest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = SITEQUILL_TESTS_PROGRAM;
// Lengths in seconds, used to place each recorded result that far before `now`.
constexpr double kHour = 3600;
constexpr double kDay = 86400;

using history::Status;

// One earlier result of a test: its title, its status, and how many seconds before `now` it was
// judged.
struct Past {
    const char* title;
    Status status;
    double ago;  ///< seconds before now
};

// Each result in a run of its own, from the oldest.
void Record(const std::string& path, const std::vector<Past>& results, double now,
            const std::string& shard = "") {
    history::Problem problem;
    auto store = history::Store::Open(path, problem);
    ASSERT_TRUE(store) << problem.text;
    for (const Past& p : results) {
        const double when = now - p.ago;
        // Each result gets a run of its own that begins at its time and carries `shard` in the
        // run's details. The run ends one second later, so the list must go from oldest to newest
        // for the history to read in order.
        const auto run = store->BeginRun({"command", "host", shard, when}, problem);
        ASSERT_GT(run, 0) << problem.text;
        history::Result r;
        r.title = p.title;
        r.url = "http://127.0.0.1/" + std::string(p.title);
        r.status = p.status;
        // Ok maps to "ok" and NotDownloaded to "not_downloaded"; every other status, here NotOk,
        // maps to "positive_missing", which the JSON test expects.
        r.outcome = p.status == Status::Ok              ? "ok"
                    : p.status == Status::NotDownloaded ? "not_downloaded"
                                                        : "positive_missing";
        r.resultText = p.status == Status::Ok ? "OK" : "Bad";
        // A page that was not downloaded has no HTTP status, so it is recorded as 0; every other
        // result gets 200.
        r.httpStatus = p.status == Status::NotDownloaded ? 0 : 200;
        r.seconds = 0.25;
        r.judged = when;
        ASSERT_TRUE(store->Record(run, r, problem)) << problem.text;
        ASSERT_TRUE(store->EndRun(run, when + 1, {1, 0, 0, 0, 0}, problem)) << problem.text;
    }
}

// Drops the fraction of a second and formats the time as local time, the same way the program
// prints "since" and "last OK" times.
std::string When(double t) {
    return platform::FormatLocalTime(static_cast<std::time_t>(std::floor(t)));
}

class TestsHistoryTest : public ::testing::Test {
protected:
    // Eleven runs in d/, listed from oldest. Shop goes OK, OK, OK, then FAIL at 1 h and 0.5 h ago,
    // and one of its results is 40 days old. Flappy switches between OK and FAIL five times. Gone
    // was only ever not downloaded. `now` and `dir` are members, so they are set before this body
    // uses them.
    TestsHistoryTest() {
        fs::create_directories("d");
        Record("d/sitequill-history.sqlite",
               {{"Shop", Status::Ok, 40 * kDay},
                {"Shop", Status::Ok, 3 * kDay},
                {"Gone", Status::NotDownloaded, 3 * kHour},
                {"Shop", Status::Ok, 2 * kHour},
                {"Shop", Status::NotOk, 1 * kHour},
                {"Shop", Status::NotOk, 0.5 * kHour},
                {"Flappy", Status::Ok, 0.4 * kHour},
                {"Flappy", Status::NotOk, 0.3 * kHour},
                {"Flappy", Status::Ok, 0.2 * kHour},
                {"Flappy", Status::NotOk, 0.1 * kHour},
                {"Flappy", Status::Ok, 0.05 * kHour}},
               now);
    }

    // Puts "-C d" before the arguments, so every command reads the fixture's history in d/.
    static ProcessResult Tests(std::vector<std::string> args) {
        args.insert(args.begin(), {kProgram, "-C", "d"});
        return RunProcess(args);
    }

    ScratchDir dir;
    const double now = static_cast<double>(std::time(nullptr));
};

// Shop's OK share: in the last 24 h it has 1 OK of 3 runs (2 h, 1 h and 0.5 h ago), or 33.3%. In
// the last 7 d and 30 d it has 2 OK of 4, or 50.0%, because the run from 40 days ago falls outside
// both windows. Flappy has 3 OK of 5 in every window and changed result 4 times.
TEST_F(TestsHistoryTest, ShowsEachTestsRecentResultsSinceWhenAndItsShareOfOk) {
    const std::string shop =
        "Shop  http://127.0.0.1/Shop\n"
        "  OK FAIL FAIL  (last 3 runs, oldest first)\n"
        "  failing since " +
        When(now - kHour) + " (2 runs); OK before; last OK " + When(now - 2 * kHour) +
        "\n"
        "  OK share: 24 h 33.3%, 7 d 50.0%, 30 d 50.0%\n";
    const std::string flappy =
        "Flappy  http://127.0.0.1/Flappy\n"
        "  OK FAIL OK FAIL OK  (last 5 runs, oldest first)\n"
        "  OK since " +
        When(now - 0.05 * kHour) +
        " (1 run)\n"
        "  OK share: 24 h 60.0%, 7 d 60.0%, 30 d 60.0%\n"
        "  flaky: its result changed 4 times in its last 10 runs\n";
    const std::string gone =
        "Gone  http://127.0.0.1/Gone\n"
        "  DOWN  (last 1 run, oldest first)\n"
        "  not downloaded since " +
        When(now - 3 * kHour) +
        " (1 run)\n"
        "  OK share: 24 h 0.0%, 7 d 0.0%, 30 d 0.0%\n";
    // The second case names Shop before Gone yet expects Gone first, so tests are printed in title
    // order, not in the order given. "--runs=3" works the same as "--runs 3".
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"history", "Shop", "--runs", "3"}, shop},
        {{"history", "--runs=3", "Shop", "Gone"}, gone + shop},
        // Every test, by title, with its last 10 results.
        {{"history"},
         flappy + gone + shop.substr(0, shop.find("  OK FAIL")) +
             "  OK OK OK FAIL FAIL  (last 5 runs, oldest first)\n" +
             shop.substr(shop.find("  failing"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult r = Tests(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(TestsHistoryTest, JsonGivesOneObjectATest) {
    // `since` is the first of Shop's two failing runs, and "runs":2 is the length of that streak.
    // With --runs 2, `recent` holds the results from 1 h and 0.5 h ago. Their `judged` values
    // equal their run times because Record sets `judged` to `when`.
    const ProcessResult r = Tests({"history", "--json", "--runs", "2", "Shop"});
    ASSERT_EQ(r.status, 0) << r.err;
    char since[32];
    std::snprintf(since, sizeof since, "%.6f", now - kHour);
    char lastOk[32];
    std::snprintf(lastOk, sizeof lastOk, "%.6f", now - 2 * kHour);
    char latest[32];
    std::snprintf(latest, sizeof latest, "%.6f", now - 0.5 * kHour);
    EXPECT_EQ(r.out, std::string("{\"title\":\"Shop\",\"url\":\"http://127.0.0.1/Shop\","
                                 "\"status\":\"not_ok\",\"since\":") +
                         since + ",\"runs\":2,\"previous\":\"ok\",\"last_ok\":" + lastOk +
                         ",\"ok_share\":{\"24h\":0.333333,\"7d\":0.500000,\"30d\":0.500000},"
                         "\"flaky\":false,\"recent\":[{\"judged\":" +
                         since +
                         ",\"status\":\"not_ok\",\"outcome\":\"positive_missing\","
                         "\"result_text\":\"Bad\",\"http_status\":200,\"seconds\":0.250000},"
                         "{\"judged\":" +
                         latest +
                         ",\"status\":\"not_ok\",\"outcome\":\"positive_missing\","
                         "\"result_text\":\"Bad\",\"http_status\":200,\"seconds\":0.250000}]}\n");
}

// Every refusal exits with status 2, puts its reason on stderr and prints nothing on stdout.
// --runs only takes values from 1 to 1000, and --json cannot be used together with --merge.
TEST_F(TestsHistoryTest, RefusesWhatItCannotShow) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"history", "Nope"}, "no test titled \"Nope\" in the history"},
        {{"history", "--runs", "0"}, "option '--runs' needs a number of runs from 1 to 1000"},
        {{"history", "--runs", "-3"}, "option '--runs' needs a number of runs from 1 to 1000"},
        {{"history", "--runs", "1001"}, "option '--runs' needs a number of runs from 1 to 1000"},
        {{"history", "--merge"}, "'history --merge' needs one history or more"},
        {{"history", "--merge", "--json", "x.sqlite"}, "'history --merge' needs one history"},
        {{"history", "--pos", "x"}, "'history' takes titles, --runs and --json"},
        {{"list", "--json"}, "--runs, --json and --merge are for 'history'"},
        {{"history", "--merge", "missing.sqlite"}, "missing.sqlite cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult r = Tests(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_EQ(r.out, "");
    }
    // A folder without a history.
    fs::create_directories("empty");
    // This command runs without the fixture's "-C d", in a folder that holds no history.
    const ProcessResult r = RunProcess({kProgram, "-C", "empty", "history"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("sitequill-history.sqlite cannot be opened"));
    // Reading the history does not create the file when it is missing.
    EXPECT_FALSE(fs::exists("empty/sitequill-history.sqlite"));
}

TEST_F(TestsHistoryTest, MergesAShardsHistoryOnceHoweverOftenItIsGiven) {
    fs::create_directories("shard");
    // The shard records two runs for Gone, marked as shard "2/2": not downloaded 0.2 h ago, then
    // OK 0.1 h ago.
    Record("shard/sitequill-history.sqlite",
           {{"Gone", Status::NotDownloaded, 0.2 * kHour}, {"Gone", Status::Ok, 0.1 * kHour}}, now,
           "2/2");
    // From d/ this path would reach the shard. The command is refused because a merge path is
    // taken from the folder the command was started in, not from the -C folder.
    const ProcessResult first = Tests({"history", "--merge", "../shard/sitequill-history.sqlite"});
    ASSERT_EQ(first.status, 2) << "named from where the command was started, not from -C";
    // The report names the shard by its absolute path.
    const std::string shard = (fs::current_path() / "shard/sitequill-history.sqlite").string();
    const ProcessResult merged = Tests({"history", "--merge", "shard/sitequill-history.sqlite"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, "merged 2 runs from " + shard + "\n");
    // The shard's runs are already merged, so naming it again adds nothing, even when it is named
    // twice in one command. Each time it is named gets its own report line.
    const ProcessResult again = Tests(
        {"history", "--merge", "shard/sitequill-history.sqlite", "shard/sitequill-history.sqlite"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "merged 0 runs from " + shard + "\nmerged 0 runs from " + shard + "\n");

    const ProcessResult gone = Tests({"history", "Gone"});
    // Gone now has its own DOWN from 3 h ago followed by the shard's DOWN and OK, so 1 OK of 3
    // runs gives 33.3% in every window.
    EXPECT_EQ(gone.out,
              "Gone  http://127.0.0.1/Gone\n"
              "  DOWN DOWN OK  (last 3 runs, oldest first)\n"
              "  OK since " +
                  When(now - 0.1 * kHour) +
                  " (1 run)\n"
                  "  OK share: 24 h 33.3%, 7 d 33.3%, 30 d 33.3%\n");
    history::Problem problem;
    auto store = history::Store::OpenForReading("d/sitequill-history.sqlite", problem);
    ASSERT_TRUE(store) << problem.text;
    // The fixture's 11 runs plus the shard's 2.
    EXPECT_EQ(store->RunCount(), 13);
}

}  // namespace
