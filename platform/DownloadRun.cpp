// The internet client over libcurl's multi interface. A run's pages are downloaded ahead of the
// row being judged, on the user-interface thread, while the run waits for that row's page. A run
// pools its connections; one DNS cache, TLS session cache and certificate store serve the whole
// program.
#include "platform/DownloadRun.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <map>
#include <string_view>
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

/// Refuses what the client must not guess at: an empty URL, one without a scheme, another
/// scheme. Returns the site (scheme, host, port) that the URL names.
CURLcode ParseUrl(const std::string& url, std::string& site) {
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

}  // namespace

bool InternetStartup() {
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

struct CDownloadRun::Impl {
    enum class State { Waiting, Running, Ended, Released };

    struct Transfer {
        Impl* run = nullptr;
        std::size_t row = 0;
        std::string url;
        std::string site;
        State state = State::Waiting;
        CURL* easy = nullptr;
        Page page;
        CURLcode result = CURLE_OK;  ///< a failure decided here rather than by libcurl
        char error[CURL_ERROR_SIZE] = {};
        long status = 0;
        bool location = false;
        bool encoded = false;
        bool paused = false;
        std::size_t reserve = 0;
        std::size_t heldCapacity = 0;  ///< body memory counted in heldAhead while it was ahead
        Clock::time_point start;
        Clock::time_point lastByte;
        Clock::time_point pausedAt;
    };

    InternetLimits limits = CurrentInternetLimits();
    CURLM* multi = curl_multi_init();  ///< the run's transfers and its connection pool
    std::string agent;
    curl_slist* headers = nullptr;
    std::function<void()> keepAlive;
    std::function<bool()> stopRequested;
    std::vector<Transfer> rows;
    std::map<std::string, int> runningPerSite;
    /// Body memory that rows ahead may hold: the budget less what else a run needs for them, so
    /// that all it holds for pages ahead stays within the budget.
    std::size_t aheadLimit = 0;
    int running = 0;
    std::size_t current = 0;  ///< the row being waited for; rows after it are ahead
    std::size_t heldAhead = 0;  ///< body bytes of rows ahead of the current one
    std::size_t nextToStart = 0;  ///< no row before it is still waiting to start

    ~Impl() {
        for (Transfer& t : rows)
            Drop(t);
        if (multi)
            curl_multi_cleanup(multi);
        if (headers)
            curl_slist_free_all(headers);
    }

    /// Gives back a transfer's handle and slot; a running transfer is cut off.
    void Drop(Transfer& t) {
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        if (t.state == State::Running) {
            --running;
            --runningPerSite[t.site];
            t.state = State::Ended;
        }
    }

    void End(Transfer& t, CURLcode result) {
        if (t.state == State::Ended || t.state == State::Released)
            return;
        if (t.result == CURLE_OK)
            t.result = result;
        DownloadInfo& info = t.page.info;
        info.error = static_cast<unsigned>(t.result);
        if (t.result != CURLE_OK && info.errorText.empty())
            info.errorText = t.error[0] ? t.error : curl_easy_strerror(t.result);
        // A transfer that ended well with no header and no byte (an empty file) was opened.
        if (t.result == CURLE_OK)
            info.opened = true;
        info.status = t.status;
        info.received = t.page.body.size();
        if (t.easy) {
            char* effective = nullptr;
            if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
                effective)
                info.finalUrl = effective;
        }
        if (info.finalUrl.empty())
            info.finalUrl = t.url;
        if (t.state == State::Running)
            info.seconds = std::chrono::duration<double>(Clock::now() - t.start).count();
        Drop(t);
        t.state = State::Ended;
        t.paused = false;
    }

    /// Starts waiting rows, in row order, while there are free slots and room in the budget.
    void StartTransfers() {
        while (nextToStart < rows.size() && rows[nextToStart].state != State::Waiting)
            ++nextToStart;
        for (std::size_t r = nextToStart; r < rows.size() && running < limits.maxTransfers; ++r) {
            Transfer& t = rows[r];
            if (t.state != State::Waiting)
                continue;
            if (r != current && heldAhead >= aheadLimit)
                break;
            std::string site;
            const CURLcode parsed = ParseUrl(t.url, site);
            if (parsed != CURLE_OK) {
                t.site = site;
                End(t, parsed);
                continue;
            }
            if (runningPerSite[site] >= limits.maxPerSite)
                continue;  // a later row of another site may go first
            t.site = site;
            Start(t);
        }
    }

    void Start(Transfer& t) {
        t.easy = curl_easy_init();
        if (!t.easy) {
            End(t, CURLE_FAILED_INIT);
            return;
        }
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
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
                         t.row == current ? kReceiveBuffer : kAheadReceiveBuffer);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        t.start = t.lastByte = Clock::now();
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            End(t, CURLE_FAILED_INIT);
            return;
        }
        t.state = State::Running;
        ++running;
        ++runningPerSite[t.site];
    }

    void Pause(Transfer& t) {
        t.paused = true;
        t.pausedAt = Clock::now();
    }

    void Resume(Transfer& t) {
        if (!t.paused || !t.easy)
            return;
        // Time spent paused counts against neither the silence nor the total limit.
        const Clock::duration paused = Clock::now() - t.pausedAt;
        t.start += paused;
        t.lastByte += paused;
        t.paused = false;
        curl_easy_pause(t.easy, CURLPAUSE_CONT);  // may deliver held bytes at once
    }

    /// Resumes paused rows, the current one always, the others in row order while the budget
    /// allows.
    void ResumeTransfers() {
        if (current < rows.size())
            Resume(rows[current]);
        for (std::size_t r = current + 1; r < rows.size() && heldAhead < aheadLimit;
             ++r)
            if (rows[r].paused)
                Resume(rows[r]);
    }

    /// Lets libcurl work; with `mayWait`, until something happens or for a short while.
    void Pump(bool mayWait) {
        static Clock::time_point lastKeepAlive;
        int still = 0;
        if (curl_multi_perform(multi, &still) != CURLM_OK) {
            for (Transfer& t : rows)
                if (t.state == State::Running)
                    End(t, CURLE_FAILED_INIT);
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
        for (Transfer& t : rows) {
            if (t.state != State::Running || t.paused)
                continue;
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
        ResumeTransfers();
        StartTransfers();
        if (!mayWait || (current < rows.size() && rows[current].state == State::Ended))
            return;
        // One clock for every transfer, so that a run of quick pages still keeps the window
        // alive.
        if (keepAlive && now - lastKeepAlive >= kKeepAliveEvery) {
            lastKeepAlive = now;
            keepAlive();
        }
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
            if (!informational && !redirect) {
                t.page.info.opened = true;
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

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        Impl& run = *t.run;
        const std::size_t n = size * count;
        t.lastByte = Clock::now();
        t.page.info.opened = true;
        std::string& body = t.page.body;
        if (body.size() + n > run.limits.maxBodyBytes) {
            t.result = CURLE_FILESIZE_EXCEEDED;
            return 0;  // aborts the transfer
        }
        // The memory the body will take once these bytes are in: the announced length at once
        // (a large page is then not copied as it grows), or twice what it had.
        std::size_t capacity = body.capacity();
        if (body.size() + n > capacity)
            capacity = std::max(body.size() + n, t.reserve ? body.size() + t.reserve : 2 * capacity);
        const std::size_t growth = capacity - body.capacity();
        const bool ahead = t.row != run.current;
        if (ahead && growth > 0 && run.heldAhead + growth > run.aheadLimit) {
            run.Pause(t);
            return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes until it is resumed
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
        }
        return n;
    }
};

CDownloadRun::CDownloadRun(std::vector<std::string> urls, const std::string& agent,
                           const std::string& headers, std::function<void()> keepAlive,
                           std::function<bool()> stopRequested)
    : m_impl(std::make_unique<Impl>()) {
    Impl& run = *m_impl;
    run.limits.maxTransfers = std::max(1, run.limits.maxTransfers);
    run.limits.maxPerSite = std::max(1, run.limits.maxPerSite);
    // Besides the bodies: each transfer's receive buffer, libcurl's copy of a paused transfer's
    // last piece, the judged row's larger buffer, and a sixteenth of the budget for the
    // allocator's own overhead.
    const std::size_t buffers = static_cast<std::size_t>(run.limits.maxTransfers) * 2 *
                                    static_cast<std::size_t>(kAheadReceiveBuffer) +
                                static_cast<std::size_t>(kReceiveBuffer) +
                                run.limits.aheadBudgetBytes / 16;
    run.aheadLimit = run.limits.aheadBudgetBytes > buffers ? run.limits.aheadBudgetBytes - buffers
                                                           : 0;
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
    for (std::size_t r = 0; r < urls.size(); ++r) {
        run.rows[r].run = &run;
        run.rows[r].row = r;
        run.rows[r].url = std::move(urls[r]);
    }
    if (CURLM* multi = run.multi) {
        // The run keeps its own queue; these only make sure libcurl never opens more.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(run.limits.maxPerSite));
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS,
                          static_cast<long>(run.limits.maxTransfers));
    } else {
        for (Impl::Transfer& t : run.rows)
            run.End(t, CURLE_FAILED_INIT);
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
    Impl::Transfer& t = run.rows.at(row);
    if (t.state == Impl::State::Released)
        return nullptr;
    if (row != run.current) {
        // The row's memory no longer counts as ahead of the run.
        run.current = row;
        run.heldAhead -= std::min(run.heldAhead, t.heldCapacity);
        t.heldCapacity = 0;
    }
    // Even when the page is there, the transfers below it move on and free slots are filled,
    // so that the downloads keep going while the rows are judged.
    run.Pump(false);
    while (t.state != Impl::State::Ended) {
        if (run.stopRequested && run.stopRequested())
            return nullptr;
        run.Pump(true);
    }
    return &t.page;
}

void CDownloadRun::Release(std::size_t row) {
    Impl::Transfer& t = m_impl->rows.at(row);
    m_impl->Drop(t);
    t.state = Impl::State::Released;
    t.paused = false;
    std::string().swap(t.page.body);
}

}  // namespace platform
