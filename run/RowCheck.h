// One row's check, the steps a run and the window's own check share: the page fetched, the
// verdict and its record.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/TestEntry.h"
#include "engine/DownloadRun.h"
#include "engine/DownloadThread.h"
#include "run/JudgedRow.h"
#include "run/RunEvents.h"

namespace run {

/// The pages of `urls`, downloaded while the caller waits, with its KeepAlive and StopRequested
/// asked meanwhile. `events` must outlive the downloads.
std::unique_ptr<engine::DownloadRun> MakeDownloads(std::vector<std::string> urls,
                                                   IRunEvents& events);
/// The same over `rows` rows whose URLs `urlOf` gives when the engine comes to each.
std::unique_ptr<engine::DownloadRun> MakeDownloads(std::size_t rows,
                                                   engine::DownloadRun::UrlSource urlOf,
                                                   IRunEvents& events);

/// The pages of `urls` downloaded on a thread of their own and handed over in row order, with
/// the caller's KeepAlive and StopRequested asked while it waits for each.
std::unique_ptr<engine::DownloadThread> MakeDownloadThread(std::vector<std::string> urls,
                                                           IRunEvents& events);

/// What became of a row's page.
enum class Fetched {
    Page,           ///< downloaded whole: its body is in the caller's string
    NotDownloaded,  ///< could not be opened, or broke off: a diagnostic line was written
    Dropped,        ///< the run was stopped before the page was there: the row gets no result
};

/// Waits for row `row` of `downloads`, moves its body into `page` (left empty otherwise) and
/// its facts into `info`. PageOpened is sent once the response has begun.
Fetched FetchRow(engine::DownloadRun& downloads, std::size_t row, std::string& page,
                 engine::DownloadInfo& info, IRunEvents& events);
/// The same for the next row of `downloads`, with the caller's KeepAlive and StopRequested asked
/// while it waits.
Fetched FetchRow(engine::DownloadThread& downloads, std::string& page, engine::DownloadInfo& info,
                 IRunEvents& events);

/// The record of a row: judged from `page` when it was downloaded (after Searching), not
/// downloaded otherwise; held to `limits`; its status decided; stamped with the time now.
JudgedRow JudgeRow(int row, const TestEntry& test, bool downloaded, std::string_view page,
                   const engine::DownloadInfo& info, IRunEvents& events, const Limits& limits = {});

}  // namespace run
