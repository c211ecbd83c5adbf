// A judged test as the history of runs stores it: its status, the one mapping, its result record,
// and what the history knows of the test once it is recorded, which the window and
// sitequill-check both record and read through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "history/HistoryStore.h"
#include "history/Recorder.h"
#include "run/JudgedRow.h"
#include "run/Status.h"
#include "run/Verdict.h"

namespace run {

inline history::Status HistoryStatusOf(Status status) {
    switch (status) {
        case Status::Ok:
            return history::Status::Ok;
        case Status::NotOk:
            return history::Status::NotOk;
        case Status::NotDownloaded:
            return history::Status::NotDownloaded;
        case Status::OverLimit:
            break;
    }
    return history::Status::OverLimit;
}

/// The other way, for a result read back from the history.
inline Status StatusFromHistory(history::Status status) {
    switch (status) {
        case history::Status::Ok:
            return Status::Ok;
        case history::Status::NotOk:
            return Status::NotOk;
        case history::Status::NotDownloaded:
            return Status::NotDownloaded;
        case history::Status::OverLimit:
            break;
    }
    return Status::OverLimit;
}

/// The history's record of a judged row, with the reasons its caller shows and when it was judged.
inline history::Result HistoryResultOf(const JudgedRow& row, std::string reasons, double judged) {
    history::Result r;
    r.title = row.test.title;
    r.url = row.test.url;
    r.outcome = CodeOf(row.verdict.outcome);
    r.resultText = row.resultText;
    r.status = HistoryStatusOf(row.status);
    r.httpStatus = row.download.status;
    r.seconds = row.download.seconds;
    r.bytes = static_cast<std::int64_t>(row.download.received);
    if (row.download.chainNotAfter > 0)
        r.certificateEnd = static_cast<double>(row.download.chainNotAfter);
    r.finalUrl = row.download.finalUrl;
    r.reasons = std::move(reasons);
    r.judged = judged;
    return r;
}

/// Records `row` in `recorder` with its `reasons`, judged at `judged` (seconds since 1970), its
/// `page` kept as the test's last pass or failure when it was downloaded. Returns what the
/// history knows of the test now, with what changed on the page since it last passed for a test
/// that passed before and now misses a needed text or shows a forbidden one.
inline Past RecordAndRecall(history::Recorder& recorder, const JudgedRow& row, std::string reasons,
                            std::string_view page, double judged) {
    const bool downloaded = row.status != Status::NotDownloaded;
    const history::Known known =
        recorder.Record(HistoryResultOf(row, std::move(reasons), judged),
                        downloaded ? std::optional<std::string_view>(page) : std::nullopt);
    const history::Streak& streak = known.streak;
    Past past;
    past.since = streak.since;
    past.runs = streak.runs;
    past.previousOutcome = streak.previousOutcome;
    past.wasOk = streak.previous == history::Status::Ok;
    past.lastOk = streak.lastOk.value_or(0);
    past.changes = known.changes;
    past.flaky = known.Flaky();
    const Outcome outcome = row.verdict.outcome;
    const bool passedBefore =
        streak.lastOk.has_value() || streak.previous == history::Status::OverLimit;
    if (passedBefore &&
        (outcome == Outcome::PositiveMissing || outcome == Outcome::NegativeFound)) {
        const bool removed = outcome == Outcome::PositiveMissing;
        const std::string& text = removed
                                      ? (row.verdict.pos1Missing ? row.test.pos1 : row.test.pos2)
                                      : TextOf(row.test, row.verdict.found);
        past.pageChange =
            recorder.ChangeSinceLastPass(row.test.title, row.test.url, page, text, removed);
    }
    return past;
}

/// The row's status is one the history reads as failing: not OK or not downloaded.
inline bool Failing(const JudgedRow& row) {
    return row.status == Status::NotOk || row.status == Status::NotDownloaded;
}

}  // namespace run
