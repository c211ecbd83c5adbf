// The scheduler's per-site queues: the ready sites kept ordered by their first waiting row.
#include "engine/SiteQueues.h"

namespace engine {

// The new id is the site count before the site is added, so each id equals its site's index in
// m_sites.
int SiteQueues::IdOf(const std::string& key) {
    auto [it, added] = m_ids.try_emplace(key, static_cast<int>(m_sites.size()));
    if (added) {
        m_sites.emplace_back();
        m_sites.back().file = key.starts_with("file:");
        m_sites.back().tls = key.starts_with("https:");
    }
    return it->second;
}

void SiteQueues::PushBack(int id, std::size_t row) {
    Site& s = (*this)[id];
    s.queue.push_back(row);
    // Only an empty queue gaining its first row changes the site's front; rows added behind leave
    // its ready entry as it is.
    if (s.queue.size() == 1)
        Refresh(id);
}

void SiteQueues::PushFront(int id, std::size_t row) {
    (*this)[id].queue.push_front(row);
    Refresh(id);
}

// The ready set is keyed by the old first row, so the entry is erased under that key before being
// re-added with the current front.
void SiteQueues::Refresh(int id) {
    Site& s = (*this)[id];
    if (s.readyRow != kNone) {
        m_ready.erase({s.readyRow, id});
        s.readyRow = kNone;
    }
    if (!s.queue.empty() && s.running < Limit(s)) {
        s.readyRow = s.queue.front();
        m_ready.insert({s.readyRow, id});
    }
}

void SiteQueues::SetMultiplexed(int id) {
    Site& s = (*this)[id];
    // A site known to take one request per connection is never raised to the multiplexed limit.
    if (!s.multiplexed && !s.onePerConnection) {
        s.multiplexed = true;
        Refresh(id);
    }
}

void SiteQueues::SetOnePerConnection(int id) {
    Site& s = (*this)[id];
    s.onePerConnection = true;
    // Clearing multiplexed drops Limit back to maxPerSite, so a site with more transfers running
    // stops being ready.
    s.multiplexed = false;
    Refresh(id);
}

}  // namespace engine
