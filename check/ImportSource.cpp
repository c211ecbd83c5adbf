// Lists of URLs and sitemaps for `sitequill-tests import`, read from a SourceStream as it comes.
// XML is read with libxml2's reader, without network access, without loading external DTDs or
// entities and without substituting entities.
#include "check/ImportSource.h"

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "check/SkippedMarkup.h"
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

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// A character that changes how the text around it is shown without being seen itself: the
/// marks, embeddings, overrides and isolates of bidirectional text, zero-width characters, the
/// line and paragraph separators and the byte order mark.
bool Invisible(long c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

/// true when every character is valid UTF-8 and none is a control or invisible character.
bool Printable(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const long c = run::DecodeUtf8(s, i);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || Invisible(c))
            return false;
    }
    return true;
}

std::string ParseError() {
    const xmlError* e = xmlGetLastError();
    std::string message = e && e->message ? e->message : "not well-formed";
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    const std::string line =
        e && e->line > 0 ? " (line " + std::to_string(e->line) + ")" : std::string();
    return "not well-formed XML" + line + ": " + message;
}

}  // namespace

namespace {

/// What the XML reader reads: the bytes looked at first, then the rest of the stream, with
/// comments, processing instructions and texts out of a <loc> emptied on the way (the reader
/// would hold each whole).
struct XmlInput {
    SourceStream& in;
    std::string head;
    SkippedMarkup skipped;
    std::string ready;  ///< bytes for the reader, from `offset` on
    std::size_t offset = 0;
    bool ended = false;
};

int ReadForXml(void* context, char* buffer, int size) {
    auto& input = *static_cast<XmlInput*>(context);
    while (input.offset == input.ready.size() && !input.ended) {
        input.ready.clear();
        input.offset = 0;
        if (!input.head.empty()) {
            input.skipped.Feed(input.head, input.ready);
            input.head = std::string();
            continue;
        }
        char piece[65536];
        const long n = input.in.Read(piece, sizeof piece);
        if (n < 0)
            return -1;
        if (n == 0) {
            input.skipped.End(input.ready);
            input.ended = true;
        } else {
            input.skipped.Feed(std::string_view(piece, static_cast<std::size_t>(n)), input.ready);
        }
    }
    const std::size_t n =
        std::min(static_cast<std::size_t>(size), input.ready.size() - input.offset);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): bytes for libxml2, not a string
    std::memcpy(buffer, input.ready.data() + input.offset, n);
    input.offset += n;
    return static_cast<int>(n);
}

int CloseForXml(void*) {
    return 0;
}

struct ReaderFree {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

std::string_view Text(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

/// Where the reading of a sitemap stands, node by node.
class SitemapWalk {
public:
    SitemapWalk(xmlTextReader* reader, const std::function<bool(std::string_view, bool)>& onUrl,
                std::string& error)
        : m_r(reader), m_onUrl(onUrl), m_error(error) {}

    bool HaveRoot() const { return m_haveRoot; }

    /// The node the reader is on; false to stop (m_error set, or onUrl said so).
    bool Node() {
        const int type = xmlTextReaderNodeType(m_r);
        const int depth = xmlTextReaderDepth(m_r);
        if (type == XML_READER_TYPE_ELEMENT)
            return Element(depth);
        if (m_inLoc && (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                        type == XML_READER_TYPE_WHITESPACE ||
                        type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)) {
            m_loc += Text(xmlTextReaderConstValue(m_r));
        } else if (m_inLoc && type == XML_READER_TYPE_ENTITY_REFERENCE) {
            m_error = "a <loc> holds a reference to the entity '" + std::string(Name()) +
                      "', which is not read (entities are not substituted)";
            return false;
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            return End(depth);
        }
        return true;
    }

private:
    std::string_view Name() const { return Text(xmlTextReaderConstLocalName(m_r)); }
    bool SameNamespace() const {
        const xmlChar* ns = xmlTextReaderConstNamespaceUri(m_r);
        return ns ? m_rootHasNs && Text(ns) == m_rootNs : !m_rootHasNs;
    }

    bool Element(int depth) {
        const std::string_view name = Name();
        const bool empty = xmlTextReaderIsEmptyElement(m_r) == 1;
        // Markup inside an address would be dropped and its text run together with the rest.
        if (m_inLoc) {
            m_error = "a <loc> holds the element <" + std::string(name) + "> (line " +
                      std::to_string(xmlTextReaderGetParserLineNumber(m_r)) +
                      "), but an address is text only";
            return false;
        }
        if (!m_haveRoot) {
            if (name != "urlset" && name != "sitemapindex") {
                m_error = "XML, but not a sitemap: its root element is <" + std::string(name) +
                          ">, not <urlset> or <sitemapindex>";
                return false;
            }
            m_haveRoot = true;
            m_index = name == "sitemapindex";
            const xmlChar* ns = xmlTextReaderConstNamespaceUri(m_r);
            m_rootHasNs = ns != nullptr;
            m_rootNs = std::string(Text(ns));
        } else if (depth == 1) {
            m_inEntry = !empty && name == (m_index ? "sitemap" : "url") && SameNamespace();
            m_entryDone = false;
        } else if (depth == 2 && m_inEntry && !m_entryDone && name == "loc" && SameNamespace()) {
            m_loc.clear();
            m_inLoc = !empty;
            m_entryDone = empty;
        }
        return true;
    }

    bool End(int depth) {
        if (m_inLoc && depth == 2) {
            m_inLoc = false;
            m_entryDone = true;
            const std::string_view value = Trim(m_loc);
            return value.empty() || m_onUrl(value, m_index);
        }
        if (depth == 1)
            m_inEntry = false;
        return true;
    }

    xmlTextReader* m_r;
    const std::function<bool(std::string_view, bool)>& m_onUrl;
    std::string& m_error;
    bool m_haveRoot = false;
    bool m_index = false;
    std::string m_rootNs;
    bool m_rootHasNs = false;
    bool m_inEntry = false;
    bool m_entryDone = false;  ///< the entry's first <loc> has been read
    bool m_inLoc = false;
    std::string m_loc;
};

/// The addresses of a sitemap, read node by node: the text of the first <loc> of each entry
/// element under the root, all in the root's namespace.
bool ReadSitemap(XmlInput& input, const std::function<bool(std::string_view, bool)>& onUrl,
                 std::string& error) {
    xmlResetLastError();
    const std::unique_ptr<xmlTextReader, ReaderFree> reader(
        xmlReaderForIO(ReadForXml, CloseForXml, &input, nullptr, nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader) {
        error = "the XML reader cannot be started";
        return false;
    }
    SitemapWalk walk(reader.get(), onUrl, error);
    int rc;
    while ((rc = xmlTextReaderRead(reader.get())) == 1)
        if (!walk.Node())
            return false;
    if (rc < 0 || !walk.HaveRoot()) {
        error = input.in.Error().empty() ? ParseError() : input.in.Error();
        return false;
    }
    return true;
}

/// Reads into `head` until its first byte that is not blank (after a byte order mark) is there,
/// or the stream ends; that byte's place, or npos. Blanks before it are dropped as they come, so
/// that a source of nothing but blanks takes no memory. false with `error` when the stream fails.
bool ReadHead(SourceStream& in, std::string& head, std::size_t& first, std::string& error) {
    char buffer[65536];
    first = std::string::npos;
    std::size_t scanned = 0;
    for (;;) {
        // Three bytes at least, to see a byte order mark whole.
        if (head.size() >= 3) {
            const std::size_t mark = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
            first = head.find_first_not_of(kBlanks, std::max(scanned, mark));
            if (first != std::string::npos)
                return true;
            head.resize(mark);
            scanned = mark;
        }
        const long n = in.Read(buffer, sizeof buffer);
        if (n < 0) {
            error = in.Error();
            return false;
        }
        if (n == 0) {
            first = head.find_first_not_of(kBlanks, std::min(scanned, head.size()));
            return true;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
}

/// A list of URLs, line by line (a line may run over pieces), from `start` and then the stream.
bool ReadList(SourceStream& in, std::string_view start,
              const std::function<bool(std::string_view, bool)>& onUrl, std::string& error) {
    std::string line;
    const auto takeLines = [&](std::string_view piece, bool last) {
        while (!piece.empty() || last) {
            const auto lf = piece.find('\n');
            line.append(piece.substr(0, lf));
            if (lf == std::string_view::npos && !last)
                return true;
            piece = lf == std::string_view::npos ? std::string_view() : piece.substr(lf + 1);
            const std::string_view url = Trim(line);
            if (!url.empty() && !url.starts_with('#') && !onUrl(url, false))
                return false;
            line.clear();
            if (lf == std::string_view::npos)
                return true;
        }
        return true;
    };
    if (!takeLines(start, false))
        return false;
    char buffer[65536];
    for (;;) {
        const long n = in.Read(buffer, sizeof buffer);
        if (n < 0) {
            error = in.Error();
            return false;
        }
        if (!takeLines(std::string_view(buffer, static_cast<std::size_t>(n)), n == 0))
            return false;
        if (n == 0)
            return true;
    }
}

}  // namespace

bool ReadUrlSource(SourceStream& in, const std::function<bool(std::string_view, bool)>& onUrl,
                   std::string& error) {
    error.clear();
    // The bytes up to the first that is not blank tell XML from a list.
    XmlInput input{in, {}, {}, {}, 0, false};
    std::size_t first = std::string::npos;
    if (!ReadHead(in, input.head, first, error))
        return false;
    if (first != std::string::npos && input.head[first] == '<')
        return ReadSitemap(input, onUrl, error);
    return ReadList(
        in, std::string_view(input.head).substr(input.head.starts_with("\xEF\xBB\xBF") ? 3 : 0),
        onUrl, error);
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
