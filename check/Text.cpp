// Bytes from catalogues and pages made safe to show: on a terminal, and inside XML.
#include "check/Text.h"

#include <cstdio>

namespace check {

namespace {

bool IsContinuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return b >= low && b <= high;
}

void AppendUtf8(std::string& out, long cp) {
    const auto c = static_cast<unsigned long>(cp);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendHexEscapes(std::string& out, std::string_view bytes) {
    for (const char ch : bytes) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(ch));
        out += buffer;
    }
}

/// The next character of `s` from byte `i` as UTF-8, advancing `i` past it; -1 (and `i` one
/// byte further) for a byte that does not begin a valid, shortest-form sequence.
long DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // Lead byte: the sequence's length and the range allowed for its second byte, which rules
    // out overlong forms, surrogates and values beyond U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    long cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        ++i;
        return -1;
    }
    if (i + length > s.size() || !IsContinuation(byte(i + 1), low, high)) {
        ++i;
        return -1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (!IsContinuation(byte(i + k))) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

}  // namespace

std::string EscapeForTerminal(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        const long cp = DecodeUtf8(s, i);
        if (cp == '\n')
            out += "\\n";
        else if (cp == '\r')
            out += "\\r";
        else if (cp == '\t')
            out += "\\t";
        else if (cp == '\\')
            out += "\\\\";
        else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))  // -1 included
            AppendHexEscapes(out, s.substr(start, i - start));
        else
            out.append(s.substr(start, i - start));
    }
    return out;
}

std::string EscapeForXml(std::string_view s, bool attribute) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (std::size_t i = 0; i < s.size();) {
        const long cp = DecodeUtf8(s, i);
        switch (cp) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;  // also keeps "]]>" out of character data
            case '"':
                out += attribute ? "&quot;" : "\"";
                continue;
            // An attribute's white space would be normalised to spaces by every reader.
            case '\t':
                out += attribute ? "&#9;" : "\t";
                continue;
            case '\n':
                out += attribute ? "&#10;" : "\n";
                continue;
            case '\r':
                out += "&#13;";
                continue;  // a bare CR would be read as a line end
            default:
                break;
        }
        const bool allowed = cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF;
        AppendUtf8(out, allowed ? cp : 0xFFFD);
    }
    return out;
}

}  // namespace check
