// UTF-8, one character at a time: for showing bytes of unknown origin safely.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace run {

/// The next character of `s` from byte `i` as UTF-8, advancing `i` past it; -1 (and `i` one
/// byte further) for a byte that does not begin a valid, shortest-form sequence.
long DecodeUtf8(std::string_view s, std::size_t& i);

/// Appends a code point (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, long codePoint);

}  // namespace run
