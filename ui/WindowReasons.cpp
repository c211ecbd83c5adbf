// The reasons for a judged row's result, written for the window's text boxes.
#include "ui/WindowReasons.h"

#include "run/Reasons.h"
#include "run/Utf8.h"

namespace ui {

std::string ShowInWindow(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const long cp = run::DecodeUtf8(bytes, i);
        if (cp == '\n')
            out += "\\n";
        else if (cp == '\r')
            out += "\\r";
        else if (cp == '\t')
            out += "\\t";
        else if ((cp >= 0 && cp < 0x20) || cp == 0x7F) {
            // Written out: the control pictures (U+2400 on) are in few fonts and show as boxes.
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[cp >> 4];
            out += kHex[cp & 0xF];
        } else if (cp < 0 || (cp >= 0x80 && cp < 0xA0))
            run::AppendUtf8(out, 0xFFFD);
        else
            run::AppendUtf8(out, cp);
    }
    return out;
}

std::string ReasonsForWindow(const run::JudgedRow& row) {
    std::string text;
    for (const std::string& line : run::ReasonLines(row, ShowInWindow)) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

}  // namespace ui
