// The engine's limits: timeouts, the size cap, how many downloads at once, the memory budget.
#pragma once

#include <chrono>
#include <cstddef>

namespace engine {

/// Limits that keep one dead or hostile server from holding the program, and how many pages
/// are downloaded at once.
struct InternetLimits {
    long connectTimeoutMs = 30'000;                     ///< to establish the connection
    long stallTimeoutMs = 30'000;                       ///< with no byte received
    long totalTimeoutMs = 120'000;                      ///< for the whole page, from its start
    std::size_t maxBodyBytes = std::size_t{256} << 20;  ///< a larger body fails the transfer
    int maxTransfers = 16;  ///< downloads at once in a run; 1 downloads one page at a time
    int maxPerSite = 6;     ///< connections at once to one scheme, host and port
    /// Requests at once to a site that answers over HTTP/2, all on one connection.
    int maxStreamsPerSite = 16;
    /// Pages that arrived ahead of their turn are held in memory up to this many bytes; beyond
    /// it they go to a temporary file.
    std::size_t aheadBudgetBytes = std::size_t{64} << 20;
    /// The most that temporary file holds at once; beyond it (or when no temporary file can be
    /// made or written), a page ahead is dropped and downloaded again when its turn comes.
    std::size_t spillBudgetBytes = std::size_t{1} << 30;
};

/// Memory a transfer in flight takes besides the page bytes that the budget counts: its receive
/// buffer, the buffer of its writes to the temporary file, and libcurl's handle and gzip or
/// deflate decoder.
inline constexpr std::size_t kTransferAllowanceBytes = std::size_t{256} << 10;

/// How often a run calls its caller's keepAlive while the caller waits for a page: the window's
/// keep-alive paints and takes the toolkit's events; a few dozen times a second is plenty, and
/// calling it on every wake-up would slow down a run of many quick pages.
inline constexpr std::chrono::milliseconds kKeepAliveEvery{40};

/// The limits in force. Tests shorten them; the user has no setting (sitequill-check --jobs
/// sets maxTransfers).
InternetLimits& CurrentInternetLimits();

}  // namespace engine
