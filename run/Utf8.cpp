// UTF-8, one character at a time.
#include "run/Utf8.h"

namespace run {

namespace {

// Encodes a code point as UTF-8 and decodes one from bytes, refusing overlong forms, surrogates
// and values past U+10FFFF. On a bad byte DecodeUtf8 steps over just that byte, so a caller can
// walk any bytes. IsContinuation tests a byte against a range, by default every continuation byte.
bool IsContinuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return b >= low && b <= high;
}

}  // namespace

// The byte count follows the value: U+00E9 is under 0x800, so it becomes 0xC3 0xA9.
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
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and up would pass U+10FFFF,
    // so they fall to the error below.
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
    // The length is checked first so no byte past the end is read; the second byte's narrowed
    // range is tested here, and the loop retests it only against the full range.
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

}  // namespace run
