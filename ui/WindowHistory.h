// The window's side of the folder's history (sitequill-history.sqlite): each judged row of Test
// One, Test All and Test Failed recorded as sitequill-check records its tests, every row's last
// result read once at start-up, and a row's past results for its History view. A history that
// cannot be written is said once a session; the runs go on without it.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/HistoryStore.h"
#include "history/Recorder.h"
#include "platform/HistoryChart.h"
#include "platform/ListCtrl.h"
#include "run/Counts.h"
#include "run/JudgedRow.h"

namespace ui {

/// Whether the window keeps a history, and for how long; read from
/// $XDG_CONFIG_HOME/sitequill/history (lines "keep=no", "retention-days=30").
struct HistorySettings {
    bool keep = true;
    int retentionDays = history::kDefaultRetentionDays;
};
/// `configHome`: where the settings live ("" for $XDG_CONFIG_HOME or ~/.config).
HistorySettings ReadHistorySettings(const std::string& configHome = {});
/// Writes whether the history is kept into the setting file, its other lines kept, its folder
/// made when missing. false when it could not be written; `path` names the file either way.
bool WriteKeepHistory(bool keep, std::string& path, const std::string& configHome = {});

/// The earlier results of many rows, kept compactly for the list (their texts shared, their
/// details as numbers) and each made whole, as `now` sees it, when the list asks for it.
class EarlierResults : public platform::ResultSource {
public:
    explicit EarlierResults(double now) : m_now(now) {}
    /// Room for `count` results.
    void Reserve(std::size_t count) { m_kept.reserve(count); }
    /// Keeps `last`, its texts copied; gives its index.
    std::uint32_t Add(const history::Store::ShownView& last);
    std::size_t Size() const { return m_kept.size(); }
    /// Keeps only the results at `indices` (each once), which become 0, 1, 2... in that order.
    void KeepOnly(const std::vector<std::uint32_t>& indices);

    platform::RowTone Tone(std::size_t index) const override;
    const std::string& Text(std::size_t index) const override;
    platform::RowResult Make(std::size_t index) const override;
    std::optional<double> DetailValue(std::size_t index, std::size_t detail) const override;

private:
    struct Kept {
        const std::string* text;  ///< in m_texts
        std::string reasons;      ///< the stored reasons, without the earlier note
        double judged;
        double seconds;
        double since;
        long httpStatus;
        platform::RowTone tone;
        bool downloaded;
    };
    double m_now;
    std::vector<Kept> m_kept;
    /// Each result text once (most rows share "OK"); a deque, so that the texts never move.
    std::deque<std::string> m_texts;
    std::unordered_map<std::string_view, const std::string*> m_textOf;
};

/// Every test's last result read from the history when the window opens: the results kept for
/// the list, and each test's title and URL for matching them to its rows (in one buffer, not a
/// string each).
class LastResultsRead {
public:
    explicit LastResultsRead(double now) : results(std::make_shared<EarlierResults>(now)) {}
    /// Room for `count` tests.
    void Reserve(std::size_t count);
    /// Adds test Size() with its last result.
    void Add(const history::Store::ShownView& last);
    std::size_t Size() const { return m_tests.size(); }
    std::string_view Title(std::size_t test) const {
        return {m_texts.data() + m_tests[test].at, m_tests[test].title};
    }
    std::string_view Url(std::size_t test) const {
        return {m_texts.data() + m_tests[test].at + m_tests[test].title, m_tests[test].url};
    }

    /// Test i's result is results' i until KeepOnly renumbers them.
    std::shared_ptr<EarlierResults> results;

private:
    struct Test {
        std::size_t at;  ///< where its title begins in m_texts, its URL right after
        std::uint32_t title;
        std::uint32_t url;
    };
    std::string m_texts;
    std::vector<Test> m_tests;
};

/// A row's test as the history knows it: its title and URL.
struct RowTest {
    std::string_view title;
    std::string_view url;
    bool operator==(const RowTest&) const = default;
};

/// The tests of the list's rows from `first` on, row by row, and what keeps their texts.
struct RowTests {
    std::shared_ptr<const void> texts;
    int first = 0;
    std::vector<RowTest> tests;
};

/// The rows' earlier results: those kept for the list, and each row that shows one.
struct EarlierRows {
    std::shared_ptr<EarlierResults> results;
    std::vector<platform::SourcedRow> rows;
    int first = 0;  ///< the rows matched: `count` from `first` on
    std::size_t count = 0;
};

/// Each of `rows` given its test's last result in `read`, matched by title and URL; only the
/// results some row shows stay in `read.results`, renumbered.
EarlierRows MatchRows(LastResultsRead& read, const RowTests& rows);

/// The Since cell of a result of `tone` that began `since` (seconds since 1970) as `now` sees it,
/// with its sort key; `since` 0: not known ("—").
void SetSince(platform::RowResult& result, double since, double now);
/// When the present status of `row` began, given the result the list has for it: kept while the
/// tone stays. Read in place: the row's result is neither copied nor made whole.
double SinceOf(const platform::CListCtrl& list, int row, platform::RowTone tone, double now);

/// Seconds since 1970, now.
double Now();

/// The lines the history adds to a row's reasons in the window (from row.past): since when it
/// fails when it was OK before, what changed on its page since it last passed, and whether its
/// result keeps changing. None without a history.
std::vector<std::string> PastReasons(const run::JudgedRow& row);

class WindowHistory {
public:
    explicit WindowHistory(std::string path = history::kFileName,
                           HistorySettings settings = ReadHistorySettings());
    ~WindowHistory();

    /// Whether runs are recorded; turned over by SetKeep from the next run on, and saved in the
    /// setting file (false when it could not be, `path` naming it: it holds all the same).
    bool Keeps() const { return m_settings.keep; }
    bool SetKeep(bool keep, std::string& path);

    /// Starts reading every test's last result on a thread of its own, so that the read goes on
    /// while the catalogue loads; the rows GiveRows names are matched to them on that thread.
    void ReadLastResults();
    /// The rows to match, listed on the reading thread by `rows` once it has read (null: none).
    /// Only the first call counts.
    void GiveRows(std::function<RowTests()> rows);
    /// The given rows' earlier results, once read and matched; none without a history or rows.
    EarlierRows TakeEarlierRows();
    /// Every test's last result, read now in one query, in the order the tests were first
    /// recorded; none without a history.
    LastResultsRead LastResults();

    /// A run begins; its results are recorded until End.
    void Begin(double started);
    /// Records the row; `page`: the judged page's text, kept as the test's last pass or failure.
    /// Gives the row what the history knows of its test (row.past).
    void Record(run::JudgedRow& row, std::string_view page, double judged);
    void End(const run::Counts& counts, double ended);
    /// What went wrong since the last call, said once a session ("" otherwise).
    std::string TakeProblem();

    /// The past results of a test as its History view shows them.
    platform::HistoryChart ChartOf(const std::string& title, const std::string& url, double now);

private:
    void Fail(const std::string& why);

    std::string m_path;
    HistorySettings m_settings;
    /// The run being recorded (none outside a run, or when the history is off or failed).
    std::unique_ptr<history::Recorder> m_recorder;
    /// The rows' earlier results being read and matched since ReadLastResults (not valid when
    /// none are), and the rows for them.
    std::future<EarlierRows> m_earlier;
    std::promise<std::function<RowTests()>> m_rows;
    bool m_rowsGiven = false;
    bool m_failed = false;  ///< the history could not be written this session
    bool m_said = false;
    bool m_pruned = false;
    std::string m_problem;
};

}  // namespace ui
