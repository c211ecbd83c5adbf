// Inside the engine: the state of one run (its rows, sites, transfers in flight and the memory
// they hold) shared by the files that each handle one concern of it: DownloadRun.cpp schedules
// and waits, Transfer.cpp runs one transfer and records its facts, Budget.cpp takes in the page
// bytes within the budget for pages ahead.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/DownloadRun.h"
#include "engine/SharedNetwork.h"
#include "engine/SiteQueues.h"
#include "engine/SpillFile.h"

namespace engine {

namespace detail {

using Clock = std::chrono::steady_clock;

// Bytes libcurl takes from the socket per call: large pages arrive in fewer, larger pieces. A
// page started ahead of its turn gets a smaller buffer, since up to maxTransfers of them live at
// once and count against the budget for pages ahead.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr long kAheadReceiveBuffer = 64 * 1024;
// A request that a server declared unprocessed is sent again at most this many times. Each
// time after the first also needs progress: the site answered some request since the last
// attempt began. A server that refuses everything costs two attempts; one that answers other
// requests but never this one costs a bounded few; a server that takes one request per
// connection needs one or two.
constexpr int kMaxResends = 8;
// Writes to the temporary file of pages ahead go out in pieces of this size.
constexpr std::size_t kSpillChunk = 128 * 1024;
static_assert(kAheadReceiveBuffer + kSpillChunk + 64 * 1024 <= kTransferAllowanceBytes);

}  // namespace detail

struct DownloadRun::Impl {
    using Clock = detail::Clock;
    static constexpr std::size_t kNone = SiteQueues::kNone;

    enum class State : std::uint8_t {
        Unscanned,  ///< its URL not looked at yet
        Queued,     ///< in its site's queue
        Running,
        Ended,
        Released,
        Refetch,  ///< dropped ahead of its turn; queued again when its turn comes
    };

    /// A started download and its page.
    struct Transfer {
        Impl* run = nullptr;
        std::size_t row = 0;
        CURL* easy = nullptr;
        Page page;
        CURLcode result = CURLE_OK;  ///< a failure decided here rather than by libcurl
        char error[CURL_ERROR_SIZE] = {};
        long status = 0;
        int redirects = 0;  ///< redirect responses seen
        bool location = false;
        bool encoded = false;
        bool overCap = false;    ///< the body passed maxBodyBytes
        bool dropAhead = false;  ///< no room for it ahead: downloaded again at its turn
        bool spilling = false;   ///< its bytes go on in the temporary file
        std::size_t reserve = 0;
        std::size_t heldCapacity = 0;            ///< body memory counted in heldAhead
        std::size_t heldRecord = 0;              ///< its own memory counted in recordsAhead
        std::vector<SpillFile::Extent> extents;  ///< its bytes in the temporary file, in order
        std::size_t spilled = 0;
        std::string spillBuffer;  ///< bytes on their way to the temporary file
        std::size_t activeIndex = 0;
        Clock::time_point start;
        Clock::time_point lastByte;
        std::size_t answeredAtStart = 0;  ///< its site's answered requests when it started
        /// Its HTTP/2 stream, and the last stream that a GOAWAY of its connection said was
        /// processed (-1: none came), as libcurl told them to it.
        unsigned long stream = 0;
        long goAwayLast = -1;
        bool refused = false;  ///< its stream was refused (REFUSED_STREAM)
    };

    /// What the run keeps of each row of the catalogue, small since a run may have millions.
    struct Row {
        int site = -1;
        State state = State::Unscanned;
        /// Times sent again on a new connection after a server declared the request
        /// unprocessed (at most kMaxResends).
        std::uint8_t resends = 0;
        std::unique_ptr<Transfer> transfer;
    };

    InternetLimits limits = CurrentInternetLimits();
    DownloadStats stats;               ///< what this run has done, counted as it goes
    CURLM* multi = curl_multi_init();  ///< the run's transfers and its connection pool
    std::string agent;
    curl_slist* headers = nullptr;
    std::function<void()> keepAlive;
    std::function<bool()> stopRequested;
    UrlSource urlOf;  ///< each row's URL, from the caller's rows
    std::vector<Row> rows;
    SiteQueues sites{limits.maxPerSite, limits.maxStreamsPerSite};
    std::vector<detail::CertificateEnds> certificates;       ///< of each site, by its id
    std::unordered_map<std::size_t, std::string> filePaths;  ///< of file: rows, decoded
    std::vector<Transfer*> active;                           ///< transfers in flight
    std::size_t scan = 0;                                    ///< rows before it have been looked at
    std::size_t current = 0;  ///< the row being waited for; rows after it are ahead
    /// Body memory that rows ahead may hold: the budget less the receive buffers and the
    /// allocator's overhead, so that all a run holds for pages ahead stays within the budget
    /// when the transfers' buffers fit in it.
    std::size_t aheadLimit = 0;
    std::size_t heldAhead = 0;  ///< body memory of rows ahead of the current one
    /// Memory of the transfers' records of rows ahead, so that pages that end at once (refused,
    /// say) cannot pile up ahead without limit; within a quarter of the budget.
    std::size_t recordsAhead = 0;
    std::size_t rowsAhead = 0;     ///< the rows whose records recordsAhead counts
    std::size_t spillBuffers = 0;  ///< memory of the temporary file's write buffers
    SpillFile spill;
    bool currentSpillFailed = false;
    /// The sockets the run's connections were made with (some closed since): a stalled
    /// transfer's connection is found among them by its local port.
    std::set<curl_socket_t> sockets;

    Impl() = default;
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The run (DownloadRun.cpp): rows scanned, queued and started in row order.
    void Requeue(std::size_t r);
    void Refetch(std::size_t r);
    void Scan(std::size_t r);
    void StartTransfers();
    void KeepAliveIfDue();
    void Pump(bool mayWait);

    // One transfer and its facts (Transfer.cpp).
    void Start(std::size_t r);
    void Detach(Transfer& t);
    void End(Transfer& t, CURLcode result);
    bool Unprocessed(const Transfer& t, CURLcode result) const;
    bool Resend(Transfer& t);
    std::string StallText(const Transfer& t) const;
    void NoteGoAway(std::size_t r, long lastStream);
    void NoteRefused(std::size_t r);
    static int OnDebug(CURL* easy, curl_infotype type, char* data, std::size_t size, void* self);
    static int OnSocket(void* self, curl_socket_t socket, curlsocktype purpose);
    void EndUnstarted(std::size_t r, CURLcode code, const std::string& text = {});
    void NoteCertificate(Transfer& t);
    void NoteMultiplexed(std::size_t r);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

    // The page bytes and the budget for pages ahead (Budget.cpp).
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    bool Spill(Transfer& t, const char* data, std::size_t n);
    bool MaySpillCurrent() const;
    bool StartSpilling(Transfer& t);
    bool MayStartAhead() const;
    void NoteHeld();
    void HoldRecord(Transfer& t);
    void Promote(std::size_t r);
    bool ReadBack(std::size_t r);
    void Discard(std::size_t r);
};

}  // namespace engine
