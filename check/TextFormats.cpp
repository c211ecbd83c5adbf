// The catalogue and a run's results in other programs' text formats.
#include "check/TextFormats.h"

#include <cstdio>

#include "check/Text.h"
#include "run/Utf8.h"

namespace check {

namespace {

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (run::DecodeUtf8(s, i) < 0)
            return false;
    return true;
}

}  // namespace

// Returns the text unchanged only when the whole of it decodes; a single invalid byte makes every
// byte be read as Latin-1, valid sequences included. For example, the bytes C3 A9 FF come out as
// six bytes, each source byte becoming a two-byte character.
std::string AsUtf8(std::string_view s) {
    if (ValidUtf8(s))
        return std::string(s);
    std::string out;
    for (const char c : s)
        run::AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string CatalogueAsTsv(const std::vector<TestEntry>& rows) {
    std::string out;
    for (const TestEntry& row : rows) {
        for (int c = 0; c < kTestFieldCount; ++c) {
            if (c > 0)
                out += '\t';
            for (const char ch : FieldText(row, c)) {
                switch (ch) {
                    // The backslash is doubled so that a field holding a literal backslash and "t"
                    // reads back differently from one holding a tab. Other control bytes pass
                    // through raw.
                    case '\\':
                        out += "\\\\";
                        break;
                    case '\t':
                        out += "\\t";
                        break;
                    case '\r':
                        out += "\\r";
                        break;
                    case '\n':
                        out += "\\n";
                        break;
                    default:
                        out += ch;
                }
            }
        }
        out += '\n';
    }
    return out;
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (const char ch : AsUtf8(s)) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string CatalogueAsJson(const std::vector<TestEntry>& rows) {
    static constexpr const char* kNames[] = {"title", "url",  "pos1",       "pos2",
                                             "neg1",  "neg2", "description"};
    static_assert(std::size(kNames) == kTestFields.size());
    // An empty catalogue is "[]\n". Otherwise each object goes on its own line, with a comma after
    // every one but the last.
    if (rows.empty())
        return "[]\n";
    std::string out = "[\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += "  {";
        for (int c = 0; c < kTestFieldCount; ++c) {
            out += c == 0 ? "" : ", ";
            out += JsonString(kNames[c]);
            out += ": ";
            out += JsonString(FieldText(rows[r], c));
        }
        out += r + 1 < rows.size() ? "},\n" : "}\n";
    }
    return out + "]\n";
}

std::string PrometheusLabelValue(std::string_view s) {
    std::string out;
    // Only the three escapes the label format defines are made. Other control bytes pass through
    // unchanged.
    for (const char ch : AsUtf8(s)) {
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '"')
            out += "\\\"";
        else if (ch == '\n')
            out += "\\n";
        else
            out += ch;
    }
    return out;
}

std::string NagiosText(std::string_view s, std::size_t maxChars) {
    const std::string text = AsUtf8(s);
    std::string out;
    std::size_t chars = 0;
    // Characters are counted as code points, not bytes. A text of exactly maxChars characters
    // stays whole; with maxChars 3, "abcd" becomes "abc...". With maxChars 0, any non-empty text
    // becomes "...".
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        // The text went through AsUtf8 first, so every sequence decodes and cp is never negative
        // here.
        const long cp = run::DecodeUtf8(text, i);
        if (++chars > maxChars) {
            out += "...";
            break;
        }
        if (cp == '|')
            out += '/';
        else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            out += ' ';
        else
            out.append(text, start, i - start);
    }
    return out;
}

}  // namespace check
