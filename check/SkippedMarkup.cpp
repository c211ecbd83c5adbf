// Comments, processing instructions and texts that an import never reads, emptied on their way
// to the XML parser.
#include "check/SkippedMarkup.h"

#include <algorithm>

namespace check {

namespace {

constexpr std::string_view kComment = "<!--";
constexpr std::string_view kCdata = "<![CDATA[";
constexpr std::string_view kDoctype = "<!DOCTYPE";
constexpr std::string_view kDeclaration = "<?xml";
constexpr std::string_view kBlanks = " \t\r\n";
// Only the first 64 bytes of a tag name are kept. That is enough to compare the name with "loc"
// and bounds memory for any name.
constexpr std::size_t kLongestName = 64;

}  // namespace

// Pieces may split the document at any byte. All state between calls lives in members, so a "<!--"
// split across two pieces is still recognised.
void SkippedMarkup::Feed(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (m_state == State::Text) {
            const std::size_t lt = bytes.find('<', i);
            Text(bytes.substr(i, lt == std::string_view::npos ? lt : lt - i), out);
            if (lt == std::string_view::npos)
                return;
            // m_open gathers "<" and the bytes that follow until Open can tell what markup it
            // starts.
            m_open.assign(1, '<');
            m_state = State::Open;
            i = lt + 1;
            continue;
        }
        if (m_state == State::Tag && !m_naming) {
            // The bytes of a tag up to the next that matters pass in one piece.
            const std::size_t next =
                m_quote != 0 ? bytes.find(m_quote, i) : bytes.find_first_of("\"'>", i);
            const std::size_t end = next == std::string_view::npos ? bytes.size() : next;
            if (end > i) {
                out.append(bytes.substr(i, end - i));
                // Outside quotes, m_slash records whether the copied run ended in "/", so that a
                // following ">" closes an empty element such as "<a/>".
                m_slash = m_quote == 0 ? bytes[end - 1] == '/' : m_slash;
                i = end;
                continue;
            }
        }
        // Every other state goes one byte at a time. So does a tag whose name is still being read,
        // or whose next byte is itself a quote or ">".
        const char c = bytes[i++];
        switch (m_state) {
            case State::Open:
                Open(c, out);
                break;
            case State::Tag:
                Tag(c, out);
                break;
            case State::Cdata:
                Cdata(c, out);
                break;
            case State::Doctype:
                Doctype(c, out);
                break;
            // Comment and Instruction both land here; Text never does, since it is handled above.
            default:
                Skip(c, out);
                break;
        }
    }
}

void SkippedMarkup::Text(std::string_view text, std::string& out) {
    // Outside the root element, text is passed on for the parser to judge. Inside a "loc" element
    // it is kept because the import reads it.
    if (m_depth == 0 || m_inLoc) {
        out.append(text);
        return;
    }
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    out.append(std::min(breaks, kMaxBreaks), '\n');
}

void SkippedMarkup::Open(char c, std::string& out) {
    m_open += c;
    // Each new candidate resets the counters, so a comment it starts counts its closing marks and
    // line breaks from zero.
    m_match = 0;
    m_breaks = 0;
    if (m_open == kComment) {
        m_state = State::Comment;
        return;
    }
    if (m_open == kCdata) {
        // Kept whole in a "loc"; anywhere else dropped as a comment is.
        if (m_depth == 0 || m_inLoc) {
            out += m_open;
            m_state = State::Cdata;
        } else {
            m_state = State::Comment;
            // m_open now serves as a marker: "]]" tells Skip to look for "]]>" and End to reopen
            // with "<![CDATA[".
            m_open = "]]";  // a comment that ends at "]]>"
        }
        return;
    }
    if (m_open == kDoctype) {
        out += m_open;
        m_state = State::Doctype;
        m_quote = 0;
        m_brackets = 0;
        return;
    }
    if (m_open.starts_with("<?")) {
        // "<?xml" and a blank or "?": the declaration (or an error the parser names), kept.
        const bool xml = m_open.size() > kDeclaration.size() && m_open.starts_with(kDeclaration);
        if (xml && (kBlanks.find(c) != std::string_view::npos || c == '?')) {
            out += m_open;
            m_state = State::Text;
        } else if (xml || !kDeclaration.starts_with(m_open)) {
            // Any other instruction is dropped from its target on.
            m_state = State::Instruction;
            const std::string rest = m_open.substr(2);
            for (const char r : rest)
                if (m_state == State::Instruction)
                    Skip(r, out);
        }
        return;
    }
    if (m_open.size() == 2 && c != '!') {
        // A start or end tag.
        out += m_open;
        m_state = State::Tag;
        m_endTag = c == '/';
        m_naming = true;
        m_slash = false;
        m_quote = 0;
        // Only a start tag's name is collected, beginning with this byte; an end tag's name is not
        // needed.
        m_name.assign(m_endTag ? 0 : 1, c);
        return;
    }
    // While the bytes are still a prefix of one of the marks, nothing is decided and the next byte
    // is awaited.
    if (kComment.starts_with(m_open) || kCdata.starts_with(m_open) || kDoctype.starts_with(m_open))
        return;
    // Anything else is passed on for the parser to judge, the byte that told read again.
    out.append(m_open, 0, m_open.size() - 1);
    m_state = State::Text;
    if (c == '<') {
        m_open.assign(1, '<');
        m_state = State::Open;
    } else {
        Text(std::string_view(&c, 1), out);
    }
}

void SkippedMarkup::Tag(char c, std::string& out) {
    out += c;
    if (m_quote != 0) {
        if (c == m_quote)
            m_quote = 0;
        return;
    }
    if (c != '>') {
        if (c == '"' || c == '\'')
            m_quote = c;
        // Name reading stops at the first blank or "/" and never resumes within this tag.
        m_naming = m_naming && kBlanks.find(c) == std::string_view::npos && c != '/';
        if (m_naming && m_name.size() < kLongestName)
            m_name += c;
        m_slash = c == '/';
        return;
    }
    m_state = State::Text;
    if (m_endTag) {
        // Depth never drops below 0, even for an end tag that matches nothing.
        m_depth -= m_depth > 0 ? 1 : 0;
        m_inLoc = false;
        return;
    }
    const std::size_t colon = m_name.find(':');
    // A namespace prefix is ignored, so "sm:loc" matches; "location" does not.
    const bool loc = (colon == std::string::npos ? m_name : m_name.substr(colon + 1)) == "loc";
    // An empty "<loc/>" opens nothing, so neither m_inLoc nor m_depth changes.
    m_inLoc = loc && !m_slash;
    m_depth += m_slash ? 0 : 1;
}

void SkippedMarkup::Skip(char c, std::string& out) {
    if (c == '\n')
        ++m_breaks;
    bool ended = false;
    if (m_state == State::Comment) {
        // "-->" ends a comment, "]]>" a CDATA section dropped as one.
        const char mark = m_open == "]]" ? ']' : '-';
        // The test comes before m_match is updated, so ">" must follow two marks. In "--->" the
        // count stays at 2 and the ">" ends the comment.
        ended = c == '>' && m_match == 2;
        m_match = c == mark ? std::min<std::size_t>(m_match + 1, 2) : 0;
    } else {
        ended = c == '>' && m_match == 1;
        // An instruction ends at "?>".
        m_match = c == '?' ? 1 : 0;
    }
    if (ended)
        Dropped(out);
}

void SkippedMarkup::Dropped(std::string& out) {
    out += kComment;
    // The dropped markup's line breaks are kept, at most kMaxBreaks, so the lines after it keep
    // their numbers.
    out.append(std::min(m_breaks, kMaxBreaks), '\n');
    out += "-->";
    m_state = State::Text;
}

void SkippedMarkup::Cdata(char c, std::string& out) {
    out += c;
    const bool ended = c == '>' && m_match == 2;
    // A kept CDATA section is copied byte by byte until "]]>".
    m_match = c == ']' ? std::min<std::size_t>(m_match + 1, 2) : 0;
    if (ended)
        m_state = State::Text;
}

void SkippedMarkup::Doctype(char c, std::string& out) {
    out += c;
    if (m_quote != 0) {
        if (c == m_quote)
            m_quote = 0;
    } else if (c == '"' || c == '\'') {
        m_quote = c;
    } else if (c == '[') {
        ++m_brackets;
    } else if (c == ']') {
        --m_brackets;
    } else if (c == '>' && m_brackets <= 0) {
        m_state = State::Text;
    }
}

void SkippedMarkup::End(std::string& out) {
    if (m_state == State::Open) {
        // A "<" prefix that was still undecided is passed on unchanged.
        out += m_open;
    } else if (m_state == State::Comment || m_state == State::Instruction) {
        // Unfinished dropped markup is reopened with its breaks and no closing mark, so the parser
        // still refuses it.
        out += m_open == "]]" ? kCdata : kComment;
        out.append(std::min(m_breaks, kMaxBreaks), '\n');
    }
    m_state = State::Text;
}

}  // namespace check
