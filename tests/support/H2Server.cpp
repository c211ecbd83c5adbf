// An event-driven TLS web server for HTTP/2 (nghttp2) and HTTP/1.1, on one thread.
#include "tests/support/H2Server.h"

#include <fcntl.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace sqtest {

namespace {

using Clock = std::chrono::steady_clock;

// Lifts `max` to `value` only when `value` is larger: a failed compare_exchange_weak reloads
// `seen`, so the loop retries until `max` is at least `value`. For example, max 3 and value 5
// gives 5, and max 6 with value 5 leaves 6.
void RaiseMax(std::atomic<int>& max, int value) {
    for (int seen = max; value > seen && !max.compare_exchange_weak(seen, value);) {
    }
}

// ALPN lists in wire format, each name preceded by its length byte; kBoth puts h2 first.
const unsigned char kBoth[] = "\x02h2\x08http/1.1";
const unsigned char kHttp11[] = "\x08http/1.1";

// ALPN callback whose last argument is the address of m_options.http2, registered in the
// constructor. When the client offers none of our names it answers NOACK, so no protocol is
// selected and StartSession treats the connection as HTTP/1.1.
int SelectProtocol(SSL*, const unsigned char** out, unsigned char* outLength,
                   const unsigned char* in, unsigned int inLength, void* http2) {
    const bool h2 = *static_cast<bool*>(http2);
    const unsigned char* ours = h2 ? kBoth : kHttp11;
    // sizeof minus one drops the literal's terminating NUL, which is not part of the list.
    const unsigned int oursLength = h2 ? sizeof kBoth - 1 : sizeof kHttp11 - 1;
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, ours, oursLength, in, inLength) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

// All state of the server, touched only by the Loop thread apart from the atomic counters in
// owner.m_counts, which tests read from their own thread.
struct H2Server::Impl {
    // One HTTP/2 request. Its body is filled only when Answer runs, and `sent` tracks how far
    // OnRead has handed it to nghttp2.
    struct Stream {
        std::string path;
        std::string body;
        std::size_t sent = 0;
        bool answered = false;  ///< counted in flight until closed
        bool refusing = false;  ///< its reset is due
    };
    // Owns the socket, the SSL object and the nghttp2 session, which its destructor frees. The
    // session's user data is this Connection, so every nghttp2 callback casts `self` back to it.
    struct Connection {
        Impl* server = nullptr;
        std::uint64_t id = 0;
        int fd = -1;
        SSL* ssl = nullptr;
        bool handshaken = false;
        bool h2 = false;
        bool closing = false;
        nghttp2_session* session = nullptr;
        std::map<std::int32_t, Stream> streams;
        std::string in;   ///< HTTP/1.1 bytes not parsed yet
        std::string out;  ///< bytes for SSL_write
        // This connection's requests received and not yet answered; Flush sends a pending GOAWAY
        // only once it is zero.
        int inFlight = 0;
        int received = 0;                 ///< requests received whole
        std::int32_t lastStream = -1;     ///< the last stream processed; -1: no end set
        std::int32_t highestRefused = 0;  ///< the highest stream counted as unprocessed
        bool goneAway = false;            ///< the GOAWAY is on its way: closed once it is sent
        // Close sets fd to -1 before erasing the connection, so this does not close a socket that
        // has moved to `lingering`.
        ~Connection() {
            if (session)
                nghttp2_session_del(session);
            if (ssl)
                SSL_free(ssl);
            if (fd >= 0)
                ::close(fd);
        }
    };
    // A scheduled action in `due`. The connection is held by id, so entries for a connection
    // closed meanwhile are dropped in Answer.
    struct Due {
        std::uint64_t connection;
        std::int32_t stream;  ///< 0: the next HTTP/1.1 answer
        std::string path;
        bool refuse = false;  ///< reset the stream as refused rather than answer it
    };

    H2Server& owner;
    SSL_CTX* ctx = nullptr;
    int listener = -1;
    // The destructor writes a byte to wake[1] so that a poll waiting in Loop returns at once.
    int wake[2] = {-1, -1};
    // Ids start at 1; goAwayAfter applies only to the connection with id 1, the first one
    // accepted.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections;
    // Ordered by due time; Loop runs every entry whose time has come, earliest first.
    std::multimap<Clock::time_point, Due> due;
    /// Closed connections whose sockets are kept a moment, read and discarded, so that what the
    /// client still sends does not reset the connection before it has read the last answer.
    std::map<int, Clock::time_point> lingering;
    nghttp2_session_callbacks* callbacks = nullptr;

    explicit Impl(H2Server& o) : owner(o) {}
    ~Impl() {
        // Connections go first so that their sessions and SSL objects are freed before the
        // callbacks and the context they were made from.
        connections.clear();
        for (const auto& [fd, until] : lingering)
            ::close(fd);
        if (callbacks)
            nghttp2_session_callbacks_del(callbacks);
        if (ctx)
            SSL_CTX_free(ctx);
        for (int fd : {listener, wake[0], wake[1]})
            if (fd >= 0)
                ::close(fd);
    }

    std::string Body(const std::string& path) const {
        return owner.m_options.page ? owner.m_options.page(path) : "Welcome to " + path;
    }

    // Counts a whole request and schedules its answer options.delay from now. Stream 0 marks an
    // HTTP/1.1 request, answered in the order received.
    void Received(Connection& c, std::int32_t stream, const std::string& path) {
        ++owner.m_counts.requests;
        RaiseMax(owner.m_counts.maxInFlight, ++owner.m_counts.inFlight);
        RaiseMax(owner.m_counts.maxInFlightOnOne, ++c.inFlight);
        due.emplace(Clock::now() + owner.m_options.delay, Due{c.id, stream, path});
    }
    void Answered(Connection& c) {
        --owner.m_counts.inFlight;
        --c.inFlight;
    }

    // nghttp2's callbacks.
    static ssize_t OnSend(nghttp2_session*, const uint8_t* data, size_t length, int, void* self) {
        // Bytes are only queued here; Flush writes them with SSL_write. Returning the full length
        // tells nghttp2 all of them were taken.
        static_cast<Connection*>(self)->out.append(reinterpret_cast<const char*>(data), length);
        return static_cast<ssize_t>(length);
    }
    /// Counts each request above the last stream once, also those that nghttp2 ignores once
    /// the GOAWAY is sent.
    static int OnBeginFrame(nghttp2_session*, const nghttp2_frame_hd* hd, void* self) {
        // highestRefused rises with each counted stream, so each stream above lastStream is
        // counted once: with lastStream 5, HEADERS for 7 and then 9 add 2, and a later HEADERS
        // frame for 7 adds nothing.
        auto& c = *static_cast<Connection*>(self);
        if (hd->type == NGHTTP2_HEADERS && c.lastStream >= 0 &&
            hd->stream_id > std::max(c.lastStream, c.highestRefused)) {
            c.highestRefused = hd->stream_id;
            ++c.server->owner.m_counts.unprocessed;
        }
        return 0;
    }
    static int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* self) {
        // Request headers open an entry in `streams`; OnFrame ignores streams that have none.
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
            static_cast<Connection*>(self)->streams[frame->hd.stream_id];
        return 0;
    }
    static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                        size_t nameLength, const uint8_t* value, size_t valueLength, uint8_t,
                        void* self) {
        auto& c = *static_cast<Connection*>(self);
        const std::string n(reinterpret_cast<const char*>(name), nameLength);
        // Only the path is kept; every other header is dropped.
        if (n == ":path")
            c.streams[frame->hd.stream_id].path.assign(reinterpret_cast<const char*>(value),
                                                       valueLength);
        return 0;
    }
    static int OnFrame(nghttp2_session*, const nghttp2_frame* frame, void* self) {
        auto& c = *static_cast<Connection*>(self);
        // A request is whole when its HEADERS or DATA frame carries END_STREAM.
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
            const auto it = c.streams.find(frame->hd.stream_id);
            if (it == c.streams.end())
                return 0;
            // lastStream 0 names no stream as processed, so the check below drops this request and
            // every later one. goneAway makes Flush close the connection once the GOAWAY is sent
            // instead of sending another.
            if (c.server->owner.m_options.refuseEvery && !c.goneAway) {
                c.lastStream = 0;
                c.goneAway = true;
                ++c.server->owner.m_counts.goAways;
                nghttp2_submit_goaway(c.session, NGHTTP2_FLAG_NONE, 0, NGHTTP2_NO_ERROR, nullptr,
                                      0);
            }
            // Requests above the last stream get no answer and no count in `requests`.
            if (c.lastStream >= 0 && frame->hd.stream_id > c.lastStream) {
                c.streams.erase(it);  // after the GOAWAY: never answered
                return 0;
            }
            c.server->Received(c, frame->hd.stream_id, it->second.path);
            // On the first connection only: with goAwayAfter 3, the third whole request (say
            // stream 5) becomes lastStream, and stream 7 is then dropped above. The GOAWAY itself
            // waits in Flush until streams 1 to 5 are answered.
            const int after = c.server->owner.m_options.goAwayAfter;
            if (after > 0 && c.id == 1 && ++c.received == after)
                c.lastStream = frame->hd.stream_id;
            // The GOAWAY goes at once, naming this stream, while its answer is still scheduled in
            // `due`.
            if (c.server->owner.m_options.onePerConnection && c.lastStream < 0) {
                c.lastStream = frame->hd.stream_id;
                c.goneAway = true;
                ++c.server->owner.m_counts.goAways;
                nghttp2_submit_goaway(c.session, NGHTTP2_FLAG_NONE, c.lastStream, NGHTTP2_NO_ERROR,
                                      nullptr, 0);
            }
        }
        return 0;
    }
    // A request closed before its answer, such as one reset by the client, leaves the in-flight
    // counts here; answered streams already left them in Answer.
    static int OnClose(nghttp2_session*, int32_t stream, uint32_t, void* self) {
        auto& c = *static_cast<Connection*>(self);
        const auto it = c.streams.find(stream);
        if (it == c.streams.end())
            return 0;
        if (!it->second.answered && it->second.path.size())
            c.server->Answered(c);  // closed by the client before its answer
        c.streams.erase(it);
        return 0;
    }
    static ssize_t OnRead(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length,
                          uint32_t* flags, nghttp2_data_source* source, void* self) {
        // The data source is the Stream that Answer registered; its address stays valid in the map
        // until OnClose erases it.
        auto& s = *static_cast<Stream*>(source->ptr);
        auto& c = *static_cast<Connection*>(self);
        const H2Server::Options& options = c.server->owner.m_options;
        // With the default prefix "/", every path matches.
        const std::size_t resetAfter =
            s.path.starts_with(options.resetPrefix) ? options.resetAfter : 0;
        // Returning DEFERRED pauses the stream. `refusing` ensures only one delayed reset is
        // scheduled for it, which Answer then submits.
        if (resetAfter > 0 && s.sent >= resetAfter) {
            // The reset at once, or a little later once the client has taken what came before.
            if (options.resetDelay.count() == 0)
                nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, options.resetError);
            else if (!s.refusing)
                c.server->due.emplace(Clock::now() + options.resetDelay, Due{c.id, id, {}, true});
            s.refusing = true;
            return NGHTTP2_ERR_DEFERRED;
        }
        // Body 100 bytes, resetAfter 30 and length 16384 give min(16384, 100, 30) = 30; the next
        // call finds sent 30 ≥ 30 and resets. With resetAfter 0, the third term is `length` and
        // only the remaining body limits n.
        const std::size_t n = std::min(
            {length, s.body.size() - s.sent, resetAfter > 0 ? resetAfter - s.sent : length});
        std::copy_n(s.body.data() + s.sent, n, buffer);
        s.sent += n;
        // The end of stream comes after the whole body even when content-length announces more, so
        // the client sees a cut answer when lengthBeyond is above zero.
        if (s.sent == s.body.size())
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(n);
    }

    void Accept() {
        // The listener is non-blocking, so this accepts every pending connection and stops when
        // accept4 fails.
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            auto c = std::make_unique<Connection>();
            c->server = this;
            c->id = nextId++;
            c->fd = fd;
            c->ssl = SSL_new(ctx);
            SSL_set_fd(c->ssl, fd);
            // The TLS handshake is not run here; Read drives it on later passes.
            SSL_set_accept_state(c->ssl);
            ++owner.m_counts.connections;
            RaiseMax(owner.m_counts.maxOpen, ++owner.m_counts.open);
            connections.emplace(c->id, std::move(c));
        }
    }

    void StartSession(Connection& c) {
        const unsigned char* alpn = nullptr;
        unsigned int alpnLength = 0;
        SSL_get0_alpn_selected(c.ssl, &alpn, &alpnLength);
        // Only an ALPN result of exactly "h2" makes an HTTP/2 session; otherwise `session` stays
        // null, which Poll and Flush check.
        c.h2 = alpnLength == 2 && alpn[0] == 'h' && alpn[1] == '2';
        if (!c.h2)
            return;
        ++owner.m_counts.h2Connections;
        nghttp2_session_server_new(&c.session, callbacks, &c);
        const nghttp2_settings_entry settings[] = {
            {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, owner.m_options.maxStreams},
            {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 1 << 24}};
        nghttp2_submit_settings(c.session, NGHTTP2_FLAG_NONE, settings, 2);
    }

    /// Reads what the connection has; false when it is over.
    bool Read(Connection& c) {
        // WANT_READ or WANT_WRITE means the handshake is not finished yet, so the connection is
        // kept; any other error ends it.
        if (!c.handshaken) {
            const int r = SSL_do_handshake(c.ssl);
            if (r != 1) {
                const int e = SSL_get_error(c.ssl, r);
                return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
            }
            c.handshaken = true;
            StartSession(c);
        }
        char buffer[16384];
        // Reads until SSL has nothing more. A clean close or an error returns false and the
        // connection is closed.
        for (;;) {
            const int r = SSL_read(c.ssl, buffer, sizeof buffer);
            if (r <= 0) {
                const int e = SSL_get_error(c.ssl, r);
                return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
            }
            if (c.h2) {
                // A negative result is a protocol error on the session, which ends the connection.
                if (nghttp2_session_mem_recv(c.session, reinterpret_cast<uint8_t*>(buffer),
                                             static_cast<std::size_t>(r)) < 0)
                    return false;
            } else {
                c.in.append(buffer, static_cast<std::size_t>(r));
                // Each complete header block is one request, its path between the first two spaces
                // of the request line: "GET /a HTTP/1.1" gives "/a". Request bodies are not read.
                for (std::size_t end; (end = c.in.find("\r\n\r\n")) != std::string::npos;) {
                    const std::size_t p = c.in.find(' ');
                    const std::size_t q = c.in.find(' ', p + 1);
                    Received(c, 0, c.in.substr(p + 1, q - p - 1));
                    c.in.erase(0, end + 4);
                }
            }
        }
    }

    void Answer(const Due& d) {
        const auto it = connections.find(d.connection);
        // The connection may have closed since the answer was scheduled.
        if (it == connections.end())
            return;
        Connection& c = *it->second;
        // HTTP/1.1 answers go straight into `out` in order and count as answered at once.
        if (!c.h2) {
            const std::string body = Body(d.path);
            c.out += "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body;
            Answered(c);
            return;
        }
        const auto s = c.streams.find(d.stream);
        // The client may have closed the stream already, and OnClose erased it.
        if (s == c.streams.end())
            return;
        // A delayed reset scheduled by OnRead; the stream stays deferred and gets no more data.
        if (d.refuse) {
            nghttp2_submit_rst_stream(c.session, NGHTTP2_FLAG_NONE, d.stream,
                                      owner.m_options.resetError);
            return;
        }
        Stream& stream = s->second;
        stream.body = Body(d.path);
        stream.answered = true;
        // lengthBeyond is added to the announced length only, not to the body.
        const std::string length =
            std::to_string(stream.body.size() + owner.m_options.lengthBeyond);
        // nghttp2_nv takes non-const pointers; the named strings are locals that live until
        // submit_response returns.
        auto header = [](const char* name, const std::string& value) {
            return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
                              reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())),
                              std::char_traits<char>::length(name), value.size(),
                              NGHTTP2_NV_FLAG_NONE};
        };
        const std::string status = "200";
        const std::string type = "text/html";
        const nghttp2_nv headers[] = {header(":status", status), header("content-type", type),
                                      header("content-length", length)};
        nghttp2_data_provider provider{};
        // The address of the map entry is stable until OnClose erases it, so OnRead can use it.
        provider.source.ptr = &stream;
        provider.read_callback = &Impl::OnRead;
        nghttp2_submit_response(c.session, d.stream, headers, 3, &provider);
        Answered(c);  // in flight until its last byte is handed to the connection
    }

    /// Writes what waits; false when the connection is over.
    bool Flush(Connection& c) {
        // Serializes pending frames into `out` through OnSend, and pulls body data from OnRead.
        if (c.session && nghttp2_session_send(c.session) != 0)
            return false;
        while (!c.out.empty()) {
            const int w = SSL_write(c.ssl, c.out.data(), static_cast<int>(c.out.size()));
            // SSL_MODE_ENABLE_PARTIAL_WRITE allows short writes; the rest waits in `out`, and
            // SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER lets the retry pass a buffer that has moved
            // after erase.
            if (w <= 0) {
                const int e = SSL_get_error(c.ssl, w);
                return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ;
            }
            c.out.erase(0, static_cast<std::size_t>(w));
        }
        // The session wants neither to read nor to write, so the connection is over.
        if (c.session && !nghttp2_session_want_read(c.session) &&
            !nghttp2_session_want_write(c.session))
            return false;
        // Going away: once every request up to the last stream is answered and sent, the GOAWAY
        // that names it, and the connection closed right after it.
        if (c.lastStream >= 0 && c.inFlight == 0 && !nghttp2_session_want_write(c.session)) {
            // With the GOAWAY already sent and nothing left to write, the connection closes. Under
            // onePerConnection goneAway is set early, so this waits for the answer to be sent.
            if (c.goneAway)
                return false;
            // A stream at or below the last one still open with a path may still be sending its
            // body, so the connection stays until it closes.
            for (const auto& [id, stream] : c.streams)
                if (id <= c.lastStream && !stream.path.empty())
                    return true;
            c.goneAway = true;
            ++owner.m_counts.goAways;
            nghttp2_submit_goaway(c.session, NGHTTP2_FLAG_NONE, c.lastStream, NGHTTP2_NO_ERROR,
                                  nullptr, 0);
            // Sends the new GOAWAY now; when it is fully written, the recursive call reaches the
            // check above and returns false, so the connection closes in this same pass.
            return Flush(c);
        }
        return true;
    }

    void Close(std::uint64_t id) {
        const auto it = connections.find(id);
        // Settles the counts of requests never answered so inFlight stays balanced. HTTP/1.1
        // requests have no streams, so they are drained by count.
        Connection& c = *it->second;
        for (auto& [stream, s] : c.streams)
            if (!s.answered && !s.path.empty())
                Answered(c);
        if (!c.h2)
            while (c.inFlight > 0)
                Answered(c);
        --owner.m_counts.open;
        if (c.handshaken)
            SSL_shutdown(c.ssl);
        ::shutdown(c.fd, SHUT_WR);
        lingering.emplace(c.fd, Clock::now() + std::chrono::seconds(1));
        c.fd = -1;
        connections.erase(it);
    }

    /// Waits for the sockets: the listener, the wake-up pipe, the connections (their ids in
    /// `ids`), then the lingering ones. Returns where the lingering ones begin.
    std::size_t Poll(std::vector<pollfd>& fds, std::vector<std::uint64_t>& ids) {
        // Fixed layout: index 0 is the listener and index 1 the wake pipe, each with a placeholder
        // id 0, then the connections, whose ids sit at the same index in `ids`.
        fds.assign({{listener, POLLIN, 0}, {wake[0], POLLIN, 0}});
        ids.assign(2, 0);
        for (auto& [id, c] : connections) {
            short events = POLLIN;
            // POLLOUT is asked only when something waits to be written, since otherwise poll would
            // return at once.
            if (!c->out.empty() || (c->session && nghttp2_session_want_write(c->session)))
                events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
            ids.push_back(id);
        }
        const std::size_t live = fds.size();
        for (const auto& [fd, until] : lingering)
            fds.push_back({fd, POLLIN, 0});
        // One second when idle and 100 ms with lingering sockets, so they expire near their
        // deadline, then cut to the next due time. ceil keeps poll from waking just before it, and
        // a past time gives 0.
        int timeout = lingering.empty() ? 1000 : 100;
        if (!due.empty()) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(due.begin()->first - Clock::now());
            timeout = std::min(timeout, static_cast<int>(std::max<long long>(0, wait.count())));
        }
        ::poll(fds.data(), fds.size(), timeout);
        return live;
    }

    /// Reads and drops what a lingering socket has; closes it at its end or when its time is up.
    void Linger(const std::vector<pollfd>& fds) {
        for (const pollfd& p : fds) {
            // `fds` also holds live sockets; only those found in `lingering` are read here.
            const auto it = lingering.find(p.fd);
            if (it == lingering.end() || !p.revents)
                continue;
            char buffer[4096];
            ssize_t r = 0;
            while ((r = ::recv(p.fd, buffer, sizeof buffer, 0)) > 0) {
            }
            // 0 means the peer closed; an error other than "would block" ends the socket too.
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(p.fd);
                lingering.erase(it);
            }
        }
        // Closes every lingering socket whose second is up, whether or not it sent anything.
        for (auto it = lingering.begin(); it != lingering.end();) {
            if (it->second > Clock::now()) {
                ++it;
                continue;
            }
            ::close(it->first);
            it = lingering.erase(it);
        }
    }
};

H2Server::H2Server(Options options) : m_options(std::move(options)) {
    // Writing to a socket the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    m_impl = new Impl(*this);
    Impl& s = *m_impl;
    s.ctx = SSL_CTX_new(TLS_server_method());
    if (!s.ctx || SSL_CTX_use_certificate_chain_file(s.ctx, m_options.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(s.ctx, m_options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // The destructor does not run when the constructor throws, so Impl is freed here.
        delete m_impl;
        throw std::runtime_error("cannot load the test certificate " + m_options.certFile);
    }
    SSL_CTX_set_mode(s.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The address of m_options.http2 stays valid as long as the server.
    SSL_CTX_set_alpn_select_cb(s.ctx, &SelectProtocol, &m_options.http2);
    nghttp2_session_callbacks_new(&s.callbacks);
    nghttp2_session_callbacks_set_send_callback(s.callbacks, &Impl::OnSend);
    nghttp2_session_callbacks_set_on_begin_frame_callback(s.callbacks, &Impl::OnBeginFrame);
    nghttp2_session_callbacks_set_on_begin_headers_callback(s.callbacks, &Impl::OnBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(s.callbacks, &Impl::OnHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(s.callbacks, &Impl::OnFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(s.callbacks, &Impl::OnClose);
    // Listen stores the chosen port in m_port; the listener is made non-blocking so the loop in
    // Accept ends.
    s.listener = Listen(m_port, 1024);
    ::fcntl(s.listener, F_SETFL, ::fcntl(s.listener, F_GETFL) | O_NONBLOCK);
    if (::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        delete m_impl;
        throw std::runtime_error("pipe");
    }
    // The thread starts last, once every piece of state it reads is ready.
    m_thread = std::thread([this] { Loop(); });
}

H2Server::~H2Server() {
    // Setting the flag and then waking poll lets Loop see it within one pass; Impl is deleted only
    // after the join.
    m_stopping = true;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_impl->wake[1], &byte, 1);
    m_thread.join();
    delete m_impl;
}

std::string H2Server::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

// Each pass polls, accepts, drains lingering sockets, reads the ready connections, closes those
// that ended, runs the due answers, flushes every connection and closes those that ended. Reading
// before answering and flushing lets an answer with delay 0 go out in the same pass.
void H2Server::Loop() {
    Impl& s = *m_impl;
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    while (!m_stopping) {
        const std::size_t live = s.Poll(fds, ids);
        if (fds[0].revents & POLLIN)
            s.Accept();
        std::vector<std::uint64_t> over;
        s.Linger(fds);
        // Starts after the listener and wake pipe and stops before the lingering sockets.
        // Connections accepted in this pass were not polled, so they are read on the next pass.
        for (std::size_t i = 2; i < live; ++i)
            if (fds[i].revents && !s.Read(*s.connections[ids[i]]))
                over.push_back(ids[i]);
        for (std::uint64_t id : over)
            s.Close(id);
        over.clear();
        const auto now = Clock::now();
        // Each entry runs before it is erased.
        while (!s.due.empty() && s.due.begin()->first <= now) {
            s.Answer(s.due.begin()->second);
            s.due.erase(s.due.begin());
        }
        for (auto& [id, c] : s.connections)
            if (!s.Flush(*c))
                over.push_back(id);
        for (std::uint64_t id : over)
            s.Close(id);
    }
}

}  // namespace sqtest
