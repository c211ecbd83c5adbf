// Comments and processing instructions emptied on their way to the XML parser.
#include "check/SkippedMarkup.h"

#include <algorithm>

namespace check {

namespace {

constexpr std::string_view kComment = "<!--";
constexpr std::string_view kCdata = "<![CDATA[";
constexpr std::string_view kDeclaration = "<?xml";

}  // namespace

void SkippedMarkup::Feed(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (m_state != State::Text) {
            const char c = bytes[i++];
            if (m_state == State::Open)
                Open(c, out);
            else if (m_state == State::Cdata)
                Cdata(c, out);
            else
                Skip(c, out);
            continue;
        }
        const std::size_t lt = bytes.find('<', i);
        out.append(bytes.substr(i, lt == std::string_view::npos ? lt : lt - i));
        if (lt == std::string_view::npos)
            return;
        m_open.assign(1, '<');
        m_state = State::Open;
        i = lt + 1;
    }
}

void SkippedMarkup::Open(char c, std::string& out) {
    m_open += c;
    m_match = 0;
    m_breaks = 0;
    if (m_open == kComment) {
        m_state = State::Comment;
        m_open.clear();
        return;
    }
    if (m_open == kCdata) {
        out += m_open;
        m_state = State::Cdata;
        return;
    }
    if (m_open.starts_with("<?")) {
        // "<?xml" and a blank or "?": the declaration (or an error the parser names), kept.
        const bool xml = m_open.size() > kDeclaration.size() && m_open.starts_with(kDeclaration);
        if (xml && std::string_view(" \t\r\n?").find(c) != std::string_view::npos) {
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
    if (kComment.starts_with(m_open) || kCdata.starts_with(m_open))
        return;
    // Markup of another kind (an element, a declaration of the DTD): passed on, and the byte
    // that told it read again as text.
    out.append(m_open, 0, m_open.size() - 1);
    m_state = State::Text;
    if (c == '<') {
        m_open.assign(1, '<');
        m_state = State::Open;
    } else {
        out += c;
    }
}

void SkippedMarkup::Skip(char c, std::string& out) {
    if (c == '\n')
        ++m_breaks;
    bool ended = false;
    if (m_state == State::Comment) {
        ended = c == '>' && m_match == 2;
        m_match = c == '-' ? std::min<std::size_t>(m_match + 1, 2) : 0;
    } else {
        ended = c == '>' && m_match == 1;
        m_match = c == '?' ? 1 : 0;
    }
    if (!ended)
        return;
    out += kComment;
    out.append(std::min(m_breaks, kMaxBreaks), '\n');
    out += "-->";
    m_state = State::Text;
}

void SkippedMarkup::Cdata(char c, std::string& out) {
    out += c;
    const bool ended = c == '>' && m_match == 2;
    m_match = c == ']' ? std::min<std::size_t>(m_match + 1, 2) : 0;
    if (ended)
        m_state = State::Text;
}

void SkippedMarkup::End(std::string& out) {
    if (m_state == State::Open) {
        out += m_open;
    } else if (m_state == State::Comment || m_state == State::Instruction) {
        out += kComment;
        out.append(std::min(m_breaks, kMaxBreaks), '\n');
    }
    m_state = State::Text;
}

}  // namespace check
