// The three groups every outcome falls in, counted over a run: OK, not OK, not downloaded.
#pragma once

#include "run/Verdict.h"

namespace run {

struct Counts {
    int ok = 0;
    int notOk = 0;  ///< a forbidden text found, or a needed text missing
    int notDownloaded = 0;

    /// Counts one judged row in its group.
    void Add(Outcome outcome) {
        switch (outcome) {
            case Outcome::Ok:
                ++ok;
                return;
            case Outcome::NegativeFound:
            case Outcome::PositiveMissing:
                ++notOk;
                return;
            case Outcome::NotDownloaded:
                break;
        }
        ++notDownloaded;
    }
    int Total() const { return ok + notOk + notDownloaded; }

    friend bool operator==(const Counts&, const Counts&) = default;
};

}  // namespace run
