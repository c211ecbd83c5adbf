// The window's side of the folder's history.
#include "ui/WindowHistory.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <utility>

#include "platform/LocalTime.h"
#include "platform/SettingsFile.h"
#include "platform/TextFile.h"
#include "res/HistoryTexts.h"
#include "res/WindowTexts.h"
#include "run/HistoryStatus.h"
#include "run/Reasons.h"
#include "run/Verdict.h"
#include "ui/RowResult.h"
#include "ui/WindowReasons.h"

namespace ui {

using platform::RowTone;

namespace {

/// The Since column's place among the result's details (after Time and Status).
constexpr std::size_t kSinceDetail = 2;

// Goes through the run's own status, so an earlier result and a fresh one of the same status get
// the same tone.
RowTone ToneOf(history::Status status) {
    return ui::ToneOf(run::StatusFromHistory(status));
}

// The fraction is floored away before formatting, so 1700000000.9 shows the same second as
// 1700000000.0.
std::string Time(double seconds) {
    return platform::FormatLocalTime(static_cast<std::time_t>(std::floor(seconds)));
}

// Only exactly 1 takes the singular: 0 gives "0 runs", 1 gives "1 run".
std::string Runs(int n) {
    return std::to_string(n) + (n == 1 ? " run" : " runs");
}

// The share is taken as 0 to 1 and rounded to the nearest whole percent, so 0.666 reads "67%"; no
// share at all reads "no runs", never "0%".
std::string Percent(std::optional<double> share) {
    if (!share)
        return "no runs";
    return std::to_string(static_cast<int>(std::lround(*share * 100))) + "%";
}

// A number and its unit are never parted at the end of a line: a no-break space between them.
std::string Seconds(double seconds) {
    // Two decimals, a two-byte UTF-8 no-break space and "s" fit easily in 32 bytes; 1.5 becomes
    // "1.50 s".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f\xC2\xA0s", seconds);
    return text;
}

}  // namespace

// Wall-clock time, not a steady clock, since it is compared with the seconds-since-1970 times the
// history stores; nanoseconds give the fraction.
double Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// With no settings file known, the defaults stand. Unknown lines are skipped, and a later line
// overrides an earlier one.
HistorySettings ReadHistorySettings(const std::string& configHome) {
    const std::string file = platform::SettingsFile("history", configHome);
    if (file.empty())
        return {};
    HistorySettings settings;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "keep=no")
            settings.keep = false;
        else if (line == "keep=yes")
            settings.keep = true;
        else if (line.rfind("retention-days=", 0) == 0) {
            // The number starts after the 15-character "retention-days=" prefix; atoi gives 0 for
            // text that is not a number, so that, like any value below 1, keeps the default.
            const int days = std::atoi(line.c_str() + 15);
            if (days > 0)
                settings.retentionDays = days;
        }
    }
    return settings;
}

bool WriteKeepHistory(bool keep, std::string& path, const std::string& configHome) {
    path = platform::SettingsFile("history", configHome);
    if (path.empty()) {
        path = "sitequill/history";  // for the message: no settings folder is known
        return false;
    }
    // Every line except the "keep=" ones is carried over, and one keep line goes at the end, so
    // repeated keep lines collapse into one; a missing file yields only the keep line.
    std::string bytes;
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("keep=", 0) != 0)
                bytes += line + "\n";
    }
    bytes += keep ? "keep=yes\n" : "keep=no\n";
    return platform::WriteSettingsFile(path, bytes);
}

// Details are cut or padded to exactly two before the push, so Since always lands at index 2. The
// key is the negated start: a start of 1000 seen at 1600 shows 600 seconds and sorts by -1000. A
// since of 0 passes -1 and no key.
void SetSince(platform::RowResult& result, double since, double now) {
    result.details.resize(kSinceDetail);
    result.details.push_back(res::SinceText(since > 0 ? now - since : -1));
    // Sorted by how long: the later the start, the shorter the time.
    result.detailValues.resize(kSinceDetail);
    result.detailValues.push_back(since > 0 ? std::optional<double>(-since) : std::nullopt);
}

// A different tone means the status changes now; the same tone recovers the start by undoing
// SetSince's negation, and a missing key also gives now.
double SinceOf(const platform::CListCtrl& list, int row, RowTone tone, double now) {
    if (list.GetRowTone(row) != tone)
        return now;
    const std::optional<double> value = list.GetRowDetailValue(row, kSinceDetail);
    return value ? -*value : now;
}

// Interns result texts: the previous row's text is checked first, then the map, and only then is a
// new copy stored. The map's keys view the deque's own strings, which emplace_back never moves.
std::uint32_t EarlierResults::Add(const history::Store::ShownView& r) {
    // Rows mostly share their text with the row before: looked up only when it differs.
    const std::string* text = m_kept.empty() ? nullptr : m_kept.back().text;
    if (!text || *text != r.resultText) {
        const auto found = m_textOf.find(r.resultText);
        if (found != m_textOf.end()) {
            text = found->second;
        } else {
            text = &m_texts.emplace_back(r.resultText);
            m_textOf.emplace(*text, text);
        }
    }
    m_kept.push_back({text, std::string(r.reasons), r.judged, r.seconds, r.since, r.httpStatus,
                      ToneOf(r.status), r.status != history::Status::NotDownloaded});
    return static_cast<std::uint32_t>(m_kept.size() - 1);
}

// Entries are moved, not copied, into a fresh vector in the order given, so old index indices[k]
// becomes k.
void EarlierResults::KeepOnly(const std::vector<std::uint32_t>& indices) {
    std::vector<Kept> kept;
    kept.reserve(indices.size());
    for (const std::uint32_t i : indices)
        kept.push_back(std::move(m_kept[i]));
    m_kept.swap(kept);
}

RowTone EarlierResults::Tone(std::size_t index) const {
    return m_kept[index].tone;
}

const std::string& EarlierResults::Text(std::size_t index) const {
    return *m_kept[index].text;
}

// Since is rebuilt from the stored start with the same negation SetSince uses, so the list sorts
// earlier rows without making them whole; other details go to the base class.
std::optional<double> EarlierResults::DetailValue(std::size_t index, std::size_t detail) const {
    if (detail != kSinceDetail)
        return ResultSource::DetailValue(index, detail);
    const double since = m_kept[index].since;  // as SetSince keeps it
    return since > 0 ? std::optional<double>(-since) : std::nullopt;
}

// The earlier-result note comes first, with the stored reasons after a newline. Since is measured
// from m_now, the time these results were read, not the present.
platform::RowResult EarlierResults::Make(std::size_t index) const {
    const Kept& k = m_kept[index];
    platform::RowResult result;
    result.tone = k.tone;
    result.text = *k.text;
    result.reasons = res::EarlierResultNote(static_cast<std::time_t>(std::floor(k.judged)));
    if (!k.reasons.empty())
        result.reasons.append("\n").append(k.reasons);
    result.details = res::DownloadDetails(k.downloaded, k.seconds, k.httpStatus);
    // Room for the Since detail is reserved so SetSince's push_back appends in place.
    result.details.reserve(kSinceDetail + 1);
    result.detailValues = res::DownloadDetailValues(k.downloaded, k.seconds, k.httpStatus);
    result.detailValues.reserve(kSinceDetail + 1);
    SetSince(result, k.since, m_now);
    result.earlier = true;
    return result;
}

WindowHistory::WindowHistory(std::string path, HistorySettings settings)
    : m_path(std::move(path)), m_settings(settings) {}

WindowHistory::~WindowHistory() {
    // A reading thread still waiting for its rows is let go; the future waits for it to end.
    if (m_earlier.valid() && !m_rowsGiven)
        m_rows.set_value(nullptr);
}

// The in-memory setting changes even when the file cannot be written, so the next run follows it
// regardless.
bool WindowHistory::SetKeep(bool keep, std::string& path) {
    m_settings.keep = keep;
    return WriteKeepHistory(keep, path);
}

namespace {

// A missing file or a store that will not open gives an empty read, still stamped with the time it
// was attempted.
LastResultsRead ReadLasts(const std::string& path) {
    LastResultsRead read(Now());
    if (::access(path.c_str(), F_OK) != 0)
        return read;
    history::Problem problem;
    const std::unique_ptr<history::Store> store = history::Store::OpenForReading(path, problem);
    if (!store)
        return read;  // said when a run would write it
    // Results are added in the store's order, so test i's result is index i in results.
    read.Reserve(store->StateCount());
    store->EachShownResult([&read](const history::Store::ShownView& last) { read.Add(last); });
    return read;
}

/// The reading thread: the history read (its file closed again), then the rows matched to it
/// as soon as they are known.
EarlierRows ReadAndMatch(const std::string& path, std::future<std::function<RowTests()>> rows) {
    // The history is read before waiting for the rows, so the read overlaps the catalogue load;
    // get() blocks until GiveRows or the destructor fulfils the promise.
    LastResultsRead read = ReadLasts(path);
    const std::function<RowTests()> listRows = rows.get();
    // A null row function or an empty history gives empty EarlierRows without matching.
    if (!listRows || read.Size() == 0)
        return {};
    return MatchRows(read, listRows());
}

}  // namespace

// Starts at most once: a valid future, or rows already given, means the work was started or
// finished.
void WindowHistory::ReadLastResults() {
    if (!m_earlier.valid() && !m_rowsGiven)
        m_earlier = std::async(std::launch::async, ReadAndMatch, m_path, m_rows.get_future());
}

// The thread is started first so the promise always has a reader. The flag makes later calls
// no-ops, since a second set_value would throw.
void WindowHistory::GiveRows(std::function<RowTests()> rows) {
    ReadLastResults();
    if (m_rowsGiven)
        return;
    m_rowsGiven = true;
    m_rows.set_value(std::move(rows));
}

// GiveRows(nullptr) keeps the thread from waiting forever when no rows were given. get() blocks
// until the match ends and leaves the future invalid, so a second call returns nothing.
EarlierRows WindowHistory::TakeEarlierRows() {
    if (!m_earlier.valid())
        return {};
    GiveRows(nullptr);
    return m_earlier.get();
}

// Reads on the caller's thread, independent of the background read.
LastResultsRead WindowHistory::LastResults() {
    return ReadLasts(m_path);
}

// m_failed keeps Begin from recording for the rest of the session. Only the first problem's text
// is kept, so TakeProblem reports it once.
void WindowHistory::Fail(const std::string& why) {
    m_failed = true;
    m_recorder.reset();
    if (!m_said) {
        m_said = true;
        m_problem = m_path + ": " + why;
    }
}

// Any leftover recorder is dropped first. With the history off or failed, m_recorder stays null
// and Record and End do nothing.
void WindowHistory::Begin(double started) {
    m_recorder.reset();
    if (!m_settings.keep || m_failed)
        return;
    history::Problem problem;
    m_recorder =
        history::Recorder::Start(m_path, {"window", history::HostName(), "", started}, problem);
    if (!m_recorder)
        Fail(problem.text);
}

// Reasons are stored only for rows whose outcome is not Ok. A problem after any row fails the
// session and drops the recorder, so later rows go unrecorded.
void WindowHistory::Record(run::JudgedRow& row, std::string_view page, double judged) {
    if (!m_recorder)
        return;
    row.past = run::RecordAndRecall(
        *m_recorder, row,
        row.verdict.outcome != run::Outcome::Ok ? ReasonsForWindow(row) : std::string(), page,
        judged);
    if (std::optional<std::string> problem = m_recorder->NewProblem())
        Fail(*problem);
}

// Lines come in a fixed order: failing-since (only when failing now after an earlier pass), then
// the page changes under their heading, then the flaky note.
std::vector<std::string> PastReasons(const run::JudgedRow& row) {
    std::vector<std::string> lines;
    if (!row.past)
        return lines;
    const run::Past& past = *row.past;
    if (run::Failing(row) && past.wasOk)
        lines.push_back(
            res::FailingSince(static_cast<std::time_t>(std::floor(past.since)), past.runs));
    // What changed since the page last passed, near the needed text that went or the forbidden
    // one that came.
    if (!past.pageChange.empty()) {
        lines.emplace_back(res::kChangedSinceLastPass);
        for (const std::string& line : past.pageChange)
            lines.push_back(res::ChangedLine(ShowInWindow(line)));
    }
    if (past.flaky)
        lines.push_back(res::FlakyNote(past.changes, history::kFlakyWindow));
    return lines;
}

// Only the first End of a session prunes by the retention setting. The recorder is dropped even
// when Finish fails.
void WindowHistory::End(const run::Counts& counts, double ended) {
    if (!m_recorder)
        return;
    history::Problem problem;
    const history::RunCounts total{counts.Total(), counts.ok, counts.notOk, counts.notDownloaded,
                                   counts.overLimit};
    // Pruned once a session: the later runs' retention reaches back before any result.
    constexpr int kNoPruning = 1'000'000;
    const int days = m_pruned ? kNoPruning : m_settings.retentionDays;
    m_pruned = true;
    if (!m_recorder->Finish(ended, total, days, problem))
        Fail(problem.text);
    m_recorder.reset();
}

// Hands over the problem and leaves it empty; m_said is never reset, so a later failure sets no
// new text.
std::string WindowHistory::TakeProblem() {
    return std::exchange(m_problem, std::string());
}

// Opens its own reader on each call; a missing or unopenable file yields a chart whose summary is
// only the empty text.
platform::HistoryChart WindowHistory::ChartOf(const std::string& title, const std::string& url,
                                              double now) {
    platform::HistoryChart chart;
    chart.caption = title;
    chart.timeAxis = res::kHistoryTimeAxis;
    chart.runsAxis = res::kHistoryRunsAxis;
    chart.emptyText = res::kHistoryNone;
    std::unique_ptr<history::Store> reader;
    if (::access(m_path.c_str(), F_OK) == 0) {
        history::Problem problem;
        reader = history::Store::OpenForReading(m_path, problem);
    }
    history::Store* store = reader.get();
    if (!store) {
        chart.summary = chart.emptyText;
        return chart;
    }
    constexpr int kShownRuns = 30;
    std::vector<history::PastResult> recent = store->Recent(title, url, kShownRuns);
    if (recent.empty()) {
        chart.summary = chart.emptyText;
        return chart;
    }
    // Reversed so that the bars and the strip read oldest first, as the summary says.
    std::reverse(recent.begin(), recent.end());
    int ok = 0;
    std::vector<double> times;
    std::string strip;
    for (const history::PastResult& r : recent) {
        // Runs that were not downloaded are drawn with -1 seconds and stay out of the median.
        const bool downloaded = r.status != history::Status::NotDownloaded;
        const bool passed = ToneOf(r.status) == RowTone::Good;
        ok += passed ? 1 : 0;
        if (downloaded)
            times.push_back(r.seconds);
        chart.runs.push_back({ToneOf(r.status), downloaded ? r.seconds : -1, Time(r.judged)});
        strip +=
            (strip.empty() ? "" : ", ") + std::string(res::HistoryStatusWord(passed, downloaded));
    }
    // For example, "OK 7 of 10 runs".
    std::string text = "OK " + std::to_string(ok) + " of " + Runs(static_cast<int>(recent.size()));
    if (const std::optional<history::Streak> streak = store->StreakOf(title, url)) {
        const bool failing = ToneOf(streak->status) != RowTone::Good;
        text += std::string(failing ? "; failing since " : "; OK since ") + Time(streak->since) +
                " (" + Runs(streak->runs) + ")";
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        // For 1, 2, 3 and 9 seconds, the median is (2 + 3) / 2 = 2.5; with an odd count it is the
        // middle value.
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        text += "; median time " + Seconds(median);
    }
    // Each window reaches back from now: 86400 seconds is 24 hours, then 7 and 30 days of them.
    text += ".\nOK share: last 24 hours " + Percent(store->OkShare(title, url, now - 86400)) +
            ", last 7 days " + Percent(store->OkShare(title, url, now - 7 * 86400)) +
            ", last 30 days " + Percent(store->OkShare(title, url, now - 30 * 86400)) + ".";
    text += "\nLast " + Runs(static_cast<int>(recent.size())) + ", oldest first: " + strip + ".";
    chart.summary = text;
    return chart;
}

}  // namespace ui
