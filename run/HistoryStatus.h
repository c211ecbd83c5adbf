// A judged test's status as the history of runs stores it: the one mapping the window and
// sitequill-check both record through.
#pragma once

#include "history/HistoryStore.h"
#include "run/Status.h"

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

}  // namespace run
