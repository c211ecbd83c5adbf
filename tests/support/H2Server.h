// A web server on 127.0.0.1 over TLS that speaks HTTP/2 (ALPN "h2") or HTTP/1.1, answers each
// request after a chosen delay, and counts connections and requests at once: for the tests and
// benchmarks of multiplexed downloads. One thread serves every connection.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace sqtest {

class H2Server {
public:
    struct Options {
        std::string certFile;  ///< PEM, with keyFile
        std::string keyFile;
        bool http2 = true;                   ///< offer h2 by ALPN; false: HTTP/1.1 only
        std::chrono::milliseconds delay{0};  ///< before each response
        unsigned maxStreams = 256;           ///< streams at once that one connection allows
        /// After this many requests on its first connection (0: never), the server goes away
        /// there as on a graceful reload: answers to those, a GOAWAY naming the last of them,
        /// then the connection closed. Requests above it are never processed; later
        /// connections serve as usual.
        int goAwayAfter = 0;
        /// One request per connection: on a connection's first request, a GOAWAY naming it as
        /// the last stream at once, then its answer, then the connection closed. The requests
        /// sent after it on that connection are never processed.
        bool onePerConnection = false;
        /// No request processed at all: on a connection's first request, a GOAWAY that names no
        /// stream as processed, then the connection closed.
        bool refuseEvery = false;
        /// Content-Length announces this many bytes more than the body: every answer is cut.
        std::size_t lengthBeyond = 0;
        /// Each answer's status, headers and this many bytes of its body, then, after
        /// resetDelay (0: in the same write), the stream reset with resetError (0: never): a
        /// server that changes its mind midway. Only paths that begin with resetPrefix.
        std::size_t resetAfter = 0;
        unsigned resetError = 7;  ///< REFUSED_STREAM; 2 is INTERNAL_ERROR
        std::chrono::milliseconds resetDelay{50};
        std::string resetPrefix = "/";
        /// The body for a request's path; by default "Welcome to " and the path.
        std::function<std::string(const std::string& path)> page;
    };
    struct Counts {
        std::atomic<int> connections{0};  ///< accepted in all
        std::atomic<int> open{0};
        std::atomic<int> maxOpen{0};
        std::atomic<int> h2Connections{0};  ///< of those, that chose HTTP/2
        std::atomic<int> requests{0};
        std::atomic<int> inFlight{0};  ///< requests received and not yet answered whole
        std::atomic<int> maxInFlight{0};
        std::atomic<int> maxInFlightOnOne{0};  ///< most at once on one connection
        std::atomic<int> goAways{0};           ///< GOAWAY frames sent
        std::atomic<int> unprocessed{0};       ///< requests above a GOAWAY's last stream, ignored
    };

    explicit H2Server(Options options);
    ~H2Server();
    H2Server(const H2Server&) = delete;
    H2Server& operator=(const H2Server&) = delete;

    std::string Url(const std::string& path) const;
    Counts& Count() { return m_counts; }

private:
    struct Impl;
    void Loop();

    Options m_options;
    Counts m_counts;
    Impl* m_impl = nullptr;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace sqtest
