// The program's share of the network: libcurl's start-up, the DNS and TLS session cache, the
// certificate store that is loaded once rather than by every new connection, and the reading of
// a server's certificate ends.
#include "engine/Network.h"

#include <malloc.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/SharedNetwork.h"

namespace engine {

namespace {

// Allocations from this size on are served by mmap and given back when freed.
constexpr int kMmapThreshold = 1 << 20;
constexpr int kTrimThreshold = 32 << 20;

std::string& TestCaFile() {
    static std::string path;
    return path;
}

int g_caStoreLoads = 0;

/// Guards the network's creation and its certificate store: a run may download on a thread of
/// its own while the window's thread downloads a page of its own.
std::mutex g_networkMutex;

/// One lock for each kind of data libcurl shares, taken around each use of it.
std::array<std::mutex, CURL_LOCK_DATA_LAST> g_shareLocks;

void LockShare(CURL* /*easy*/, curl_lock_data data, curl_lock_access /*access*/, void* /*user*/) {
    g_shareLocks[static_cast<std::size_t>(data)].lock();
}

void UnlockShare(CURL* /*easy*/, curl_lock_data data, void* /*user*/) {
    g_shareLocks[static_cast<std::size_t>(data)].unlock();
}

/// What the whole program shares between downloads: DNS answers, TLS sessions and the
/// certificate store. Connections belong to a run and close when it ends.
struct Network {
    CURLSH* share = nullptr;
    X509_STORE* store = nullptr;
    bool storeTried = false;

    Network() {
        share = curl_share_init();
        if (share) {
            curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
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
    const std::lock_guard lock(g_networkMutex);
    NetworkSlot().reset();
    curl_global_cleanup();
}

void UseCaFileForTesting(const std::string& path) {
    const std::lock_guard lock(g_networkMutex);
    TestCaFile() = path;
    if (auto& network = NetworkSlot()) {
        if (network->store)
            X509_STORE_free(network->store);
        network->store = nullptr;
        network->storeTried = false;
    }
}

int CaStoreLoadsForTesting() {
    const std::lock_guard lock(g_networkMutex);
    return g_caStoreLoads;
}

namespace detail {

CURLSH* SharedCache() {
    const std::lock_guard lock(g_networkMutex);
    return TheNetwork().share;
}

CURLcode OnSslContext(CURL* easy, void* sslContext, void* /*unused*/) {
    X509_STORE* store = nullptr;
    {
        const std::lock_guard lock(g_networkMutex);
        store = TheNetwork().Store(easy);
    }
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}

std::int64_t NotAfterOf(const X509* certificate) {
    std::tm when{};
    const ASN1_TIME* notAfter = certificate ? X509_get0_notAfter(certificate) : nullptr;
    if (!notAfter || ASN1_TIME_to_tm(notAfter, &when) != 1)
        return 0;
    return static_cast<std::int64_t>(::timegm(&when));
}

CertificateEnds::~CertificateEnds() {
    X509_free(m_certificate);
}

CertificateEnds::CertificateEnds(CertificateEnds&& other) noexcept
    : certNotAfter(other.certNotAfter),
      chainNotAfter(other.chainNotAfter),
      m_certificate(std::exchange(other.m_certificate, nullptr)) {}

CertificateEnds& CertificateEnds::operator=(CertificateEnds&& other) noexcept {
    if (this != &other) {
        X509_free(m_certificate);
        m_certificate = std::exchange(other.m_certificate, nullptr);
        certNotAfter = other.certNotAfter;
        chainNotAfter = other.chainNotAfter;
    }
    return *this;
}

bool CertificateEnds::Note(const SSL* ssl) {
    X509* leaf = SSL_get0_peer_certificate(ssl);
    if (!leaf)
        return false;
    if (leaf == m_certificate)
        return true;
    certNotAfter = NotAfterOf(leaf);
    chainNotAfter = certNotAfter;
    if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl))
        for (int i = 0; i < sk_X509_num(chain); ++i)
            if (const std::int64_t end = NotAfterOf(sk_X509_value(chain, i));
                end != 0 && (chainNotAfter == 0 || end < chainNotAfter))
                chainNotAfter = end;
    X509_up_ref(leaf);
    X509_free(m_certificate);
    m_certificate = leaf;
    return true;
}

}  // namespace detail

}  // namespace engine
