// A web server on 127.0.0.1 that serves each connection on a thread of its own, over plain TCP or
// TLS, keeps connections alive and counts how many are open at once: for the tests and
// benchmarks that download many pages at the same time.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sqtest {

/// Open connections and requests, possibly shared by several servers.
struct ServerCounter {
    std::atomic<int> accepted{0};  ///< connections, in all
    std::atomic<int> open{0};
    std::atomic<int> maxOpen{0};
    std::atomic<int> inFlight{0};  ///< requests read and not yet answered
    std::atomic<int> maxInFlight{0};
    std::atomic<int> requests{0};
};
struct ServerOptions {
    ServerCounter* counter = nullptr;  ///< may be shared; when null the server counts on its own
    std::string certFile;              ///< with keyFile (PEM): a TLS server
    std::string keyFile;
    /// Each response waits this long first, as a distant server's would; a client that
    /// hangs up meanwhile gets none.
    std::chrono::milliseconds delay{0};
};

class ThreadedServer {
public:
    using Counter = ServerCounter;
    using Options = ServerOptions;
    /// Makes the whole response (status line, headers, body) to one request's header block.
    using Respond = std::function<std::string(const std::string& request)>;

    explicit ThreadedServer(Respond respond, const Options& options = {});
    ~ThreadedServer();
    ThreadedServer(const ThreadedServer&) = delete;
    ThreadedServer& operator=(const ThreadedServer&) = delete;

    std::string Url(const std::string& path) const;
    int Port() const { return m_port; }
    Counter& Count() { return *m_counter; }

    /// A response with a body, kept alive.
    static std::string Ok(const std::string& body, const std::string& type = "text/html");
    /// Answers every request with Ok(body).
    static Respond Always(std::string body);

private:
    void Serve(int socket);

    Respond m_respond;
    Counter m_ownCounter;
    Counter* m_counter;
    void* m_tls = nullptr;  ///< SSL_CTX*
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::vector<int> m_sockets;
};

/// A certificate authority made for a test, and certificates for 127.0.0.1 signed by it or not,
/// in a directory of their own (made with the openssl command).
struct TestCertificates {
    explicit TestCertificates(const std::string& directory);
    std::string caFile;    ///< the authority's certificate
    std::string certFile;  ///< for 127.0.0.1 and localhost, signed by the authority
    std::string keyFile;
    std::string wrongHostCert;  ///< for another host name, signed by the authority
    std::string wrongHostKey;
    std::string selfSignedCert;  ///< for 127.0.0.1, signed by nobody the client trusts
    std::string selfSignedKey;
};

/// A certificate chain whose ends the test chooses: an authority, an intermediate signed by
/// it, and a certificate for 127.0.0.1 signed by the intermediate, each valid from now for
/// its number of days (made with the openssl command).
struct ChainCertificates {
    ChainCertificates(const std::string& directory, int caDays, int intermediateDays, int leafDays);
    std::string caFile;    ///< the authority's certificate, to trust
    std::string certFile;  ///< the server's certificate followed by the intermediate's
    std::string keyFile;
    std::string leafFile;          ///< the server's certificate alone
    std::string intermediateFile;  ///< the intermediate's alone
};

/// A certificate's notAfter in seconds since 1970, as the openssl command reads it.
long long NotAfterOf(const std::string& certFile);

}  // namespace sqtest
