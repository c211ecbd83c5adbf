// The four statuses a judged row falls in, counted over a run: OK, not OK, not downloaded, over a
// limit (never in the window, which sets no limits).
#pragma once

#include "run/Status.h"

namespace run {

struct Counts {
    int ok = 0;
    int notOk = 0;  ///< a forbidden text found, or a needed text missing
    int notDownloaded = 0;
    int overLimit = 0;  ///< passed, but over a limit the caller set

    /// Counts one judged row in its status.
    void Add(Status status) { ++Field(*this, status); }
    /// The count of one status.
    int Of(Status status) const { return Field(*this, status); }
    int Total() const { return ok + notOk + notDownloaded + overLimit; }
    /// The rows that need attention (run::NeedsAttention): all but the OK ones.
    int NeedingAttention() const { return Total() - ok; }

    friend bool operator==(const Counts&, const Counts&) = default;

private:
    template <typename Self>
    static auto Field(Self& counts, Status status) -> decltype((counts.ok)) {
        switch (status) {
            case Status::Ok:
                return counts.ok;
            case Status::NotOk:
                return counts.notOk;
            case Status::NotDownloaded:
                return counts.notDownloaded;
            case Status::OverLimit:
                break;
        }
        return counts.overLimit;
    }
};

}  // namespace run
