// One row's check: the page fetched, judged and recorded; the diagnostic lines on stderr.
#include "run/RowCheck.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/LocalTime.h"
#include "run/Diagnostics.h"
#include "run/Verdict.h"

namespace run {

namespace {

constexpr const char* kAgent = "Sitequill 1.0 Agent";
constexpr const char* kRequestHeaders = "Accept: */*\r\n\r\n";

/// One line on stderr with the client's (libcurl's) error number, e.g. "OpenUrl failed: 7". Kept
/// on purpose in this terse numeric form: it is the program's long-standing diagnostic line.
bool g_diagnosticLines = true;

void Diagnose(const char* what, unsigned code) {
    if (!g_diagnosticLines)
        return;
    std::fprintf(stderr, "%s%u\n", what, code);
    std::fflush(stderr);
}

/// The row's page settled: its facts in `info`, its body moved into `page` when it was
/// downloaded whole, the diagnostic line written when it was not.
Fetched Settle(engine::Page& fetched, std::string& page, engine::DownloadInfo& info,
               IRunEvents& events) {
    info = fetched.info;
    // The two diagnostic lines carry the client's error number, as they always have: scripts
    // that watch stderr rely on them.
    if (!fetched.info.opened) {
        Diagnose("OpenUrl failed: ", info.error);
        return Fetched::NotDownloaded;
    }
    events.PageOpened();
    if (fetched.info.error != 0) {
        // A transfer that broke off after the page was opened: not downloaded; the run goes on.
        Diagnose("Read failed: ", fetched.info.error);
        return Fetched::NotDownloaded;
    }
    page = std::move(fetched.body);
    return Fetched::Page;
}

}  // namespace

void SetDiagnosticLines(bool on) {
    g_diagnosticLines = on;
}

std::unique_ptr<engine::DownloadRun> MakeDownloads(std::vector<std::string> urls,
                                                   IRunEvents& events) {
    return std::make_unique<engine::DownloadRun>(
        std::move(urls), kAgent, kRequestHeaders, [&events] { events.KeepAlive(); },
        [&events] { return events.StopRequested(); });
}

std::unique_ptr<engine::DownloadThread> MakeDownloadThread(std::vector<std::string> urls,
                                                           IRunEvents& events) {
    return std::make_unique<engine::DownloadThread>(
        std::move(urls), kAgent, kRequestHeaders, [&events] { events.KeepAlive(); },
        [&events] { return events.StopRequested(); });
}

std::unique_ptr<engine::DownloadRun> MakeDownloads(std::size_t rows,
                                                   engine::DownloadRun::UrlSource urlOf,
                                                   IRunEvents& events) {
    return std::make_unique<engine::DownloadRun>(
        rows, std::move(urlOf), kAgent, kRequestHeaders, [&events] { events.KeepAlive(); },
        [&events] { return events.StopRequested(); });
}

Fetched FetchRow(engine::DownloadRun& downloads, std::size_t row, std::string& page,
                 engine::DownloadInfo& info, IRunEvents& events) {
    std::string().swap(page);  // also gives back the memory of a large last page
    info = {};
    engine::Page* fetched = downloads.Wait(row);
    if (!fetched)
        return Fetched::Dropped;
    const Fetched settled = Settle(*fetched, page, info, events);
    downloads.Release(row);  // a failed row's transfer too goes now, not at the end of the run
    return settled;
}

Fetched FetchRow(engine::DownloadThread& downloads, std::string& page, engine::DownloadInfo& info,
                 IRunEvents& events) {
    std::string().swap(page);
    info = {};
    engine::Page fetched;
    if (!downloads.Next(fetched))
        return Fetched::Dropped;
    return Settle(fetched, page, info, events);
}

JudgedRow JudgeRow(int row, const TestEntry& test, bool downloaded, std::string_view page,
                   const engine::DownloadInfo& info, IRunEvents& events, const Limits& limits) {
    JudgedRow record;
    record.row = row;
    record.test = test;
    record.verdict = NotDownloaded();
    if (downloaded) {
        events.Searching();
        record.verdict = Judge(page, test);
        // Taken now, while the page is in memory: the reasons are made from them later.
        record.page = FactsOf(page, test, record.verdict);
    }
    record.resultText = ResultText(record.verdict, test);
    record.time = platform::CurrentTimeStamp();
    record.download = info;
    record.limits = limits;
    record.standing = Assess(info, limits, std::time(nullptr));
    record.status = StatusOf(record.verdict.outcome, record.standing);
    return record;
}

}  // namespace run
