// The Result cell of a judged row.
#include "ui/RowResult.h"

#include <string>
#include <utility>

#include "res/WindowTexts.h"
#include "run/Verdict.h"
#include "ui/WindowLimits.h"
#include "ui/WindowReasons.h"

namespace ui {

platform::RowTone ToneOf(run::Status status) {
    switch (status) {
        case run::Status::Ok:
            return platform::RowTone::Good;
        case run::Status::NotOk:
        case run::Status::OverLimit:
            return platform::RowTone::Bad;
        case run::Status::NotDownloaded:
            break;
    }
    return platform::RowTone::Unreachable;
}

platform::RowResult RowResultOf(const run::JudgedRow& record, const run::Limits& limits) {
    const bool ok = record.verdict.outcome == run::Outcome::Ok;
    const bool downloaded = record.status != run::Status::NotDownloaded;
    const engine::DownloadInfo& info = record.download;
    // A passing row's reasons give its status and time, so that its tooltip and Why? say them.
    std::string reasons =
        ok ? res::PassingReasons(info.seconds, info.status) : ReasonsForWindow(record);
    // Then each limit it is over, in the words sitequill-check prints, naming the setting.
    for (const std::string& line :
         run::LimitLines(record.standing, record.download, limits, kSettingNames)) {
        if (!reasons.empty())
            reasons += '\n';
        reasons += ShowInWindow(line);
    }
    return {ToneOf(record.status), record.resultText, std::move(reasons),
            res::DownloadDetails(downloaded, info.seconds, info.status),
            res::DownloadDetailValues(downloaded, info.seconds, info.status)};
}

}  // namespace ui
