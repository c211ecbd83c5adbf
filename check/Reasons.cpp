// What a judged test came to, and why: the lines that explain a result other than "OK".
#include "check/Reasons.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "check/Text.h"
#include "ui/SitequillDlg.h"

namespace check {

namespace {

// OutcomeOf compares only this prefix, so a result text that begins with it counts as
// NegativeFound whatever follows.
constexpr std::string_view kNegativePrefix = "Error String Found:";
// This is the longest excerpt and the longest folded title, counted in bytes. A cut can therefore
// fall inside a multi-byte character.
constexpr std::size_t kExcerptBytes = 80;

/// A text counts as on the page as the check counts it: not empty, and found anywhere.
std::size_t Find(std::string_view page, std::string_view text) {
    // An empty text counts as absent rather than as found at byte 0. So an empty POS or NEG field
    // never counts as on the page.
    if (text.empty())
        return std::string_view::npos;
    // memmem takes lengths instead of stopping at a NUL, so a page that holds NUL bytes is
    // searched to its end.
    const void* hit = ::memmem(page.data(), page.size(), text.data(), text.size());
    // The offset is the hit's distance from the page start. For example, "b" in "abc" gives 1.
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - page.data())
               : std::string_view::npos;
}

// std::tolower needs a value representable as unsigned char, so bytes above 0x7F are cast first
// rather than passed as negative chars. Folding follows the current C locale.
unsigned char Lower(char c) {
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

/// First occurrence of `text` in `page` with ASCII letters compared without case; linear.
std::size_t FindIgnoringCase(std::string_view page, std::string_view text, std::size_t from = 0) {
    // A start at or past the end returns npos at once, which also keeps page.begin() + from within
    // the page.
    if (text.empty() || from >= page.size())
        return std::string_view::npos;
    // The hash and the equality both fold case through Lower, because the searcher needs equal
    // elements to hash alike. "ABC" and "abc" then match.
    const std::boyer_moore_horspool_searcher searcher(
        text.begin(), text.end(), [](char c) { return std::hash<unsigned char>()(Lower(c)); },
        [](char a, char b) { return Lower(a) == Lower(b); });
    const auto hit = std::search(page.begin() + static_cast<long>(from), page.end(), searcher);
    return hit == page.end() ? std::string_view::npos
                             : static_cast<std::size_t>(hit - page.begin());
}

std::size_t CountIgnoringCase(std::string_view page, std::string_view text) {
    std::size_t count = 0;
    // Each new search starts after the whole previous match, so overlapping matches are not
    // counted: "aa" in "aaa" counts 1.
    for (std::size_t at = FindIgnoringCase(page, text); at != std::string_view::npos;
         at = FindIgnoringCase(page, text, at + text.size()))
        ++count;
    return count;
}

std::string Quoted(std::string_view bytes) {
    // Appended piece by piece: GCC 12 at -O3 warns wrongly (-Wrestrict) on "literal" + string&&.
    std::string out = "\"";
    out += EscapeForTerminal(bytes);
    out += '"';
    return out;
}

/// Up to kExcerptBytes bytes of the page from `start`, quoted, with "..." where it is cut.
std::string Excerpt(std::string_view page, std::size_t start) {
    const std::string_view part = page.substr(start, kExcerptBytes);
    // A leading "..." appears only when the excerpt starts after byte 0.
    std::string out = start > 0 ? "..." : "";
    out += Quoted(part);
    // substr clamps at the page end. A 100-byte page from 0 gives 80 bytes and, since 80 < 100, a
    // trailing "...". A start 20 bytes before the end gives 20 bytes and no trailing dots.
    if (start + part.size() < page.size())
        out += "...";
    return out;
}

/// The reason phrase of the common statuses, with a space before it; "" for the others.
const char* ReasonPhrase(long status) {
    // The table is scanned linearly. A status not listed, such as 418, yields "", so the line
    // reads "HTTP 418, final URL ..." with no phrase.
    static constexpr std::pair<long, const char*> kPhrases[] = {
        {200, " OK"},           {204, " No Content"},          {301, " Moved Permanently"},
        {302, " Found"},        {304, " Not Modified"},        {400, " Bad Request"},
        {401, " Unauthorized"}, {403, " Forbidden"},           {404, " Not Found"},
        {410, " Gone"},         {429, " Too Many Requests"},   {500, " Internal Server Error"},
        {502, " Bad Gateway"},  {503, " Service Unavailable"}, {504, " Gateway Timeout"},
    };
    for (const auto& [code, phrase] : kPhrases)
        if (code == status)
            return phrase;
    return "";
}

std::string Format(const char* format, auto... values) {
    char buffer[256];
    // snprintf cuts the result to 255 bytes and always ends it with a NUL within the buffer, so
    // returning the buffer as a string stays within it.
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

/// The HTTP status and the final URL, then the bytes and the time.
void TransferLines(const platform::DownloadInfo& info, std::vector<std::string>& lines) {
    // A status of 0 or less is reported as no HTTP response.
    if (info.status > 0)
        lines.push_back(Format("HTTP %ld%s, final URL ", info.status, ReasonPhrase(info.status)) +
                        EscapeForTerminal(info.finalUrl));
    else
        lines.push_back("no HTTP response");
    std::string bytes =
        Format("%llu bytes received", static_cast<unsigned long long>(info.received));
    // Content-Length is mentioned only when it was announced (non-negative) and differs from what
    // arrived. For example: "500 bytes received of 1000 announced (Content-Length) in 0.250 s".
    if (info.announcedLength >= 0 &&
        static_cast<unsigned long long>(info.announcedLength) != info.received)
        bytes += Format(" of %lld announced (Content-Length)", info.announcedLength);
    lines.push_back(bytes + Format(" in %.3f s", info.seconds));
}

/// The page's <title>, white space folded, at most kExcerptBytes bytes of it.
std::string PageTitle(std::string_view page) {
    std::size_t open = FindIgnoringCase(page, "<title");
    // "<titlex" is another element; "<title>" or "<title attr...>" is the one.
    while (open != std::string_view::npos && open + 6 < page.size() &&
           !(page[open + 6] == '>' || std::isspace(static_cast<unsigned char>(page[open + 6]))))
        open = FindIgnoringCase(page, "<title", open + 6);
    if (open == std::string_view::npos)
        return "the page has no <title>";
    const std::size_t start = page.find('>', open);
    if (start == std::string_view::npos)
        return "the page has no <title>";
    // Without "</title", up to kExcerptBytes bytes after ">" are taken; substr clamps them at the
    // page end.
    const std::size_t end = FindIgnoringCase(page, "</title", start + 1);
    std::string_view text =
        page.substr(start + 1, end == std::string_view::npos ? kExcerptBytes : end - start - 1);
    std::string folded;
    for (const char c : text) {
        // The limit counts folded bytes, so at most kExcerptBytes bytes reach Quoted.
        if (folded.size() >= kExcerptBytes)
            break;
        if (std::isspace(static_cast<unsigned char>(c))) {
            // Runs of white space become one space and leading white space is dropped. "\n  Home
            // \t Page\n" folds to "Home Page ", and the loop below removes the last space.
            if (!folded.empty() && folded.back() != ' ')
                folded += ' ';
        } else {
            folded += c;
        }
    }
    while (!folded.empty() && folded.back() == ' ')
        folded.pop_back();
    return "page title: " + Quoted(folded);
}

void PositiveLines(const CSitequillDlg& d, std::vector<std::string>& lines) {
    const std::string_view page = d.m_pageText;
    if (d.m_fields.pos1.empty() && d.m_fields.pos2.empty()) {
        lines.push_back("POS1 and POS2 are both empty: the test has no text to find");
    } else {
        // With this flag the script hint is added at most once, even when both POS1 and POS2 are
        // missing.
        bool hinted = false;
        const std::pair<const char*, const std::string*> texts[] = {{"POS1", &d.m_fields.pos1},
                                                                    {"POS2", &d.m_fields.pos2}};
        for (const auto& [name, text] : texts) {
            // Empty texts and texts found with exact case get no line; only missing non-empty
            // texts are explained.
            if (text->empty() || Find(page, *text) != std::string_view::npos)
                continue;
            lines.push_back(std::string(name) + " " + Quoted(*text) + " is not on the page");
            // The exact search failed but the case-free one succeeded, so only letter case
            // differs. The excerpt starts at the case-free match.
            if (const std::size_t at = FindIgnoringCase(page, *text);
                at != std::string_view::npos) {
                lines.push_back(Format("  it is there with other letter case at byte %zu: ", at) +
                                Excerpt(page, at));
            } else if (!hinted) {
                // The script hint is tried only when no case-free match explains the miss. Three
                // "<script" matches give "the page has 3 <script> elements...".
                if (const std::size_t scripts = CountIgnoringCase(page, "<script"); scripts > 0) {
                    lines.push_back(
                        Format("  the page has %zu <script> element%s: its text may "
                               "be built by JavaScript in the browser",
                               scripts, scripts == 1 ? "" : "s"));
                    hinted = true;
                }
            }
        }
    }
    // The title and the page start are added in every PositiveMissing case, including when both
    // texts are empty.
    lines.push_back(PageTitle(page));
    lines.push_back(page.empty() ? "the page is empty" : "page starts: " + Excerpt(page, 0));
}

void NegativeLines(const CSitequillDlg& d, std::vector<std::string>& lines) {
    const std::string_view page = d.m_pageText;
    // The check names NEG1 when both are on the page.
    const bool first = Find(page, d.m_fields.neg1) != std::string_view::npos;
    // When NEG1 is not on the page, NEG2 is the text this line names.
    const std::string& text = first ? d.m_fields.neg1 : d.m_fields.neg2;
    const std::size_t at = Find(page, text);
    // If the chosen text is not on the page, the line names it without a position or an excerpt.
    if (at == std::string_view::npos) {
        lines.push_back(std::string(first ? "NEG1 " : "NEG2 ") + Quoted(text) + " was found");
        return;
    }
    // The excerpt starts a little before the text, so that both it and what leads to it show.
    const std::size_t lead = std::min<std::size_t>(at, 30);
    // For example, at = 100 gives lead 30 and an excerpt from byte 70 with a leading "...". At =
    // 10 gives lead 10 and an excerpt from byte 0 with no leading dots.
    lines.push_back(std::string(first ? "NEG1 " : "NEG2 ") + Quoted(text) +
                    Format(" found at byte %zu of %zu: ", at, page.size()) +
                    Excerpt(page, at - lead));
}

}  // namespace

Outcome OutcomeOf(std::string_view resultText) {
    // All comparisons are exact. Any other text, including an empty one, falls through to
    // PositiveMissing.
    if (resultText == "OK")
        return Outcome::Ok;
    if (resultText == "404")
        return Outcome::NotDownloaded;
    // substr clamps, so a text shorter than the prefix simply compares unequal.
    if (resultText.substr(0, kNegativePrefix.size()) == kNegativePrefix)
        return Outcome::NegativeFound;
    return Outcome::PositiveMissing;
}

std::vector<std::string> ReasonLines(const CSitequillDlg& d) {
    std::vector<std::string> lines;
    const platform::DownloadInfo& info = d.m_lastDownload;
    // For a judged page the transfer lines come first. For a failed download the error line leads.
    switch (OutcomeOf(d.m_resultText)) {
        case Outcome::Ok:
            // "OK" needs no explanation, so the vector stays empty.
            return lines;
        case Outcome::NotDownloaded:
            lines.push_back("not downloaded: " +
                            (info.errorText.empty() ? std::string("no error text")
                                                    : EscapeForTerminal(info.errorText)) +
                            Format(" (libcurl error %u)", info.error));
            TransferLines(info, lines);
            break;
        case Outcome::NegativeFound:
            TransferLines(info, lines);
            NegativeLines(d, lines);
            break;
        case Outcome::PositiveMissing:
            TransferLines(info, lines);
            PositiveLines(d, lines);
            break;
    }
    return lines;
}

std::string HostOf(std::string_view url) {
    // Without "://" there is no host: "host/path" gives "".
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(scheme + 3);
    // The authority ends at the first "/", "?" or "#".
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The last "@" separates user info from the host, so "u:p@h:8080" leaves "h:8080".
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    // For a bracketed literal the port after "]" is ignored: "[::1]:8080" gives "::1". Without
    // "]", everything after "[" is returned.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        return std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
    }
    // The port is cut at the first ":", so "h:8080" gives "h".
    return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace check
