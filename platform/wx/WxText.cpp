// Texts between the program's bytes and wxWidgets strings.
#include "platform/wx/WxText.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::wx {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

/// The bytes as UTF-8 that the toolkit takes: valid UTF-8 as it is, and each sequence of UTF-8's
/// form whose value is no character (beyond U+10FFFF, or a surrogate) as U+FFFD. nullopt when
/// the bytes are not UTF-8 in any other way (a stray or missing continuation byte, an overlong
/// form, a byte that never begins a sequence).
std::optional<std::string> AsUtf8(const std::string& bytes) {
    std::string replaced;  // used once a sequence has been replaced
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4;
            value = lead & 0x07u;
        } else {
            return std::nullopt;
        }
        if (bytes.size() - i < length)
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return std::nullopt;
            value = (value << 6) | (next & 0x3Fu);
        }
        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000))
            return std::nullopt;  // overlong
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            replaced.append(bytes, copied, i - copied);
            replaced += kReplacement;
            copied = i + length;
        }
        i += length;
    }
    if (copied == 0)
        return bytes;
    replaced.append(bytes, copied, std::string::npos);
    return replaced;
}

}  // namespace

wxString ToWx(const std::string& bytes) {
    if (bytes.empty())
        return {};
    const std::optional<std::string> utf8 = AsUtf8(bytes);
    if (utf8)
        return wxString::FromUTF8(utf8->data(), utf8->size());
    // Not UTF-8: every byte is a Latin-1 character, nothing is lost.
    return wxString(bytes.data(), wxConvISO8859_1, bytes.size());
}

std::string FromWx(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

}  // namespace platform::wx
