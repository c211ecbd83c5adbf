// What `sitequill-tests import` reads: a list of URLs, one a line, or a sitemap (a URL set or a
// sitemap index), and how a page's URL becomes a test's URL and title.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "check/SourceStream.h"

namespace check {

/// Reads a source as a stream and calls `onUrl` with each address it names, in order, and
/// whether the source is a sitemap index (the addresses are sitemaps, not pages); `onUrl`
/// returns false to stop. XML (its first character "<", after an optional byte order mark) must
/// be a sitemap: a <urlset> of <url><loc> or a <sitemapindex> of <sitemap><loc>, in the root's
/// namespace (so <image:loc> and the like are not taken). It is read with libxml2's reader,
/// without network access, without loading external DTDs or entities, and without substituting
/// entities: a <loc> that holds an entity reference or an element is refused. Anything else is a
/// list of URLs, one a line; empty lines and lines starting with "#" are skipped, blanks at either
/// end dropped. false with `error` set when the source cannot be read or is not well-formed, and
/// false with `error` empty when `onUrl` stopped.
bool ReadUrlSource(SourceStream& in,
                   const std::function<bool(std::string_view url, bool sitemapIndex)>& onUrl,
                   std::string& error);

/// A page's address as a test keeps it: an http or https URL with a host, where spaces and
/// bytes beyond ASCII after the host are percent-encoded (a request line cannot carry them).
/// nullopt with `error` set for anything else, or for control characters.
std::optional<std::string> PageUrl(std::string_view url, std::string& error);

/// true when `url` names an http or https address.
bool IsWebUrl(std::string_view url);

/// The title a page's test gets: its path and query ("/" for none), percent-decoded when that
/// gives printable UTF-8 (no control character, and none of the invisible ones that turn text
/// around or hide in it, such as U+202E); otherwise as it stands in the URL, percent signs and
/// all, so that no such character reaches a title.
std::string TitleOf(std::string_view url);

}  // namespace check
