// The test list's filters beside the find text: by site (the host of a row's web address) and by
// result.
#include <algorithm>
#include <set>

#include "platform/wx/WxListCtrl.h"

namespace platform::wx {

namespace {

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

/// The host a web address names, in lower case: between "//" and the path, without the user
/// and the port ("" when the text names none).
std::string HostOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const std::size_t start = scheme + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') {
        // An IPv6 address: the brackets and what is between them.
        if (const std::size_t close = authority.find(']'); close != std::string::npos)
            authority.erase(close + 1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string::npos) {
        authority.erase(colon);
    }
    return LowerCase(std::move(authority));
}

}  // namespace

bool WxListCtrl::PassesFilters(int row) const {
    if (m_tone && m_store.Tone(row) != *m_tone)
        return false;
    return m_site.empty() || m_linkColumn < 0 || HostOf(m_store.Text(row, m_linkColumn)) == m_site;
}

void WxListCtrl::SetSiteFilter(const std::string& host) {
    std::string site = LowerCase(host);
    if (site == m_site)
        return;
    m_site = std::move(site);
    m_viewStale = true;
    Flush();
}

std::vector<std::string> WxListCtrl::Sites() const {
    std::set<std::string> hosts;
    if (m_linkColumn >= 0)
        for (int row = 0; row < RowCount(); ++row)
            if (std::string host = HostOf(m_store.Text(row, m_linkColumn)); !host.empty())
                hosts.insert(std::move(host));
    return {hosts.begin(), hosts.end()};
}

void WxListCtrl::SetToneFilter(std::optional<RowTone> tone) {
    if (tone == m_tone)
        return;
    m_tone = tone;
    m_viewStale = true;
    Flush();
}

}  // namespace platform::wx
