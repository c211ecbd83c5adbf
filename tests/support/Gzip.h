// Pages compressed as a server sends them with "Content-Encoding: gzip", for tests and benchmarks.
#pragma once

#include <string>

namespace sqtest {

/// `text` in the gzip format, at the best compression.
std::string Gzip(const std::string& text);

}  // namespace sqtest
