// The scheduler's per-site queues: which row starts next, in row order, among the sites that
// have room for one more transfer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

/// The sites (scheme, host and port) of a run, each with its rows waiting in row order and its
/// transfers in flight. A site with a row waiting and room for it is "ready"; the next row to
/// start is the first among the ready sites' first rows, found without looking at the others,
/// so that a start costs the same whatever the size of the catalogue.
class SiteQueues {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Site {
        bool file = false;         ///< a file: URL's "site"
        bool tls = false;          ///< https
        bool multiplexed = false;  ///< answered over HTTP/2: many requests on one connection
        /// Went away after the first request of its connections: each request gets a
        /// connection of its own, closed after it.
        bool onePerConnection = false;
        /// Went away (GOAWAY) or refused a stream in this run: a request cut off before any
        /// byte of its answer was not processed.
        bool wentAway = false;
        int firstOnlyGoAways = 0;  ///< GOAWAYs that named a connection's first stream as last
        std::size_t answered = 0;  ///< requests that got their final response's header
        int running = 0;           ///< its transfers in flight
        std::deque<std::size_t> queue;
        std::size_t readyRow = kNone;  ///< its first row, while it is ready
    };

    /// `maxPerSite` transfers at once to a site, or `maxStreamsPerSite` once it multiplexes.
    SiteQueues(int maxPerSite, int maxStreamsPerSite)
        : m_maxPerSite(maxPerSite), m_maxStreamsPerSite(maxStreamsPerSite) {}

    /// The id of the site of `key` ("scheme://host:port"), added when it is new.
    int IdOf(const std::string& key);
    Site& operator[](int id) { return m_sites[static_cast<std::size_t>(id)]; }
    const Site& operator[](int id) const { return m_sites[static_cast<std::size_t>(id)]; }
    std::size_t Count() const { return m_sites.size(); }

    /// Queues a row behind the site's other rows.
    void PushBack(int id, std::size_t row);
    /// Queues a row first in its site, as the next of the site to start.
    void PushFront(int id, std::size_t row);
    /// The first row of the ready sites, or kNone; FirstReadySite() is its site.
    std::size_t FirstReadyRow() const { return m_ready.empty() ? kNone : m_ready.begin()->first; }
    int FirstReadySite() const { return m_ready.begin()->second; }
    /// Takes the ready site's first row off its queue; call Refresh(id) once it has started.
    void PopFront(int id) { (*this)[id].queue.pop_front(); }
    /// Marks the site ready or not after its queue or its transfers in flight changed.
    void Refresh(int id);
    /// The site answered over HTTP/2: it may take more requests at once (unless it takes one
    /// per connection).
    void SetMultiplexed(int id);
    /// The site closes its connections after their first request: back to maxPerSite at once,
    /// each on its own connection, for the rest of the run.
    void SetOnePerConnection(int id);
    /// Transfers the site may have in flight at once.
    int Limit(const Site& s) const {
        return s.multiplexed ? std::max(m_maxPerSite, m_maxStreamsPerSite) : m_maxPerSite;
    }

private:
    int m_maxPerSite;
    int m_maxStreamsPerSite;
    std::vector<Site> m_sites;
    std::unordered_map<std::string, int> m_ids;
    /// Ready sites by their first waiting row.
    std::set<std::pair<std::size_t, int>> m_ready;
};

}  // namespace engine
