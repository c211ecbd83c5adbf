// Why a judged row came out as it did: the facts taken from the page, and the lines made of them.
#include "run/Reasons.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

#include "run/Utf8.h"

namespace run {

namespace {

constexpr std::size_t kExcerptBytes = PageFacts::kExcerptBytes;

// The char is cast to unsigned char before tolower, because a byte at or above 0x80 in a signed
// char would be a negative argument, which tolower does not accept.
unsigned char Lower(char c) {
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

/// First occurrence of `text` in `page` with ASCII letters compared without case; linear.
std::size_t FindIgnoringCase(std::string_view page, std::string_view text, std::size_t from = 0) {
    // An empty text, or a start at or past the end, gives npos. This also ends CountIgnoringCase's
    // loop after a hit at the page's last bytes.
    if (text.empty() || from >= page.size())
        return std::string_view::npos;
    // The hash and the equality both work on lowered bytes, so two bytes that compare equal
    // without case also hash alike, as the searcher requires.
    const std::boyer_moore_horspool_searcher searcher(
        text.begin(), text.end(), [](char c) { return std::hash<unsigned char>()(Lower(c)); },
        [](char a, char b) { return Lower(a) == Lower(b); });
    const auto hit = std::search(page.begin() + static_cast<long>(from), page.end(), searcher);
    return hit == page.end() ? std::string_view::npos
                             : static_cast<std::size_t>(hit - page.begin());
}

// Counts hits that do not overlap, since each search resumes after the previous hit: "aa" in
// "aaaaa" counts 2. An empty text counts 0.
std::size_t CountIgnoringCase(std::string_view page, std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = FindIgnoringCase(page, text); at != std::string_view::npos;
         at = FindIgnoringCase(page, text, at + text.size()))
        ++count;
    return count;
}

// substr clips at the page's end, and `more` is set only when bytes follow the cut. On a 100-byte
// page, from 30 gives 70 bytes with more false. `from` must not exceed the page size.
Excerpt ExcerptOf(std::string_view page, std::size_t from) {
    const std::string_view part = page.substr(from, kExcerptBytes);
    return {from, std::string(part), from + part.size() < page.size()};
}

/// The page's <title>, white space folded, at most kExcerptBytes bytes of it.
std::optional<std::string> TitleOf(std::string_view page) {
    std::size_t open = FindIgnoringCase(page, "<title");
    // "<titlex" is another element; "<title>" or "<title attr...>" is the one.
    while (open != std::string_view::npos && open + 6 < page.size() &&
           !(page[open + 6] == '>' || std::isspace(static_cast<unsigned char>(page[open + 6]))))
        open = FindIgnoringCase(page, "<title", open + 6);
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = page.find('>', open);
    if (start == std::string_view::npos)
        return std::nullopt;
    // Without "</title" the title runs to at most kExcerptBytes after the tag's '>'.
    const std::size_t end = FindIgnoringCase(page, "</title", start + 1);
    const std::string_view text =
        page.substr(start + 1, end == std::string_view::npos ? kExcerptBytes : end - start - 1);
    std::string folded;
    // Each run of white space becomes one space, and leading white space is dropped because
    // nothing is folded yet. Folding stops once 80 bytes are kept.
    for (const char c : text) {
        if (folded.size() >= kExcerptBytes)
            break;
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!folded.empty() && folded.back() != ' ')
                folded += ' ';
        } else {
            folded += c;
        }
    }
    // A title of only white space ends as "": a title that is present but empty, not nullopt.
    while (!folded.empty() && folded.back() == ' ')
        folded.pop_back();
    return folded;
}

// Only a text the verdict marks missing is searched again without case, so a hit shows the text in
// other letter case. An empty text finds nothing.
std::optional<Excerpt> OtherCase(std::string_view page, const std::string& text, bool missing) {
    if (!missing)
        return std::nullopt;
    const std::size_t at = FindIgnoringCase(page, text);
    if (at == std::string_view::npos)
        return std::nullopt;
    return ExcerptOf(page, at);
}

// snprintf into 256 bytes: longer output is cut to fit.
std::string Format(const char* format, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

std::string Quoted(std::string_view bytes, ShowBytes show) {
    // Appended piece by piece: GCC 12 at -O3 warns wrongly (-Wrestrict) on "literal" + string&&.
    std::string out = "\"";
    out += show(bytes);
    out += '"';
    return out;
}

/// The excerpt quoted, with "..." where the page goes on before or after it.
std::string Shown(const Excerpt& e, ShowBytes show) {
    // "..." leads when the excerpt does not start at byte 0 and trails when the page goes on. An
    // excerpt from byte 30 with more set shows as ..."bytes"...
    std::string out = e.from > 0 ? "..." : "";
    out += Quoted(e.bytes, show);
    if (e.more)
        out += "...";
    return out;
}

/// The reason phrase of the common statuses, with a space before it; "" for the others.
const char* ReasonPhrase(long status) {
    // Statuses not listed, such as 418, give "", so the line reads "HTTP 418, final URL …".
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

/// The HTTP status and the final URL, then the bytes and the time, whether the request was sent
/// again, then when the server's certificate ends (and an earlier one of its chain).
void TransferLines(const engine::DownloadInfo& info, ShowBytes show,
                   std::vector<std::string>& lines) {
    // A status of 0 or less means no response arrived.
    if (info.status > 0)
        lines.push_back(Format("HTTP %ld%s, final URL ", info.status, ReasonPhrase(info.status)) +
                        show(info.finalUrl));
    else
        lines.push_back("no HTTP response");
    std::string bytes =
        Format("%llu bytes received", static_cast<unsigned long long>(info.received));
    // A negative announced length means none was given. The note appears only when the received
    // bytes differ: "3000 bytes received of 5000 announced (Content-Length) in 1.234 s".
    if (info.announcedLength >= 0 &&
        static_cast<unsigned long long>(info.announcedLength) != info.received)
        bytes += Format(" of %lld announced (Content-Length)", info.announcedLength);
    lines.push_back(bytes + Format(" in %.3f s", info.seconds));
    if (info.resends > 0)
        lines.push_back(
            Format("sent again on a new connection %d time%s: the server had "
                   "closed or refused the request before answering it",
                   info.resends, info.resends == 1 ? "" : "s"));
    // 0 means no certificate was recorded. The chain's date is added only when it ends earlier
    // than the server's.
    if (info.certNotAfter != 0) {
        std::string cert = "TLS certificate valid until " + UtcText(info.certNotAfter);
        if (info.chainNotAfter != 0 && info.chainNotAfter < info.certNotAfter)
            cert += ", a certificate of its chain until " + UtcText(info.chainNotAfter);
        lines.push_back(cert);
    }
}

void PositiveLines(const JudgedRow& r, ShowBytes show, std::vector<std::string>& lines) {
    const PageFacts& page = r.page;
    if (r.test.pos1.empty() && r.test.pos2.empty()) {
        lines.push_back("POS1 and POS2 are both empty: the test has no text to find");
    } else {
        // The script hint is given at most once, even when POS1 and POS2 are both missing.
        bool hinted = false;
        // TestText::None marks a text that was found, and the loop skips it.
        const std::pair<TestText, const std::optional<Excerpt>*> missing[] = {
            {r.verdict.pos1Missing ? TestText::Pos1 : TestText::None, &page.pos1OtherCase},
            {r.verdict.pos2Missing ? TestText::Pos2 : TestText::None, &page.pos2OtherCase}};
        for (const auto& [which, otherCase] : missing) {
            if (which == TestText::None)
                continue;
            lines.push_back(std::string(NameOf(which)) + " " + Quoted(TextOf(r.test, which), show) +
                            " is not on the page");
            // An other-case hit is preferred to the script hint. FactsOf counts scripts only when
            // some missing text had no such hit, so otherwise scripts stays 0.
            if (*otherCase) {
                lines.push_back(Format("  it is there with other letter case at byte %zu: ",
                                       (*otherCase)->from) +
                                Shown(**otherCase, show));
            } else if (!hinted && page.scripts > 0) {
                lines.push_back(
                    Format("  the page has %zu <script> element%s: its text may "
                           "be built by JavaScript in the browser",
                           page.scripts, page.scripts == 1 ? "" : "s"));
                hinted = true;
            }
        }
    }
    // The title and the page's start follow every PositiveMissing result, whether or not a text
    // was hinted.
    lines.push_back(page.title ? "page title: " + Quoted(*page.title, show)
                               : std::string("the page has no <title>"));
    lines.push_back(page.size == 0 ? std::string("the page is empty")
                                   : "page starts: " + Shown(page.start, show));
}

void NegativeLines(const JudgedRow& r, ShowBytes show, std::vector<std::string>& lines) {
    // Gives the forbidden text's byte offset and the page size, then the excerpt, which starts up
    // to kLeadBytes before the hit.
    lines.push_back(std::string(NameOf(r.verdict.found)) + " " +
                    Quoted(TextOf(r.test, r.verdict.found), show) +
                    Format(" found at byte %zu of %zu: ", r.verdict.foundAt, r.page.size) +
                    Shown(r.page.around, show));
}

}  // namespace

PageFacts FactsOf(std::string_view page, const TestEntry& test, const Verdict& verdict) {
    PageFacts facts;
    // The size is always set; the other facts depend on the outcome.
    facts.size = page.size();
    switch (verdict.outcome) {
        case Outcome::Ok:
        case Outcome::NotDownloaded:
            break;
        case Outcome::NegativeFound:
            // Subtracting min(foundAt, 30) keeps the start from wrapping below zero: foundAt 100
            // starts at 70, foundAt 12 at 0. The 80-byte excerpt then holds the hit's first bytes.
            facts.around =
                ExcerptOf(page, verdict.foundAt - std::min(verdict.foundAt, PageFacts::kLeadBytes));
            break;
        case Outcome::PositiveMissing:
            facts.title = TitleOf(page);
            facts.start = ExcerptOf(page, 0);
            facts.pos1OtherCase = OtherCase(page, test.pos1, verdict.pos1Missing);
            facts.pos2OtherCase = OtherCase(page, test.pos2, verdict.pos2Missing);
            // Scripts are counted only when a missing text had no other-case hit, the one case
            // where PositiveLines can show them.
            if ((verdict.pos1Missing && !facts.pos1OtherCase) ||
                (verdict.pos2Missing && !facts.pos2OtherCase))
                facts.scripts = CountIgnoringCase(page, "<script");
            break;
    }
    return facts;
}

std::vector<std::string> ReasonLines(const JudgedRow& r, ShowBytes show) {
    std::vector<std::string> lines;
    const engine::DownloadInfo& info = r.download;
    switch (r.verdict.outcome) {
        case Outcome::Ok:
            break;
        case Outcome::NotDownloaded:
            // For a page not downloaded the error line comes first, then the transfer facts. The
            // other outcomes put the transfer facts before the page's reasons.
            lines.push_back(
                "not downloaded: " +
                (info.errorText.empty() ? std::string("no error text") : show(info.errorText)) +
                Format(" (libcurl error %u)", info.error));
            TransferLines(info, show, lines);
            break;
        case Outcome::NegativeFound:
            TransferLines(info, show, lines);
            NegativeLines(r, show, lines);
            break;
        case Outcome::PositiveMissing:
            TransferLines(info, show, lines);
            PositiveLines(r, show, lines);
            break;
    }
    return lines;
}

// gmtime_r gives UTC, not local time: 0 gives "1970-01-01 00:00:00 UTC".
std::string UtcText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return buffer;
}

}  // namespace run
