// Lists of URLs and sitemaps for `sitequill-tests import`. XML is read with libxml2, without
// network access and without loading external DTDs or entities.
#include "check/ImportSource.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "check/Text.h"
#include "run/Utf8.h"

namespace check {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

/// Length of the scheme and "://" of an http or https URL; 0 for anything else.
std::size_t SchemeLength(std::string_view url) {
    if (StartsWithNoCase(url, "http://"))
        return 7;
    if (StartsWithNoCase(url, "https://"))
        return 8;
    return 0;
}

bool SameNamespace(const xmlNode* a, const xmlNode* b) {
    const xmlChar* ha = a->ns ? a->ns->href : nullptr;
    const xmlChar* hb = b->ns ? b->ns->href : nullptr;
    if (!ha || !hb)
        return ha == hb;
    return xmlStrEqual(ha, hb) != 0;
}

bool Named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name)) != 0;
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string ParseError() {
    const xmlError* e = xmlGetLastError();
    std::string message = e && e->message ? e->message : "not well-formed";
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    const std::string line =
        e && e->line > 0 ? " (line " + std::to_string(e->line) + ")" : std::string();
    return "not well-formed XML" + line + ": " + message;
}

/// The text of the first <loc> of each `entry` element under the root, all in the root's
/// namespace.
std::vector<std::string> Locations(const xmlNode* root, const char* entry) {
    std::vector<std::string> urls;
    for (const xmlNode* item = root->children; item; item = item->next) {
        if (!Named(item, entry) || !SameNamespace(item, root))
            continue;
        const xmlNode* loc = item->children;
        while (loc && !(Named(loc, "loc") && SameNamespace(loc, root)))
            loc = loc->next;
        if (!loc)
            continue;
        xmlChar* text = xmlNodeGetContent(loc);
        if (!text)
            continue;
        const std::string_view value = Trim(reinterpret_cast<const char*>(text));
        if (!value.empty())
            urls.emplace_back(value);
        xmlFree(text);
    }
    return urls;
}

std::optional<UrlSource> ReadSitemap(std::string_view bytes, std::string& error) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        error = "the file is too large";
        return std::nullopt;
    }
    xmlResetLastError();
    const std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        error = ParseError();
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    UrlSource source;
    if (root && Named(root, "urlset")) {
        source.urls = Locations(root, "url");
    } else if (root && Named(root, "sitemapindex")) {
        source.sitemapIndex = true;
        source.urls = Locations(root, "sitemap");
    } else {
        error = "XML, but not a sitemap: its root element is <" +
                std::string(root ? reinterpret_cast<const char*>(root->name) : "") +
                ">, not <urlset> or <sitemapindex>";
        return std::nullopt;
    }
    return source;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// true when every character is valid UTF-8 and none is a control character.
bool Printable(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const long c = run::DecodeUtf8(s, i);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            return false;
    }
    return true;
}

}  // namespace

std::optional<UrlSource> ReadUrlSource(std::string_view bytes, std::string& error) {
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (Trim(text).starts_with('<'))
        return ReadSitemap(bytes, error);
    UrlSource source;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        const std::string_view line = Trim(text.substr(0, lf));
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!line.empty() && !line.starts_with('#'))
            source.urls.emplace_back(line);
    }
    return source;
}

bool IsWebUrl(std::string_view url) {
    return SchemeLength(url) > 0;
}

std::optional<std::string> PageUrl(std::string_view url, std::string& error) {
    const std::size_t scheme = SchemeLength(url);
    if (scheme == 0) {
        error = "not an http or https URL";
        return std::nullopt;
    }
    std::size_t hostEnd = url.find_first_of("/?#", scheme);
    if (hostEnd == std::string_view::npos)
        hostEnd = url.size();
    if (hostEnd == scheme) {
        error = "the URL names no host";
        return std::nullopt;
    }
    std::string result(url.substr(0, hostEnd));
    for (const char c : url.substr(0, hostEnd))
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            error = "the URL's host holds a space or a control character";
            return std::nullopt;
        }
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : url.substr(hostEnd)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            error = "the URL holds a control character";
            return std::nullopt;
        }
        if (byte == ' ' || byte >= 0x80) {
            result += '%';
            result += kHex[byte >> 4];
            result += kHex[byte & 0xF];
        } else {
            result += c;
        }
    }
    return result;
}

std::string TitleOf(std::string_view url) {
    const std::size_t scheme = SchemeLength(url);
    std::size_t start = url.find_first_of("/?#", scheme);
    if (start == std::string_view::npos)
        start = url.size();
    std::string_view target = url.substr(start);
    target = target.substr(0, target.find('#'));
    // Appended piece by piece: GCC 12 at -O3 warns wrongly (-Wrestrict) on "/" + a temporary.
    std::string raw;
    if (!target.starts_with('/'))
        raw = "/";
    raw.append(target);
    std::string decoded;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
            HexValue(raw[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
            i += 2;
        } else {
            decoded += raw[i];
        }
    }
    return Printable(decoded) ? decoded : raw;
}

}  // namespace check
