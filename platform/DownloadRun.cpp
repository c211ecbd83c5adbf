// The internet client over libcurl's multi interface. A run's pages are downloaded ahead of the
// row being judged, on the user-interface thread, while the run waits for that row's page. A run
// pools its connections; one DNS cache, TLS session cache and certificate store serve the whole
// program. Each row's URL is read once; rows wait in their site's queue, and the next to start
// is the first row among the sites with room, so a poll costs what the transfers in flight cost,
// whatever the size of the catalogue. Transfers are never paused (libcurl would keep whatever its
// decoder made of the last piece, and an idle connection may be closed): pages ahead beyond the
// memory budget go on in an unlinked temporary file and come back when their turn comes.
#include "platform/DownloadRun.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <malloc.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSchemes = "http,https,ftp,ftps,file";
constexpr const char* kRedirectSchemes = "http,https";
constexpr long kMaxRedirects = 10;
// Bytes libcurl takes from the socket per call: large pages arrive in fewer, larger pieces. A
// page started ahead of its turn gets a smaller buffer, since up to maxTransfers of them live at
// once and count against the budget for pages ahead.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr long kAheadReceiveBuffer = 64 * 1024;
// Writes to the temporary file of pages ahead go out in pieces of this size.
constexpr std::size_t kSpillChunk = 128 * 1024;
// Allocations from this size on are served by mmap and given back when freed.
constexpr int kMmapThreshold = 1 << 20;
constexpr int kTrimThreshold = 32 << 20;
// A page being judged whose length is not known and that grows past this size goes on in the
// temporary file too.
constexpr std::size_t kGrowInFileAbove = std::size_t{8} << 20;
static_assert(kAheadReceiveBuffer + kSpillChunk + 64 * 1024 <= kTransferAllowanceBytes);
// The window's keep-alive paints and takes the toolkit's events; a few dozen times a second is
// plenty, and calling it on every wake-up would slow down a run of many quick pages.
constexpr auto kKeepAliveEvery = std::chrono::milliseconds(40);
// The longest a wait sleeps in the network poll: bounds how late a Stop is noticed.
constexpr int kPollMs = 40;

std::string& TestCaFile() {
    static std::string path;
    return path;
}

int g_caStoreLoads = 0;
DownloadStatsForTesting g_stats;

/// What the whole program shares between downloads: DNS answers, TLS sessions and the
/// certificate store. Connections belong to a run and close when it ends.
struct Network {
    CURLSH* share = nullptr;
    X509_STORE* store = nullptr;
    bool storeTried = false;

    Network() {
        share = curl_share_init();
        if (share) {
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
    }
    ~Network() { Release(); }
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    void Release() {
        if (share)
            curl_share_cleanup(share);
        if (store)
            X509_STORE_free(store);
        share = nullptr;
        store = nullptr;
        storeTried = false;
    }

    /// The trusted certificates, loaded on first use: libcurl would read the whole system bundle
    /// again for every new connection.
    X509_STORE* Store(CURL* easy) {
        if (storeTried)
            return store;
        storeTried = true;
        ++g_caStoreLoads;
        store = X509_STORE_new();
        if (!store)
            return nullptr;
        bool loaded = false;
        if (!TestCaFile().empty()) {
            loaded = X509_STORE_load_file(store, TestCaFile().c_str()) == 1;
        } else {
            // The same bundle and folder that libcurl was built to trust.
            char* file = nullptr;
            char* path = nullptr;
            curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
            curl_easy_getinfo(easy, CURLINFO_CAPATH, &path);
            if (file && *file)
                loaded = X509_STORE_load_file(store, file) == 1 || loaded;
            if (path && *path)
                loaded = X509_STORE_load_path(store, path) == 1 || loaded;
        }
        if (!loaded) {
            X509_STORE_free(store);
            store = nullptr;
            return nullptr;
        }
        // As libcurl sets it on its own store: a trusted intermediate may end a chain.
        X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
        return store;
    }
};

std::unique_ptr<Network>& NetworkSlot() {
    static std::unique_ptr<Network> network;
    return network;
}

Network& TheNetwork() {
    auto& slot = NetworkSlot();
    if (!slot)
        slot = std::make_unique<Network>();
    return *slot;
}

/// Hands every TLS connection the one shared certificate store; verification stays on.
CURLcode OnSslContext(CURL* easy, void* sslContext, void*) {
    X509_STORE* store = TheNetwork().Store(easy);
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}

/// A certificate's notAfter in seconds since 1970 (UTC); 0 when it cannot be read.
std::int64_t NotAfterOf(const X509* certificate) {
    std::tm when{};
    const ASN1_TIME* notAfter = certificate ? X509_get0_notAfter(certificate) : nullptr;
    if (!notAfter || ASN1_TIME_to_tm(notAfter, &when) != 1)
        return 0;
    return static_cast<std::int64_t>(::timegm(&when));
}

/// Refuses what the client must not guess at: an empty URL, one without a scheme, another
/// scheme. Gives the site (scheme, host, port) that the URL names and, for a file: URL, the
/// local path.
CURLcode ParseUrl(const std::string& url, std::string& site, std::string& path) {
    ++g_stats.urlParses;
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

/// Asks for transparent huge pages on a large reserved body buffer: taking in a 100 MiB page is
/// then bound by copying rather than by one page fault per 4 KiB.
void AdviseHugePages(std::string& buffer) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (buffer.capacity() < 2 * kHuge)
        return;
    const auto first = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (first + buffer.capacity()) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer;
#endif
}

bool HeaderNameIs(std::string_view line, std::string_view name) {
    return line.size() > name.size() && curl_strnequal(line.data(), name.data(), name.size());
}

/// A file in $TMPDIR, unlinked from the start, that holds the pages ahead which do not fit in
/// the memory budget. Made on first need; freed parts are given back to the file system.
class SpillFile {
public:
    using Extent = std::pair<off_t, std::size_t>;

    SpillFile() = default;
    ~SpillFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    /// Whether the file may take `n` more bytes: it has room, or is still to be made.
    bool MayTake(std::size_t n) const { return !m_tried || (m_fd >= 0 && Room() >= n); }
    /// Bytes the file may still take.
    std::size_t Room() const { return m_cap > m_held ? m_cap - m_held : 0; }

    bool Open(std::size_t budget) {
        if (m_tried)
            return m_fd >= 0;
        m_tried = true;
        const char* dir = std::getenv("TMPDIR");
        if (!dir || !*dir)
            dir = "/tmp";
        m_fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600);
        if (m_fd < 0) {
            // File systems without O_TMPFILE: a named file, unlinked at once.
            std::string name = std::string(dir) + "/sitequill-XXXXXX";
            m_fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_fd >= 0)
                ::unlink(name.c_str());
        }
        if (m_fd < 0)
            return false;
        // Never more than a quarter of the free space, so a run cannot fill the disk.
        struct statvfs fs {};
        m_cap = budget;
        if (::fstatvfs(m_fd, &fs) == 0)
            m_cap = std::min<std::size_t>(budget,
                                          static_cast<std::size_t>(fs.f_bavail) * fs.f_frsize / 4);
        return true;
    }

    /// Appends `n` bytes as the next piece of a page. false when the file cannot take them.
    bool Write(const char* data, std::size_t n, std::vector<Extent>& extents) {
        if (m_fd < 0 || n > Room())
            return false;
        for (std::size_t done = 0; done < n;) {
            const ssize_t w =
                ::pwrite(m_fd, data + done, n - done, m_end + static_cast<off_t>(done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;  // a full disk: the caller drops the page
            done += static_cast<std::size_t>(w);
        }
        if (!extents.empty() &&
            extents.back().first + static_cast<off_t>(extents.back().second) == m_end)
            extents.back().second += n;
        else
            extents.emplace_back(m_end, n);
        m_end += static_cast<off_t>(n);
        m_held += n;
        return true;
    }

    /// Appends the pieces, in order, to `into`.
    bool Read(const std::vector<Extent>& extents, std::string& into) const {
        std::size_t total = 0;
        for (const Extent& e : extents)
            total += e.second;
        std::size_t at = into.size();
        into.resize(at + total);
        for (const Extent& e : extents) {
            for (std::size_t done = 0; done < e.second;) {
                const ssize_t r = ::pread(m_fd, into.data() + at, e.second - done,
                                          e.first + static_cast<off_t>(done));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    return false;
                done += static_cast<std::size_t>(r);
                at += static_cast<std::size_t>(r);
            }
        }
        return true;
    }

    void Free(std::vector<Extent>& extents) {
        for (const Extent& e : extents) {
            ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, e.first,
                        static_cast<off_t>(e.second));
            m_held -= std::min(m_held, e.second);
        }
        extents.clear();
        extents.shrink_to_fit();
    }

private:
    int m_fd = -1;
    bool m_tried = false;
    off_t m_end = 0;
    std::size_t m_held = 0;
    std::size_t m_cap = 0;
};

/// The keep-alive's clock, one for the program: a run of quick pages keeps the window alive as
/// well as one slow page does.
Clock::time_point g_lastKeepAlive;

std::string SizeText(std::size_t bytes) {
    if (bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool InternetStartup() {
    // Pages are large and short-lived. Served by mmap, a page gives its memory back when it is
    // freed; glibc would otherwise raise its threshold after the first large free and keep
    // pages of up to 32 MiB in a heap that does not shrink, beyond the budget for pages ahead.
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    // Fixing that threshold also fixes the heap's trim threshold at its small default, and a
    // long run would then give memory back and take it again all the time.
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    // Transfers run with CURLOPT_NOSIGNAL; a peer that goes away must fail a write, never end
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void InternetCleanup() {
    NetworkSlot().reset();
    curl_global_cleanup();
}

InternetLimits& CurrentInternetLimits() {
    static InternetLimits limits;
    return limits;
}

void UseCaFileForTesting(const std::string& path) {
    TestCaFile() = path;
    if (auto& network = NetworkSlot()) {
        if (network->store)
            X509_STORE_free(network->store);
        network->store = nullptr;
        network->storeTried = false;
    }
}

int CaStoreLoadsForTesting() {
    return g_caStoreLoads;
}

DownloadStatsForTesting LastDownloadStatsForTesting() {
    return g_stats;
}

struct CDownloadRun::Impl {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    enum class State : std::uint8_t {
        Unscanned,  ///< its URL not looked at yet
        Queued,     ///< in its site's queue
        Running,
        Ended,
        Released,
        Refetch,  ///< dropped ahead of its turn; queued again when its turn comes
    };

    /// One scheme, host and port: its transfers in flight and its rows waiting, in row order.
    struct Site {
        bool file = false;
        bool tls = false;
        bool multiplexed = false;  ///< answered over HTTP/2: many requests on one connection
        int running = 0;
        std::deque<std::size_t> queue;
        std::size_t readyRow = kNone;  ///< its first row, while it is in `ready`
        /// The last server certificate seen for it (a reference held, so that the same pointer
        /// is the same certificate) and its ends: read once per handshake, not per page.
        X509* certificate = nullptr;
        std::int64_t certNotAfter = 0;
        std::int64_t chainNotAfter = 0;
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
        std::vector<SpillFile::Extent> extents;  ///< its bytes in the temporary file, in order
        std::size_t spilled = 0;
        std::string spillBuffer;  ///< bytes on their way to the temporary file
        std::size_t activeIndex = 0;
        Clock::time_point start;
        Clock::time_point lastByte;
    };

    struct Row {
        std::string url;
        int site = -1;
        State state = State::Unscanned;
        bool retried = false;  ///< sent again once after an HTTP/2 server went away
        std::unique_ptr<Transfer> transfer;
    };

    InternetLimits limits = CurrentInternetLimits();
    CURLM* multi = curl_multi_init();  ///< the run's transfers and its connection pool
    std::string agent;
    curl_slist* headers = nullptr;
    std::function<void()> keepAlive;
    std::function<bool()> stopRequested;
    std::vector<Row> rows;
    std::vector<Site> sites;
    std::unordered_map<std::string, int> siteIds;
    std::unordered_map<std::size_t, std::string> filePaths;  ///< of file: rows, decoded
    /// Sites that may start a row now, by their first waiting row: the next row to start is
    /// the first of these, or the next row not scanned yet.
    std::set<std::pair<std::size_t, int>> ready;
    std::vector<Transfer*> active;  ///< transfers in flight
    std::size_t scan = 0;           ///< rows before it have been looked at
    std::size_t current = 0;        ///< the row being waited for; rows after it are ahead
    /// Body memory that rows ahead may hold: the budget less the receive buffers and the
    /// allocator's overhead, so that all a run holds for pages ahead stays within the budget
    /// when the transfers' buffers fit in it.
    std::size_t aheadLimit = 0;
    std::size_t heldAhead = 0;     ///< body memory of rows ahead of the current one
    std::size_t spillBuffers = 0;  ///< memory of the temporary file's write buffers
    SpillFile spill;
    bool currentSpillFailed = false;

    ~Impl() {
        while (!active.empty())
            Detach(*active.back());
        for (Site& s : sites)
            X509_free(s.certificate);
        if (multi)
            curl_multi_cleanup(multi);
        if (headers)
            curl_slist_free_all(headers);
    }

    int Limit(const Site& s) const {
        return s.multiplexed ? std::max(limits.maxPerSite, limits.maxStreamsPerSite)
                             : limits.maxPerSite;
    }

    /// Puts the site in `ready` when it has a row waiting and room for it.
    void Refresh(int id) {
        Site& s = sites[static_cast<std::size_t>(id)];
        if (s.readyRow != kNone) {
            ready.erase({s.readyRow, id});
            s.readyRow = kNone;
        }
        if (!s.queue.empty() && s.running < Limit(s)) {
            s.readyRow = s.queue.front();
            ready.insert({s.readyRow, id});
        }
    }

    void NoteHeld() {
        g_stats.peakHeldAhead = std::max(g_stats.peakHeldAhead, heldAhead + spillBuffers);
    }

    /// Takes a transfer off the network and gives back its slot; its page stays.
    void Detach(Transfer& t) {
        if (!t.easy)
            return;
        curl_multi_remove_handle(multi, t.easy);
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
        Transfer* last = active.back();
        active[t.activeIndex] = last;
        last->activeIndex = t.activeIndex;
        active.pop_back();
        const int id = rows[t.row].site;
        --sites[static_cast<std::size_t>(id)].running;
        Refresh(id);
        if (t.spilling) {
            spillBuffers -= t.spillBuffer.capacity();
            if (!t.spillBuffer.empty() &&
                !spill.Write(t.spillBuffer.data(), t.spillBuffer.size(), t.extents))
                t.dropAhead = true;
            t.spilled += t.spillBuffer.size();
            std::string().swap(t.spillBuffer);
        }
    }

    /// Frees what a transfer holds, on the network, in memory and in the temporary file.
    void Discard(std::size_t r) {
        Row& row = rows[r];
        if (!row.transfer)
            return;
        Transfer& t = *row.transfer;
        Detach(t);
        heldAhead -= std::min(heldAhead, t.heldCapacity);
        spill.Free(t.extents);
        row.transfer.reset();
    }

    /// Puts a row dropped ahead back in its site's queue: it is the first of its site to start.
    void Requeue(std::size_t r) {
        Row& row = rows[r];
        row.state = State::Queued;
        sites[static_cast<std::size_t>(row.site)].queue.push_front(r);
        Refresh(row.site);
    }

    /// The row, dropped ahead, starts again when its turn comes.
    void Refetch(std::size_t r) {
        Discard(r);
        ++g_stats.refetchedRows;
        if (r == current)
            Requeue(r);
        else
            rows[r].state = State::Refetch;
    }

    /// The row has ended, well or not; its page waits to be judged.
    void End(Transfer& t, CURLcode result) {
        Row& row = rows[t.row];
        if (row.state == State::Ended || row.state == State::Released)
            return;
        const bool wasRunning = t.easy != nullptr;
        if (t.easy) {
            char* effective = nullptr;
            if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
                effective)
                t.page.info.finalUrl = effective;
        }
        Detach(t);  // also writes what waits in its buffer to the temporary file
        if (t.dropAhead) {
            Refetch(t.row);
            return;
        }
        if (Unprocessed(t, result) && !row.retried) {
            // Sent again, once; the connection that failed it is closed by now.
            const std::size_t r = t.row;
            Discard(r);  // frees t
            row.retried = true;
            Requeue(r);
            return;
        }
        if (t.result == CURLE_OK)
            t.result = result;
        DownloadInfo& info = t.page.info;
        info.error = static_cast<unsigned>(t.result);
        if (t.overCap)
            info.errorText = "Page larger than the size limit of " + SizeText(limits.maxBodyBytes);
        else if (t.result != CURLE_OK && t.redirects > kMaxRedirects)
            info.errorText =
                "More than " + std::to_string(kMaxRedirects) + " redirects (the redirect limit)";
        else if (t.result != CURLE_OK && info.errorText.empty())
            info.errorText = t.error[0] ? t.error : curl_easy_strerror(t.result);
        // A transfer that ended well with no header and no byte (an empty file) was opened.
        if (t.result == CURLE_OK)
            info.opened = true;
        info.status = t.status;
        info.received = t.page.body.size() + t.spilled;
        if (info.finalUrl.empty())
            info.finalUrl = row.url;
        if (wasRunning)
            info.seconds = std::chrono::duration<double>(Clock::now() - t.start).count();
        row.state = State::Ended;
    }

    /// Whether the transfer failed as a request an HTTP/2 server never processed does: refused,
    /// or cut off by the server going away (GOAWAY and a close) before one byte of its answer.
    /// libcurl 7.88 retries most of those itself; the one whose read met the GOAWAY and the
    /// close at once ends with a framing or partial-stream error. A request that got a status
    /// line, or any failure of our own making, is never sent again.
    bool Unprocessed(const Transfer& t, CURLcode result) const {
        if (t.result != CURLE_OK || t.status != 0 || t.redirects != 0 || t.page.info.opened ||
            !t.page.body.empty() || t.spilled != 0)
            return false;
        if (result != CURLE_HTTP2 && result != CURLE_PARTIAL_FILE && result != CURLE_HTTP2_STREAM)
            return false;
        return sites[static_cast<std::size_t>(rows[t.row].site)].multiplexed;
    }

    /// Ends a row that never reached the network.
    void EndUnstarted(std::size_t r, CURLcode code, const std::string& text = {}) {
        Row& row = rows[r];
        row.transfer = std::make_unique<Transfer>();
        row.transfer->run = this;
        row.transfer->row = r;
        row.transfer->page.info.errorText = text;
        row.state = State::Running;
        End(*row.transfer, code);
    }

    /// Looks at a row's URL, once per run: its site, or the reason it cannot be fetched.
    void Scan(std::size_t r) {
        Row& row = rows[r];
        ++g_stats.rowsVisited;
        std::string siteKey;
        std::string path;
        const CURLcode parsed = ParseUrl(row.url, siteKey, path);
        if (parsed != CURLE_OK) {
            EndUnstarted(r, parsed);
            return;
        }
        auto [it, added] = siteIds.try_emplace(siteKey, static_cast<int>(sites.size()));
        if (added) {
            sites.emplace_back();
            sites.back().file = siteKey.starts_with("file:");
            sites.back().tls = siteKey.starts_with("https:");
        }
        row.site = it->second;
        if (sites[static_cast<std::size_t>(row.site)].file)
            filePaths[r] = std::move(path);
        row.state = State::Queued;
        Site& s = sites[static_cast<std::size_t>(row.site)];
        s.queue.push_back(r);
        if (s.queue.size() == 1)
            Refresh(row.site);
    }

    /// Whether a row ahead of the current one may start: its page has room in memory, or may
    /// go to the temporary file.
    bool MayStartAhead() const { return heldAhead < aheadLimit || spill.MayTake(kSpillChunk); }

    /// Starts rows in row order while there are free slots: each start takes the first row
    /// among the sites' first waiting rows and the rows not scanned yet.
    void StartTransfers() {
        while (static_cast<int>(active.size()) < limits.maxTransfers) {
            const std::size_t first = ready.empty() ? kNone : ready.begin()->first;
            if (scan < rows.size() && scan < first) {
                Scan(scan++);
                continue;
            }
            if (first == kNone || (first != current && !MayStartAhead()))
                return;
            const int id = ready.begin()->second;
            sites[static_cast<std::size_t>(id)].queue.pop_front();
            ++g_stats.rowsVisited;
            if (rows[first].state == State::Queued)  // not released meanwhile
                Start(first);
            Refresh(id);
        }
    }

    void Start(std::size_t r) {
        Row& row = rows[r];
        Site& site = sites[static_cast<std::size_t>(row.site)];
        if (site.file) {
            // A FIFO would block the open for as long as nobody writes to it, a device could
            // be endless: only regular files are read.
            const std::string& path = filePaths[r];
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
                const char* kind = S_ISDIR(st.st_mode)    ? "a directory"
                                   : S_ISFIFO(st.st_mode) ? "a FIFO"
                                   : S_ISCHR(st.st_mode)  ? "a character device"
                                   : S_ISBLK(st.st_mode)  ? "a block device"
                                   : S_ISSOCK(st.st_mode) ? "a socket"
                                                          : "not a regular file";
                EndUnstarted(r, CURLE_FILE_COULDNT_READ_FILE,
                             "Not a regular file: " + path + " is " + kind);
                return;
            }
        }
        row.transfer = std::make_unique<Transfer>();
        Transfer& t = *row.transfer;
        t.run = this;
        t.row = r;
        t.page.info.retried = row.retried;
        row.state = State::Running;
        t.easy = curl_easy_init();
        if (!t.easy) {
            End(t, CURLE_FAILED_INIT);
            return;
        }
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_URL, row.url.c_str());
        curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        // Any encoding libcurl can decode; the page judged is always the decoded body.
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        // A direct connection whatever the environment's proxy variables say.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kSchemes);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectSchemes);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
        // Until a site is known to multiplex, its new transfers wait for its first connection
        // rather than each opening one: over HTTP/2 they then share it.
        if (site.tls)
            curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // The certificate store comes from OnSslContext, loaded once for the program.
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
        curl_easy_setopt(e, CURLOPT_SHARE, TheNetwork().share);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE,
                         r == current ? kReceiveBuffer : kAheadReceiveBuffer);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        t.start = t.lastByte = Clock::now();
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            curl_easy_cleanup(e);
            t.easy = nullptr;
            End(t, CURLE_FAILED_INIT);
            return;
        }
        t.activeIndex = active.size();
        active.push_back(&t);
        ++site.running;
        g_stats.peakTransfers = std::max(g_stats.peakTransfers, static_cast<int>(active.size()));
    }

    /// The row's turn has come. What it took ahead still counts until the row is released, so
    /// that the rows below cannot take that memory while it is still held. A page on its way
    /// to the temporary file goes on there until it ends.
    void Promote(std::size_t r) {
        Row& row = rows[r];
        if (row.transfer && row.transfer->dropAhead && row.state != State::Ended)
            Refetch(r);
    }

    /// Brings an ended page's bytes in the temporary file into memory, in one piece of its
    /// exact size. false when they cannot be read: the row is then downloaded again.
    bool ReadBack(std::size_t r) {
        Transfer& t = *rows[r].transfer;
        if (t.extents.empty())
            return true;
        std::string& body = t.page.body;
        if (t.page.info.error == 0) {
            body.reserve(body.size() + t.spilled);
            if (!spill.Read(t.extents, body)) {
                Refetch(r);
                return false;
            }
        }
        spill.Free(t.extents);
        t.spilling = false;
        t.spilled = 0;
        return true;
    }

    void KeepAliveIfDue() {
        const Clock::time_point now = Clock::now();
        if (keepAlive && now - g_lastKeepAlive >= kKeepAliveEvery) {
            g_lastKeepAlive = now;
            keepAlive();
        }
    }

    /// Lets libcurl work; with `mayWait`, until something happens or for a short while.
    void Pump(bool mayWait) {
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
                std::snprintf(t.error, sizeof t.error, "No data received for %ld ms",
                              limits.stallTimeoutMs);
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
        ++g_stats.pollsWaited;
        KeepAliveIfDue();
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        t.lastByte = Clock::now();
        if (line.starts_with("HTTP/")) {
            t.status = 0;
            t.location = false;
            t.encoded = false;
            t.page.info.announcedLength = -1;
            if (t.redirects == 0 && (line.starts_with("HTTP/2") || line.starts_with("HTTP/3")))
                t.run->NoteMultiplexed(t.row);
            const auto space = line.find(' ');
            if (space != std::string_view::npos)
                for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                     ++i)
                    t.status = t.status * 10 + (line[i] - '0');
        } else if (HeaderNameIs(line, "location:")) {
            t.location = true;
        } else if (HeaderNameIs(line, "content-encoding:")) {
            t.encoded = true;
        } else if (line == "\r\n" || line == "\n") {
            // The end of a header block: final unless informational or a redirect to follow.
            const bool informational = t.status >= 100 && t.status < 200;
            const bool redirect = t.status >= 300 && t.status < 400 && t.location;
            if (redirect)
                ++t.redirects;
            if (!informational && !redirect) {
                t.page.info.opened = true;
                t.run->NoteCertificate(t);
                curl_off_t length = -1;
                curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                // The announced length of a compressed body says nothing of the decoded page.
                if (!t.encoded)
                    t.page.info.announcedLength = length;
                if (length > 0)
                    t.reserve = std::min<std::size_t>(static_cast<std::size_t>(length),
                                                      t.run->limits.maxBodyBytes);
            }
        }
        return size * count;
    }

    /// The ends of the certificates of the connection that gives the transfer its final
    /// response. A reused connection or a resumed session hands over the certificate object of
    /// its handshake, which the site keeps: the chain is read again only for a new one.
    void NoteCertificate(Transfer& t) {
        const curl_tlssessioninfo* tls = nullptr;
        if (curl_easy_getinfo(t.easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
            tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals)
            return;
        const SSL* ssl = static_cast<const SSL*>(tls->internals);
        X509* leaf = SSL_get0_peer_certificate(ssl);
        if (!leaf)
            return;
        Site& s = sites[static_cast<std::size_t>(rows[t.row].site)];
        if (leaf != s.certificate) {
            s.certNotAfter = NotAfterOf(leaf);
            s.chainNotAfter = s.certNotAfter;
            if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl))
                for (int i = 0; i < sk_X509_num(chain); ++i)
                    if (const std::int64_t end = NotAfterOf(sk_X509_value(chain, i));
                        end != 0 && (s.chainNotAfter == 0 || end < s.chainNotAfter))
                        s.chainNotAfter = end;
            X509_up_ref(leaf);
            X509_free(s.certificate);
            s.certificate = leaf;
        }
        t.page.info.certNotAfter = s.certNotAfter;
        t.page.info.chainNotAfter = s.chainNotAfter;
    }

    void NoteMultiplexed(std::size_t r) {
        const int id = rows[r].site;
        Site& s = sites[static_cast<std::size_t>(id)];
        if (!s.multiplexed) {
            s.multiplexed = true;
            Refresh(id);
        }
    }

    /// Sends a piece of a page ahead to the temporary file. false when it cannot take it.
    bool Spill(Transfer& t, const char* data, std::size_t n) {
        if (t.spillBuffer.size() + n > kSpillChunk) {
            if (!spill.Write(t.spillBuffer.data(), t.spillBuffer.size(), t.extents))
                return false;
            t.spilled += t.spillBuffer.size();
            t.spillBuffer.clear();
        }
        if (n >= kSpillChunk) {
            if (!spill.Write(data, n, t.extents))
                return false;
            t.spilled += n;
            return true;
        }
        if (spill.Room() < t.spillBuffer.size() + n)
            return false;
        t.spillBuffer.append(data, n);
        return true;
    }

    /// Whether the page being judged may go to the temporary file: there is room for all of
    /// it, and that never failed in this run.
    bool MaySpillCurrent() const {
        return !currentSpillFailed && spill.MayTake(limits.maxBodyBytes);
    }

    bool StartSpilling(Transfer& t) {
        if (!spill.Open(limits.spillBudgetBytes) || spill.Room() < kSpillChunk)
            return false;
        t.spilling = true;
        t.reserve = 0;
        t.spillBuffer.reserve(kSpillChunk);
        spillBuffers += t.spillBuffer.capacity();
        ++g_stats.spilledRows;
        NoteHeld();
        return true;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        Impl& run = *t.run;
        const std::size_t n = size * count;
        t.lastByte = Clock::now();
        t.page.info.opened = true;
        std::string& body = t.page.body;
        if (body.size() + t.spilled + t.spillBuffer.size() + n > run.limits.maxBodyBytes) {
            t.result = CURLE_FILESIZE_EXCEEDED;
            t.overCap = true;
            return 0;  // aborts the transfer
        }
        if (t.spilling) {
            if (run.Spill(t, data, n))
                return n;
            t.dropAhead = true;
            return 0;
        }
        // The memory the body will take once these bytes are in: the announced length at once
        // (a large page is then not copied as it grows), or twice what it had.
        std::size_t capacity = body.capacity();
        if (body.size() + n > capacity)
            capacity = std::max(body.size() + n,
                                std::min(t.reserve ? body.size() + t.reserve : 2 * capacity,
                                         run.limits.maxBodyBytes));
        const std::size_t growth = capacity - body.capacity();
        const bool ahead = t.row != run.current;
        if (!ahead && growth > 0 && body.size() >= kGrowInFileAbove && run.MaySpillCurrent()) {
            // A large page of unknown length: growing it in memory would hold the old copy
            // beside the new one. It goes on in the temporary file and comes back whole.
            if (run.StartSpilling(t)) {
                if (run.Spill(t, data, n))
                    return n;
                run.currentSpillFailed = true;
                t.dropAhead = true;  // its bytes are partly in the file: downloaded again
                return 0;
            }
        }
        if (ahead && growth > 0 && run.heldAhead + growth > run.aheadLimit) {
            // Past the budget: the page goes on in the temporary file, or, when there is none,
            // is dropped and downloaded again at its turn. Never paused: a paused transfer
            // leaves libcurl holding whatever its decoder made of the last piece, and a server
            // may close a connection that waits too long.
            if (run.StartSpilling(t) && run.Spill(t, data, n))
                return n;
            t.dropAhead = true;
            return 0;
        }
        if (growth > 0) {
            body.reserve(capacity);
            if (t.reserve)
                AdviseHugePages(body);
        }
        t.reserve = 0;
        body.append(data, n);
        if (ahead) {
            run.heldAhead += body.capacity() - t.heldCapacity;
            t.heldCapacity = body.capacity();
            run.NoteHeld();
        }
        return n;
    }
};

CDownloadRun::CDownloadRun(std::vector<std::string> urls, const std::string& agent,
                           const std::string& headers, std::function<void()> keepAlive,
                           std::function<bool()> stopRequested)
    : m_impl(std::make_unique<Impl>()) {
    Impl& run = *m_impl;
    g_stats = {};
    run.limits.maxTransfers = std::max(1, run.limits.maxTransfers);
    run.limits.maxPerSite = std::max(1, run.limits.maxPerSite);
    // Besides the bodies: each transfer's receive buffer and libcurl's copy of its last piece,
    // the judged row's larger buffer, and a sixteenth of the budget for the allocator.
    const std::size_t buffers = static_cast<std::size_t>(run.limits.maxTransfers) * 2 *
                                    static_cast<std::size_t>(kAheadReceiveBuffer) +
                                static_cast<std::size_t>(kReceiveBuffer) +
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
    run.rows.resize(urls.size());
    for (std::size_t r = 0; r < urls.size(); ++r)
        run.rows[r].url = std::move(urls[r]);
    if (CURLM* multi = run.multi) {
        // The run keeps its own queue; these only make sure libcurl never opens more.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(run.limits.maxPerSite));
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS,
                          static_cast<long>(run.limits.maxTransfers));
    } else {
        for (std::size_t r = 0; r < run.rows.size(); ++r)
            run.EndUnstarted(r, CURLE_FAILED_INIT);
        run.scan = run.rows.size();
    }
}

CDownloadRun::~CDownloadRun() = default;

std::size_t CDownloadRun::Size() const {
    return m_impl->rows.size();
}

const std::string& CDownloadRun::Url(std::size_t row) const {
    return m_impl->rows.at(row).url;
}

Page* CDownloadRun::Wait(std::size_t row) {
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

void CDownloadRun::Release(std::size_t row) {
    Impl& run = *m_impl;
    run.rows.at(row);
    run.Discard(row);
    run.rows[row].state = Impl::State::Released;
}

}  // namespace platform
