// What `sitequill-tests import` reads: a list of URLs, one a line, or a sitemap (a URL set or a
// sitemap index), and how a page's URL becomes a test's URL and title.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

/// The addresses that one source names.
struct UrlSource {
    bool sitemapIndex = false;      ///< the addresses are sitemaps, not pages
    std::vector<std::string> urls;  ///< as written, markup decoded, white space trimmed
};

/// Reads a source's bytes. XML (its first character "<", after an optional byte order mark)
/// must be a sitemap: a <urlset> of <url><loc> or a <sitemapindex> of <sitemap><loc>, in the
/// root's namespace (so <image:loc> and the like are not taken). Anything else is a list of
/// URLs, one a line; empty lines and lines starting with "#" are skipped. nullopt with `error`
/// set when the XML is not well-formed or not a sitemap.
std::optional<UrlSource> ReadUrlSource(std::string_view bytes, std::string& error);

/// A page's address as a test keeps it: an http or https URL with a host, where spaces and
/// bytes beyond ASCII after the host are percent-encoded (a request line cannot carry them).
/// nullopt with `error` set for anything else, or for control characters.
std::optional<std::string> PageUrl(std::string_view url, std::string& error);

/// true when `url` names an http or https address.
bool IsWebUrl(std::string_view url);

/// The title a page's test gets: its path and query ("/" for none), percent-decoded when that
/// gives printable UTF-8.
std::string TitleOf(std::string_view url);

}  // namespace check
