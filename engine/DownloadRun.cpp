// The download engine over libcurl's multi interface. A run's pages are downloaded ahead of the
// row being judged, on the user-interface thread, while the run waits for that row's page. A run
// pools its connections; one DNS cache, TLS session cache and certificate store serve the whole
// program. Each row's URL is read once; rows wait in their site's queue, and the next to start
// is the first row among the sites with room, so a poll costs what the transfers in flight cost,
// whatever the size of the catalogue. Transfers are never paused (libcurl would keep whatever its
// decoder made of the last piece, and an idle connection may be closed): pages ahead beyond the
// memory budget go on in an unlinked temporary file and come back when their turn comes.
#include "engine/DownloadRun.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "engine/RunState.h"

namespace engine {

namespace {

using detail::Clock;

// The longest a wait sleeps in the network poll: bounds how late a Stop is noticed.
constexpr int kPollMs = 40;

/// The keep-alive's clock, one for the program: a run of quick pages keeps the window alive as
/// well as one slow page does.
Clock::time_point g_lastKeepAlive;

/// Refuses what the client must not guess at: an empty URL, one without a scheme, another
/// scheme. Gives the site (scheme, host, port) that the URL names and, for a file: URL, the
/// local path.
CURLcode ParseUrl(const std::string& url, std::string& site, std::string& path) {
    CURLU* parsed = curl_url();
    if (!parsed)
        return CURLE_OUT_OF_MEMORY;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    const bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    curl_url_get(parsed, CURLUPART_HOST, &host, 0);
    curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    const std::string name = scheme ? scheme : "";
    std::string hostName = host ? host : "";
    std::transform(hostName.begin(), hostName.end(), hostName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    site = name + "://" + hostName + ":" + (port ? port : "");
    if (ok && name == "file") {
        char* decoded = nullptr;
        if (curl_url_get(parsed, CURLUPART_PATH, &decoded, CURLU_URLDECODE) == CURLUE_OK && decoded)
            path = decoded;
        curl_free(decoded);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    if (!ok)
        return CURLE_URL_MALFORMAT;
    for (const std::string_view allowed : {"http", "https", "ftp", "ftps", "file"})
        if (name == allowed)
            return CURLE_OK;
    return CURLE_UNSUPPORTED_PROTOCOL;
}

}  // namespace

InternetLimits& CurrentInternetLimits() {
    static InternetLimits limits;
    return limits;
}

const DownloadStats& DownloadRun::Stats() const {
    return m_impl->stats;
}

DownloadRun::Impl::~Impl() {
    while (!active.empty())
        Detach(*active.back());
    if (multi)
        curl_multi_cleanup(multi);
    if (headers)
        curl_slist_free_all(headers);
}

/// Puts a row dropped ahead back in its site's queue: it is the first of its site to start.
void DownloadRun::Impl::Requeue(std::size_t r) {
    Row& row = rows[r];
    row.state = State::Queued;
    sites.PushFront(row.site, r);
}

/// The row, dropped ahead, starts again when its turn comes.
void DownloadRun::Impl::Refetch(std::size_t r) {
    Discard(r);
    ++stats.refetchedRows;
    if (r == current)
        Requeue(r);
    else
        rows[r].state = State::Refetch;
}

/// Looks at a row's URL, once per run: its site, or the reason it cannot be fetched.
void DownloadRun::Impl::Scan(std::size_t r) {
    Row& row = rows[r];
    ++stats.rowsVisited;
    std::string siteKey;
    std::string path;
    ++stats.urlParses;
    const CURLcode parsed = ParseUrl(urlOf(r), siteKey, path);
    if (parsed != CURLE_OK) {
        EndUnstarted(r, parsed);
        return;
    }
    row.site = sites.IdOf(siteKey);
    if (certificates.size() < sites.Count())
        certificates.resize(sites.Count());
    if (sites[row.site].file)
        filePaths[r] = std::move(path);
    row.state = State::Queued;
    sites.PushBack(row.site, r);
}

/// Starts rows in row order while there are free slots: each start takes the first row
/// among the sites' first waiting rows and the rows not scanned yet.
void DownloadRun::Impl::StartTransfers() {
    while (static_cast<int>(active.size()) < limits.maxTransfers) {
        const std::size_t first = sites.FirstReadyRow();
        if (scan < rows.size() && scan < first) {
            Scan(scan++);
            continue;
        }
        if (first == kNone || (first != current && !MayStartAhead()))
            return;
        const int id = sites.FirstReadySite();
        sites.PopFront(id);
        ++stats.rowsVisited;
        if (rows[first].state == State::Queued)  // not released meanwhile
            Start(first);
        sites.Refresh(id);
    }
}

void DownloadRun::Impl::KeepAliveIfDue() {
    const Clock::time_point now = Clock::now();
    if (keepAlive && now - g_lastKeepAlive >= kKeepAliveEvery) {
        g_lastKeepAlive = now;
        keepAlive();
    }
}

/// Lets libcurl work; with `mayWait`, until something happens or for a short while.
void DownloadRun::Impl::Pump(bool mayWait) {
    int still = 0;
    if (curl_multi_perform(multi, &still) != CURLM_OK) {
        while (!active.empty())
            End(*active.back(), CURLE_FAILED_INIT);
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (t && t->run == this)
            End(*t, msg->data.result);
    }
    const Clock::time_point now = Clock::now();
    for (std::size_t i = active.size(); i-- > 0;) {
        Transfer& t = *active[i];
        if (now - t.lastByte > std::chrono::milliseconds(limits.stallTimeoutMs)) {
            std::snprintf(t.error, sizeof t.error, "%s", StallText(t).c_str());
            End(t, CURLE_OPERATION_TIMEDOUT);
        } else if (now - t.start > std::chrono::milliseconds(limits.totalTimeoutMs)) {
            std::snprintf(t.error, sizeof t.error, "Page not complete after %ld ms",
                          limits.totalTimeoutMs);
            End(t, CURLE_OPERATION_TIMEDOUT);
        }
    }
    StartTransfers();
    if (!mayWait || (current < rows.size() && rows[current].state == State::Ended))
        return;
    ++stats.pollsWaited;
    KeepAliveIfDue();
    curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
}

DownloadRun::DownloadRun(std::vector<std::string> urls, const std::string& agent,
                         const std::string& headers, std::function<void()> keepAlive,
                         std::function<bool()> stopRequested)
    : DownloadRun(std::make_shared<const std::vector<std::string>>(std::move(urls)), agent, headers,
                  std::move(keepAlive), std::move(stopRequested)) {}

DownloadRun::DownloadRun(const std::shared_ptr<const std::vector<std::string>>& urls,
                         const std::string& agent, const std::string& headers,
                         std::function<void()> keepAlive, std::function<bool()> stopRequested)
    : DownloadRun(
          urls->size(), [urls](std::size_t row) { return (*urls)[row]; }, agent, headers,
          std::move(keepAlive), std::move(stopRequested)) {}

DownloadRun::DownloadRun(std::size_t rows, UrlSource urlOf, const std::string& agent,
                         const std::string& headers, std::function<void()> keepAlive,
                         std::function<bool()> stopRequested)
    : m_impl(std::make_unique<Impl>()) {
    Impl& run = *m_impl;
    run.limits.maxTransfers = std::max(1, run.limits.maxTransfers);
    run.limits.maxPerSite = std::max(1, run.limits.maxPerSite);
    run.sites = SiteQueues(run.limits.maxPerSite, run.limits.maxStreamsPerSite);
    // Besides the bodies: each transfer's receive buffer and libcurl's copy of its last piece,
    // the judged row's larger buffer, and a sixteenth of the budget for the allocator.
    const std::size_t buffers = static_cast<std::size_t>(run.limits.maxTransfers) * 2 *
                                    static_cast<std::size_t>(detail::kAheadReceiveBuffer) +
                                static_cast<std::size_t>(detail::kReceiveBuffer) +
                                run.limits.aheadBudgetBytes / 16;
    run.aheadLimit =
        run.limits.aheadBudgetBytes > buffers ? run.limits.aheadBudgetBytes - buffers : 0;
    run.agent = agent;
    run.keepAlive = std::move(keepAlive);
    run.stopRequested = std::move(stopRequested);
    for (std::size_t start = 0; start < headers.size();) {
        const std::size_t end = headers.find("\r\n", start);
        const std::string line = headers.substr(start, end - start);
        if (!line.empty())
            run.headers = curl_slist_append(run.headers, line.c_str());
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    run.urlOf = std::move(urlOf);
    run.rows.resize(rows);
    if (CURLM* multi = run.multi) {
        // The run keeps its own queue of transfers; libcurl never opens more than a site's
        // share. Idle connections stay open for the run, four per transfer (libcurl's own
        // default, held at the run's size rather than shrinking with the transfers in flight):
        // with room for only as many connections as transfers, a site that needs one more
        // would close another site's idle connection, and every such turn costs a new TLS
        // handshake on both ends.
        const long pool = 4L * run.limits.maxTransfers;
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(run.limits.maxPerSite));
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, pool);
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, pool);
    } else {
        for (std::size_t r = 0; r < run.rows.size(); ++r)
            run.EndUnstarted(r, CURLE_FAILED_INIT);
        run.scan = run.rows.size();
    }
}

DownloadRun::~DownloadRun() = default;

std::size_t DownloadRun::Size() const {
    return m_impl->rows.size();
}

std::string DownloadRun::Url(std::size_t row) const {
    if (row >= m_impl->rows.size())
        throw std::out_of_range("DownloadRun::Url: no such row");
    return m_impl->urlOf(row);
}

Page* DownloadRun::Wait(std::size_t row) {
    Impl& run = *m_impl;
    Impl::Row& r = run.rows.at(row);
    if (r.state == Impl::State::Released)
        return nullptr;
    if (row != run.current) {
        run.current = row;
        run.Promote(row);
    }
    if (r.state == Impl::State::Refetch)
        run.Requeue(row);
    // Even when the page is there, the transfers below it move on and free slots are filled,
    // so that the downloads keep going while the rows are judged.
    run.KeepAliveIfDue();
    run.Pump(false);
    do {
        while (r.state != Impl::State::Ended) {
            if (run.stopRequested && run.stopRequested())
                return nullptr;
            run.Pump(true);
        }
    } while (!run.ReadBack(row));
    return &r.transfer->page;
}

void DownloadRun::HoldBack(std::size_t bytes) {
    Impl& run = *m_impl;
    run.aheadLimit = run.aheadLimit > bytes ? run.aheadLimit - bytes : 0;
}

void DownloadRun::Release(std::size_t row) {
    Impl& run = *m_impl;
    Impl::Row& r = run.rows.at(row);  // a row out of range throws before anything is freed
    run.Discard(row);
    r.state = Impl::State::Released;
}

}  // namespace engine
