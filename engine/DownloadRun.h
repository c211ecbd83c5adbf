// The download engine's face: the pages of a run, downloaded over libcurl while the run waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Limits.h"
#include "engine/Network.h"

namespace engine {

/// What is known of one download besides its body: for the reasons given for a failed check.
struct DownloadInfo {
    bool opened = false;             ///< the final response began
    unsigned error = 0;              ///< the client's error code; 0 when the transfer completed
    std::string errorText;           ///< the client's words for `error`
    long status = 0;                 ///< HTTP status of the final response (0: none)
    std::string finalUrl;            ///< after redirects
    long long announcedLength = -1;  ///< Content-Length of the final response; -1: none
    std::uint64_t received = 0;      ///< body bytes received (decoded)
    double seconds = 0;              ///< from the transfer's start to its end
    /// HTTPS: when the certificate of the server that gave the final response ends, in seconds
    /// since 1970 (UTC); 0 when there was none (not HTTPS, or no response).
    std::int64_t certNotAfter = 0;
    /// ... and the earliest end among all the certificates that server sent, its own included.
    std::int64_t chainNotAfter = 0;
    /// Sent again on a new connection because an HTTP/2 server refused the request or went
    /// away before processing it; `resends` says how many times.
    bool retried = false;
    int resends = 0;
};

/// One page of a run: its body and what is known of its download.
struct Page {
    DownloadInfo info;
    std::string body;
};

/// What a run did inside the engine: how far it went ahead, what it spilled, fetched again or
/// resent. Counted by each run for itself.
struct DownloadStats {
    std::size_t peakHeldAhead = 0;  ///< most memory held for pages ahead at once: bodies and
                                    ///< temporary-file write buffers
    int peakTransfers = 0;          ///< most transfers in flight at once
    std::size_t spilledRows = 0;    ///< pages that went (partly) to the temporary file
    std::size_t refetchedRows = 0;  ///< pages ahead dropped and downloaded again at their turn
    std::size_t urlParses = 0;      ///< URLs parsed
    std::size_t pollsWaited = 0;    ///< network polls while waiting for a page
    std::size_t rowsVisited = 0;    ///< rows looked at by those polls, besides the transfers
    std::size_t peakRowsAhead = 0;  ///< most rows ahead of the current one holding a transfer
    std::size_t resends = 0;        ///< requests sent again after a server left them unprocessed
    std::size_t onePerConnectionSites = 0;  ///< sites taken as allowing one request per connection
};

/// The pages of one run, downloaded in the background of the run's waits: in row order, up to
/// maxTransfers at once, to one site maxPerSite (or maxStreamsPerSite once it answers over
/// HTTP/2), over the run's own connections and the program's DNS cache, TLS session cache and
/// certificate store. Transfers are never paused: pages ahead past the budget wait in an unlinked
/// temporary file. Everything happens on the calling thread, inside Wait; destroying the run
/// drops whatever is still under way.
class DownloadRun {
public:
    /// `headers`: extra request header lines, each ended by CR LF. `keepAlive` is called
    /// regularly while Wait waits; `stopRequested` is asked as often, and a true answer ends the
    /// wait for a page that has not ended.
    DownloadRun(std::vector<std::string> urls, const std::string& agent, const std::string& headers,
                std::function<void()> keepAlive, std::function<bool()> stopRequested);
    /// The URL of a row, asked for when the row is looked at and when it starts, so that a run
    /// keeps no copy of the URLs: the caller's rows hold them.
    using UrlSource = std::function<std::string(std::size_t row)>;
    /// As above, over `rows` rows whose URLs `urlOf` gives; it is called while the run lives.
    DownloadRun(std::size_t rows, UrlSource urlOf, const std::string& agent,
                const std::string& headers, std::function<void()> keepAlive,
                std::function<bool()> stopRequested);
    ~DownloadRun();
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    std::size_t Size() const;
    std::string Url(std::size_t row) const;
    /// Waits until the page of `row` has ended (arrived whole, or failed), downloading the
    /// following rows meanwhile. nullptr when a stop was requested before it ended.
    Page* Wait(std::size_t row);
    /// Frees the page of `row`, which is not asked for again.
    void Release(std::size_t row);
    /// Takes `bytes` out of the budget for pages ahead, before the first Wait: memory the caller
    /// holds for pages it has taken and not yet judged.
    void HoldBack(std::size_t bytes);
    /// What this run has done so far inside the engine.
    const DownloadStats& Stats() const;

    struct Impl;

private:
    DownloadRun(const std::shared_ptr<const std::vector<std::string>>& urls,
                const std::string& agent, const std::string& headers,
                std::function<void()> keepAlive, std::function<bool()> stopRequested);

    std::unique_ptr<Impl> m_impl;
};

}  // namespace engine
