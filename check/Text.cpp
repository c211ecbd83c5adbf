// Bytes from catalogues and pages made safe to show: on a terminal, and inside XML.
#include "check/Text.h"

#include <cstdio>

#include "run/Utf8.h"

namespace check {

using run::AppendUtf8;
using run::DecodeUtf8;

namespace {

void AppendHexEscapes(std::string& out, std::string_view bytes) {
    for (const char ch : bytes) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(ch));
        out += buffer;
    }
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
