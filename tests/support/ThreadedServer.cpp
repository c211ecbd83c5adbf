// A threaded web server on 127.0.0.1, plain or TLS, and test certificates.
#include "tests/support/ThreadedServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>  // POLLRDHUP needs _GNU_SOURCE, which g++ defines
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "tests/support/LoopbackServer.h"

namespace sqtest {

namespace {

/// Reads one request's header block; "" when the peer closed first.
template <typename ReadFn>
std::string ReadHeaderBlock(ReadFn read) {
    // Bytes are collected until the blank line that ends the headers appears anywhere in them;
    // bytes after it stay in the returned string, and each call starts with nothing.
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const long n = read(buffer, sizeof buffer);
        // Zero is an orderly close and a negative value is an error, from recv or from SSL_read;
        // either one ends the read, even partway through a header block.
        if (n <= 0)
            return {};
        request.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
}

void RaiseMax(std::atomic<int>& max, int value) {
    // compare_exchange_weak reloads seen when it fails, so the loop retries only while value is
    // still larger; for example, max 3 and value 5 store 5, while max 7 and value 5 leave the loop
    // at once.
    for (int seen = max; value > seen && !max.compare_exchange_weak(seen, value);) {
    }
}

void Run(const std::string& command) {
    // Any nonzero status from the shell throws with the command's text, including a command that
    // could not run.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

}  // namespace

ThreadedServer::ThreadedServer(Respond respond, const Options& options)
    : m_respond(std::move(respond)),
      m_counter(options.counter ? options.counter : &m_ownCounter),
      m_delay(options.delay) {
    // OpenSSL writes to a socket whose client has gone with write(): that must fail, not kill
    // the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // An empty certFile gives a plain server; with one, the certificate chain and the key must
    // both load, or the constructor throws before it listens.
    if (!options.certFile.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, options.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot load the test certificate " + options.certFile);
        m_tls = ctx;
    }
    m_listener = Listen(m_port, 512);
    m_acceptor = std::thread([this] {
        while (!m_stopping) {
            pollfd p{m_listener, POLLIN, 0};
            // The 50 ms timeout makes the loop look at m_stopping at least that often, so the
            // destructor's join waits about that long at most.
            if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // The socket is recorded, under the mutex, before its thread starts, so the destructor
            // shuts down and closes every connection that was accepted.
            std::lock_guard lock(m_mutex);
            m_sockets.push_back(client);
            m_connections.emplace_back([this, client] { Serve(client); });
        }
    });
}

// The acceptor is joined first, so that no thread or socket is added while the lists are walked;
// shutdown then wakes threads blocked in a read; descriptors are closed only after every thread
// has joined.
ThreadedServer::~ThreadedServer() {
    m_stopping = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        for (const int fd : m_sockets)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m_connections)
        t.join();
    for (const int fd : m_sockets)
        ::close(fd);
    ::close(m_listener);
    if (m_tls)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

std::string ThreadedServer::Url(const std::string& path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

ThreadedServer::Respond ThreadedServer::Always(std::string body) {
    return [body = std::move(body)](const std::string&) { return Ok(body); };
}

// No Connection header is sent, so an HTTP/1.1 client keeps the connection open, and
// Content-Length tells it where the body ends.
std::string ThreadedServer::Ok(const std::string& body, const std::string& type) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void ThreadedServer::Serve(int socket) {
    ++m_counter->accepted;
    RaiseMax(m_counter->maxOpen, ++m_counter->open);
    SSL* ssl = nullptr;
    if (m_tls) {
        ssl = SSL_new(static_cast<SSL_CTX*>(m_tls));
        SSL_set_fd(ssl, socket);
        // A failed handshake counts no request; open is lowered here because the exit path below
        // is skipped, and the descriptor is closed later by the destructor.
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            --m_counter->open;
            return;
        }
    }
    // Both reads return long, so ReadHeaderBlock treats SSL_read and recv the same way.
    auto read = [&](char* buffer, std::size_t size) -> long {
        return ssl ? SSL_read(ssl, buffer, static_cast<int>(size))
                   : static_cast<long>(::recv(socket, buffer, size, 0));
    };
    auto write = [&](const std::string& bytes) {
        if (!ssl)
            return SendAll(socket, bytes);
        // An empty response counts as written, since nothing has to be sent.
        return bytes.empty() || SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) ==
                                    static_cast<int>(bytes.size());
    };
    // Requests one after another on the connection until the client closes it.
    for (;;) {
        const std::string request = ReadHeaderBlock(read);
        // A request read while the server is stopping gets no answer.
        if (request.empty() || m_stopping)
            break;
        ++m_counter->requests;
        RaiseMax(m_counter->maxInFlight, ++m_counter->inFlight);
        const bool hungUp =
            m_delay.count() > 0 && WaitForHangUp(socket, static_cast<int>(m_delay.count()));
        const std::string response = hungUp ? std::string() : m_respond(request);
        // Answered once the response is ready: counted before the client can see it, so that
        // the client's next request never overlaps this one in the count.
        --m_counter->inFlight;
        const bool written = !hungUp && write(response);
        // A failed write or a response with "Connection: close" ends the connection after at most
        // that one response.
        if (!written || response.find("Connection: close") != std::string::npos)
            break;
    }
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::shutdown(socket, SHUT_WR);
    --m_counter->open;
}

TestCertificates::TestCertificates(const std::string& dir) {
    caFile = dir + "/ca.crt";
    certFile = dir + "/server.crt";
    keyFile = dir + "/server.key";
    wrongHostCert = dir + "/wrong.crt";
    wrongHostKey = dir + "/wrong.key";
    selfSignedCert = dir + "/self.crt";
    selfSignedKey = dir + "/self.key";
    // P-256 EC keys; -nodes writes them unencrypted, so the server loads them without a
    // passphrase.
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string quiet = " 2>/dev/null";
    // The authority comes first, since both signed certificates need caFile and ca.key.
    Run("openssl req -x509 " + key + " -keyout " + dir + "/ca.key -out " + caFile +
        " -days 2 -subj /CN=Sitequill-Test-CA" + quiet);
    auto signedCert = [&](const std::string& cert, const std::string& keyOut,
                          const std::string& names) {
        Run("openssl req -new " + key + " -keyout " + keyOut + " -out " + cert +
            ".csr -subj /CN=test -addext subjectAltName=" + names + quiet);
        // -copy_extensions copy carries the request's subjectAltName into the certificate; without
        // it, the host names would be lost.
        Run("openssl x509 -req -in " + cert + ".csr -CA " + caFile + " -CAkey " + dir +
            "/ca.key -CAcreateserial -days 2 -copy_extensions copy -out " + cert + quiet);
    };
    signedCert(certFile, keyFile, "IP:127.0.0.1,DNS:localhost");
    // Signed by the same authority, but its only name does not match 127.0.0.1.
    signedCert(wrongHostCert, wrongHostKey, "DNS:wrong.example");
    // This one has the right name, but nobody else signed it.
    Run("openssl req -x509 " + key + " -keyout " + selfSignedKey + " -out " + selfSignedCert +
        " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1" + quiet);
}

}  // namespace sqtest

namespace sqtest {

ChainCertificates::ChainCertificates(const std::string& dir, int caDays, int intermediateDays,
                                     int leafDays) {
    caFile = dir + "/chain-ca.crt";
    intermediateFile = dir + "/chain-intermediate.crt";
    leafFile = dir + "/chain-leaf.crt";
    certFile = dir + "/chain-server.crt";
    keyFile = dir + "/chain-server.key";
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string quiet = " 2>/dev/null";
    Run("openssl req -x509 " + key + " -keyout " + dir + "/chain-ca.key -out " + caFile +
        " -days " + std::to_string(caDays) + " -subj /CN=Sitequill-Chain-CA" + quiet);
    // CA:TRUE with keyCertSign lets the intermediate sign the leaf below.
    Run("openssl req -new " + key + " -keyout " + dir + "/chain-intermediate.key -out " + dir +
        "/chain-intermediate.csr -subj /CN=Sitequill-Intermediate"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
        quiet);
    Run("openssl x509 -req -in " + dir + "/chain-intermediate.csr -CA " + caFile + " -CAkey " +
        dir + "/chain-ca.key -CAcreateserial -days " + std::to_string(intermediateDays) +
        " -copy_extensions copy -out " + intermediateFile + quiet);
    Run("openssl req -new " + key + " -keyout " + keyFile + " -out " + dir +
        "/chain-leaf.csr -subj /CN=test -addext subjectAltName=IP:127.0.0.1,DNS:localhost" + quiet);
    Run("openssl x509 -req -in " + dir + "/chain-leaf.csr -CA " + intermediateFile + " -CAkey " +
        dir + "/chain-intermediate.key -CAcreateserial -days " + std::to_string(leafDays) +
        " -copy_extensions copy -out " + leafFile + quiet);
    // Leaf first, then intermediate: the order that SSL_CTX_use_certificate_chain_file reads.
    Run("cat " + leafFile + " " + intermediateFile + " > " + certFile);
}

long long NotAfterOf(const std::string& certFile) {
    const std::string command =
        "openssl x509 -noout -enddate -dateopt iso_8601 -in '" + certFile + "'";
    // The command's standard output is read through the pipe, one line only.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("failed: " + command);
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::tm when{};
    // "notAfter=2026-12-18 08:56:23Z"
    if (!read || !::strptime(line, "notAfter=%Y-%m-%d %H:%M:%S", &when))
        throw std::runtime_error("cannot read the end of " + certFile);
    // timegm takes the parsed fields as UTC, as the trailing Z marks them, not as local time; the
    // Z itself is left unparsed.
    return static_cast<long long>(::timegm(&when));
}

}  // namespace sqtest
