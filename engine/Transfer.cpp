// One transfer of a run: its libcurl handle and options, its headers as they arrive, and its
// end with the facts the reasons of a check give (status, final URL, sizes, time, certificate
// ends, the limit that ended it), including the resending of a request an HTTP/2 server never
// processed.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "engine/RunState.h"

namespace engine {

namespace {

using detail::kAheadReceiveBuffer;
using detail::kMaxResends;
using detail::kReceiveBuffer;

constexpr const char* kSchemes = "http,https,ftp,ftps,file";
constexpr const char* kRedirectSchemes = "http,https";
constexpr long kMaxRedirects = 10;

bool HeaderNameIs(std::string_view line, std::string_view name) {
    return line.size() > name.size() && curl_strnequal(line.data(), name.data(), name.size());
}

/// The number that follows `key` in `text` (at or after `from`); false when there is none.
bool NumberAfter(std::string_view text, std::size_t from, std::string_view key,
                 unsigned long& number) {
    const std::size_t at = text.find(key, from);
    if (at == std::string_view::npos)
        return false;
    number = 0;
    bool digits = false;
    for (std::size_t i = at + key.size();
         i < text.size() && text[i] >= '0' && text[i] <= '9' && number < (1UL << 31); ++i) {
        number = number * 10 + static_cast<unsigned long>(text[i] - '0');
        digits = true;
    }
    return digits;
}

std::string SizeText(std::size_t bytes) {
    if (bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

/// Why a file: URL is not read: it names something other than a regular file. "" when it is
/// one (or cannot be looked at: the transfer then says why).
std::string NotARegularFile(const std::string& path) {
    // A FIFO would block the open for as long as nobody writes to it, a device could be
    // endless: only regular files are read.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    const char* kind = S_ISDIR(st.st_mode)    ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "not a regular file";
    return "Not a regular file: " + path + " is " + kind;
}

}  // namespace

void DownloadRun::Impl::Start(std::size_t r) {
    Row& row = rows[r];
    SiteQueues::Site& site = sites[row.site];
    if (site.file) {
        if (std::string why = NotARegularFile(filePaths[r]); !why.empty()) {
            EndUnstarted(r, CURLE_FILE_COULDNT_READ_FILE, why);
            return;
        }
    }
    row.transfer = std::make_unique<Transfer>();
    Transfer& t = *row.transfer;
    t.run = this;
    t.row = r;
    HoldRecord(t);
    t.page.info.resends = row.resends;
    t.page.info.retried = row.resends > 0;
    t.answeredAtStart = site.answered;
    row.state = State::Running;
    t.easy = curl_easy_init();
    if (!t.easy) {
        End(t, CURLE_FAILED_INIT);
        return;
    }
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // libcurl keeps its own copy of the URL.
    curl_easy_setopt(e, CURLOPT_URL, urlOf(r).c_str());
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
    // rather than each opening one: over HTTP/2 they then share it. A site that takes one
    // request per connection gets a connection of its own for each.
    if (site.onePerConnection) {
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    } else if (site.tls) {
        curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    }
    // libcurl tells of a GOAWAY or a refused stream only in its informational texts.
    if (site.tls) {
        curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Impl::OnDebug);
        curl_easy_setopt(e, CURLOPT_DEBUGDATA, &t);
        curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    }
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The certificate store comes from OnSslContext, loaded once for the program.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &detail::OnSslContext);
    curl_easy_setopt(e, CURLOPT_SHARE, detail::SharedCache());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, r == current ? kReceiveBuffer : kAheadReceiveBuffer);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Impl::OnSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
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
    stats.peakTransfers = std::max(stats.peakTransfers, static_cast<int>(active.size()));
}

/// Takes a transfer off the network and gives back its slot; its page stays.
void DownloadRun::Impl::Detach(Transfer& t) {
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
    --sites[id].running;
    sites.Refresh(id);
    if (t.spilling) {
        spillBuffers -= t.spillBuffer.capacity();
        if (!t.spillBuffer.empty() &&
            !spill.Write(t.spillBuffer.data(), t.spillBuffer.size(), t.extents))
            t.dropAhead = true;
        t.spilled += t.spillBuffer.size();
        std::string().swap(t.spillBuffer);
    }
}

/// The row has ended, well or not; its page waits to be judged.
void DownloadRun::Impl::End(Transfer& t, CURLcode result) {
    Row& row = rows[t.row];
    if (row.state == State::Ended || row.state == State::Released)
        return;
    const bool wasRunning = t.easy != nullptr;
    if (t.easy) {
        char* effective = nullptr;
        if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            t.page.info.finalUrl = effective;
    }
    Detach(t);  // also writes what waits in its buffer to the temporary file
    if (t.dropAhead) {
        Refetch(t.row);
        return;
    }
    if (Unprocessed(t, result) && Resend(t))
        return;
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
        info.finalUrl = urlOf(t.row);
    if (wasRunning)
        info.seconds = std::chrono::duration<double>(Clock::now() - t.start).count();
    row.state = State::Ended;
}

/// Whether the transfer failed as a request an HTTP/2 server never processed does: refused,
/// or cut off by the server going away (GOAWAY and a close) before one byte of its answer.
/// libcurl 7.88 retries those itself, five times at most and each time on whatever connection
/// of the site it finds: it then gives up with "Connection died" (a send or receive error), or,
/// when its read met the GOAWAY and the close at once, with a framing or partial-stream error.
/// A request that got a status line, or any failure of our own making, is never sent again.
bool DownloadRun::Impl::Unprocessed(const Transfer& t, CURLcode result) const {
    if (t.result != CURLE_OK || t.status != 0 || t.redirects != 0 || t.page.info.opened ||
        !t.page.body.empty() || t.spilled != 0)
        return false;
    // Its connection's GOAWAY, when it came to this transfer, says which streams the server
    // processed (or may have): those above its last stream only.
    if (t.stream > 0 && t.goAwayLast >= 0)
        return t.stream > static_cast<unsigned long>(t.goAwayLast);
    const std::string_view error(t.error);
    if (t.refused || error.find("REFUSED_STREAM") != std::string_view::npos)
        return true;
    // A stream reset for an error of the server's own was not refused.
    if (error.find("not closed cleanly:") != std::string_view::npos)
        return false;
    // Else the connection died before any byte of the answer: unprocessed when the site has
    // gone away or refused streams in this run.
    switch (result) {
        case CURLE_HTTP2:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2_STREAM:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return sites[rows[t.row].site].wentAway;
        default:
            return false;
    }
}

/// Puts an unprocessed request back first in its site's queue, to go out on a new connection
/// (the one that failed it is closed by now), while the bound of kMaxResends allows; false,
/// with the reason in the transfer's error, when it does not.
bool DownloadRun::Impl::Resend(Transfer& t) {
    Row& row = rows[t.row];
    const bool progress = sites[row.site].answered > t.answeredAtStart;
    if (row.resends < kMaxResends && (row.resends == 0 || progress)) {
        const std::size_t r = t.row;
        Discard(r);  // frees t
        ++row.resends;
        ++stats.resends;
        Requeue(r);
        return true;
    }
    const int sent = row.resends + 1;
    if (progress)
        std::snprintf(t.error, sizeof t.error,
                      "Request not processed by the server: sent %d times, the most for one page",
                      sent);
    else
        std::snprintf(t.error, sizeof t.error,
                      "Request not processed by the server, which answered no other request "
                      "meanwhile: sent %d times",
                      sent);
    return false;
}

/// Why a transfer that stalled ends. Bytes that arrive without ending a header line (or that
/// the decoder turns into no page byte) leave no trace in libcurl's callbacks: the connection's
/// own count of when data last came tells such a drip from silence.
std::string DownloadRun::Impl::StallText(const Transfer& t) const {
    // libcurl names a transfer's socket only once it is done; its local port names it sooner.
    long port = 0;
    if (t.easy)
        curl_easy_getinfo(t.easy, CURLINFO_LOCAL_PORT, &port);
    bool arriving = false;
    for (const curl_socket_t socket : sockets) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (port <= 0 || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            continue;
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        const long local = address.ss_family == AF_INET    ? ntohs(v4->sin_port)
                           : address.ss_family == AF_INET6 ? ntohs(v6->sin6_port)
                                                           : -1;
        tcp_info tcp{};
        socklen_t length = sizeof tcp;
        if (local == port && ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &tcp, &length) == 0) {
            arriving = static_cast<long>(tcp.tcpi_last_data_recv) < limits.stallTimeoutMs;
            break;
        }
    }
    char text[CURL_ERROR_SIZE];
    if (!arriving)
        std::snprintf(text, sizeof text, "No data received for %ld ms", limits.stallTimeoutMs);
    else if (!t.page.info.opened)
        std::snprintf(text, sizeof text,
                      "Header not complete after %ld ms without a line ended, though data kept "
                      "arriving on the connection",
                      limits.stallTimeoutMs);
    else
        std::snprintf(text, sizeof text,
                      "No page byte for %ld ms, though data kept arriving on the connection",
                      limits.stallTimeoutMs);
    return text;
}

int DownloadRun::Impl::OnSocket(void* self, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<Impl*>(self)->sockets.insert(socket);
    return CURL_SOCKOPT_OK;
}

/// libcurl's informational texts: a GOAWAY ("received GOAWAY, error=0, last_stream=1"), a
/// refused stream ("REFUSED_STREAM, retrying a fresh connect") and a transfer's stream ("Using
/// Stream ID: 3") are said nowhere else. libcurl sends a refused request again by itself, up to
/// five times, before it gives up: only the run's own resends count as sent again.
int DownloadRun::Impl::OnDebug(CURL*, curl_infotype type, char* data, std::size_t size,
                               void* self) {
    if (type != CURLINFO_TEXT)
        return 0;
    auto& t = *static_cast<Transfer*>(self);
    const std::string_view text(data, size);
    if (const std::size_t at = text.find("GOAWAY"); at != std::string_view::npos) {
        unsigned long last = 0;
        const bool named = NumberAfter(text, at, "last_stream=", last);
        t.goAwayLast = named ? static_cast<long>(last) : 0;
        t.run->NoteGoAway(t.row, t.goAwayLast);
    } else if (unsigned long stream = 0; NumberAfter(text, 0, "Using Stream ID: ", stream)) {
        t.stream = stream;
        t.goAwayLast = -1;
        t.refused = false;
    } else if (text.find("REFUSED_STREAM") != std::string_view::npos) {
        t.refused = true;
        t.run->NoteRefused(t.row);
    }
    return 0;
}

/// A GOAWAY from the row's site: requests above its last stream were not processed. One that
/// names stream 1 as the last let its connection serve only its first request; after two such,
/// the site is taken as one that allows one request per connection.
void DownloadRun::Impl::NoteGoAway(std::size_t r, long lastStream) {
    const int id = rows[r].site;
    SiteQueues::Site& site = sites[id];
    site.wentAway = true;
    if (lastStream == 1 && ++site.firstOnlyGoAways >= 2 && !site.onePerConnection) {
        sites.SetOnePerConnection(id);
        ++stats.onePerConnectionSites;
    }
}

void DownloadRun::Impl::NoteRefused(std::size_t r) {
    sites[rows[r].site].wentAway = true;
}

/// Ends a row that never reached the network.
void DownloadRun::Impl::EndUnstarted(std::size_t r, CURLcode code, const std::string& text) {
    Row& row = rows[r];
    row.transfer = std::make_unique<Transfer>();
    row.transfer->run = this;
    row.transfer->row = r;
    HoldRecord(*row.transfer);
    row.transfer->page.info.errorText = text;
    row.state = State::Running;
    End(*row.transfer, code);
}

std::size_t DownloadRun::Impl::OnHeader(char* data, std::size_t size, std::size_t count,
                                        void* self) {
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
        if (!informational)
            ++t.run->sites[t.run->rows[t.row].site].answered;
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
/// response, read once per handshake by the site's CertificateEnds.
void DownloadRun::Impl::NoteCertificate(Transfer& t) {
    const curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
        tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals)
        return;
    detail::CertificateEnds& ends = certificates[static_cast<std::size_t>(rows[t.row].site)];
    if (!ends.Note(static_cast<const SSL*>(tls->internals)))
        return;
    t.page.info.certNotAfter = ends.certNotAfter;
    t.page.info.chainNotAfter = ends.chainNotAfter;
}

void DownloadRun::Impl::NoteMultiplexed(std::size_t r) {
    sites.SetMultiplexed(rows[r].site);
}

}  // namespace engine
