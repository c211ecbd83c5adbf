// The internet client: downloads over libcurl, opened first and then read block by block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

/// The HTTP library's global start-up, once at program start. false when it fails.
bool InternetStartup();
/// The matching clean-up at program end.
void InternetCleanup();

/// Limits that keep one dead or hostile server from holding the program, and how many pages
/// are downloaded at once.
struct InternetLimits {
    long connectTimeoutMs = 30'000;                     ///< to establish the connection
    long stallTimeoutMs = 30'000;                       ///< with no byte received
    long totalTimeoutMs = 120'000;                      ///< for the whole page, from its start
    std::size_t maxBodyBytes = std::size_t{256} << 20;  ///< a larger body fails the transfer
    int maxTransfers = 16;  ///< downloads at once in a run; 1 downloads one page at a time
    int maxPerSite = 6;     ///< downloads at once to one scheme, host and port
    /// Bodies that arrived ahead of their turn are held up to this many bytes; beyond it,
    /// downloading ahead pauses.
    std::size_t aheadBudgetBytes = std::size_t{64} << 20;
};

/// The limits in force. Tests shorten them; the user has no setting (sitequill-check --jobs
/// sets maxTransfers).
InternetLimits& CurrentInternetLimits();

/// What is known of one download besides its body: for the reasons given for a failed check.
struct DownloadInfo {
    bool opened = false;            ///< the final response began
    unsigned error = 0;             ///< the client's error code; 0 when the transfer completed
    std::string errorText;          ///< the client's words for `error`
    long status = 0;                ///< HTTP status of the final response (0: none)
    std::string finalUrl;           ///< after redirects
    long long announcedLength = -1; ///< Content-Length of the final response; -1: none
    std::uint64_t received = 0;     ///< body bytes received (decoded)
    double seconds = 0;             ///< from the transfer's start to its end
};

/// A failure of the internet client, carrying the client's (libcurl's) error code.
class CInternetException : public std::runtime_error {
public:
    CInternetException(unsigned code, const std::string& what)
        : std::runtime_error(what), m_code(code) {}
    unsigned ErrorCode() const { return m_code; }

private:
    unsigned m_code;
};

/// An opened URL whose body is read in blocks.
class CInternetFile {
public:
    virtual ~CInternetFile() = default;
    /// Appends the next bytes of the body to `body` and returns how many; 0 only at the end.
    /// Throws CInternetException when the transfer fails.
    virtual std::size_t Read(std::string& body) = 0;
};

class CurlFile;

/// One client for one or more downloads: sends `agent` as its user agent, connects directly
/// (never through a proxy), follows redirects and verifies certificates.
class CInternetSession {
public:
    /// `keepAlive` is called regularly while the client waits for the network.
    /// Throws CInternetException when the client cannot be set up.
    explicit CInternetSession(std::string agent, std::function<void()> keepAlive = {});
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    /// Opens the URL: returns once the response has begun. `headers` are extra request header
    /// lines, each ended by CR LF. Throws CInternetException when the URL cannot be opened.
    std::unique_ptr<CInternetFile> OpenURL(const std::string& url, const std::string& headers);

private:
    std::string m_agent;
    std::function<void()> m_keepAlive;
    std::unique_ptr<CurlFile> m_prepared;  ///< the handle for the next download, made up front
};

}  // namespace platform
