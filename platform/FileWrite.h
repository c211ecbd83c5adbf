// Writing bytes to a file descriptor: shared by the appends and the safe replacement of text files.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::detail {

/// Writes everything, retrying short writes; false on any failure.
bool WriteAll(int fd, std::string_view bytes);

/// True when a test has made writes fail before `size` more bytes are written.
bool WriteFailsWithin(std::size_t size);

}  // namespace platform::detail
