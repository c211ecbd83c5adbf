// A judged test as the history of runs stores it: its status, the one mapping, and its result
// record, which the window and sitequill-check both record through.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "history/HistoryStore.h"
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

}  // namespace run
