// One transfer of a run: its libcurl handle and options, its headers as they arrive, and its
// end with the facts the reasons of a check give (status, final URL, sizes, time, certificate
// ends, the limit that ended it), including the one retry of a request an HTTP/2 server never
// processed.
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "engine/RunState.h"

namespace engine {

namespace {

using detail::g_stats;
using detail::kAheadReceiveBuffer;
using detail::kReceiveBuffer;

constexpr const char* kSchemes = "http,https,ftp,ftps,file";
constexpr const char* kRedirectSchemes = "http,https";
constexpr long kMaxRedirects = 10;

bool HeaderNameIs(std::string_view line, std::string_view name) {
    return line.size() > name.size() && curl_strnequal(line.data(), name.data(), name.size());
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
    t.page.info.retried = row.retried;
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
    // rather than each opening one: over HTTP/2 they then share it.
    if (site.tls)
        curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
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
        info.finalUrl = urlOf(t.row);
    if (wasRunning)
        info.seconds = std::chrono::duration<double>(Clock::now() - t.start).count();
    row.state = State::Ended;
}

/// Whether the transfer failed as a request an HTTP/2 server never processed does: refused,
/// or cut off by the server going away (GOAWAY and a close) before one byte of its answer.
/// libcurl 7.88 retries most of those itself; the one whose read met the GOAWAY and the
/// close at once ends with a framing or partial-stream error. A request that got a status
/// line, or any failure of our own making, is never sent again.
bool DownloadRun::Impl::Unprocessed(const Transfer& t, CURLcode result) const {
    if (t.result != CURLE_OK || t.status != 0 || t.redirects != 0 || t.page.info.opened ||
        !t.page.body.empty() || t.spilled != 0)
        return false;
    if (result != CURLE_HTTP2 && result != CURLE_PARTIAL_FILE && result != CURLE_HTTP2_STREAM)
        return false;
    return sites[rows[t.row].site].multiplexed;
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
