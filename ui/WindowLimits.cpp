// The window's limits, read from the user's setting.
#include "ui/WindowLimits.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/SettingsFile.h"

namespace ui {

namespace {

/// The value after `key`, when `line` starts with it.
bool ValueOf(const std::string& line, const char* key, std::string& value) {
    const std::string prefix = std::string(key) + "=";
    // Matches only at position 0, so "xmax-time=5" is not taken for key "max-time".
    if (line.rfind(prefix, 0) != 0)
        return false;
    value = line.substr(prefix.size());
    return true;
}

}  // namespace

run::Limits ReadLimitSettings(const std::string& configHome) {
    run::Limits limits;
    const std::string file = platform::SettingsFile("limits", configHome);
    // An empty path leaves the default-constructed limits unchanged.
    if (file.empty())
        return limits;
    std::ifstream in(file);
    std::string line;
    // A later valid line for the same key overrides an earlier one; invalid lines keep the field's
    // current value.
    while (std::getline(in, line)) {
        // Strips a trailing carriage return so CRLF files still match, e.g.
        // "fail-on-http-error=yes\r".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string value;
        char* end = nullptr;
        if (ValueOf(line, "certificate-days", value) && !value.empty()) {
            // strtol sets errno on overflow but does not clear it, so it is reset first.
            errno = 0;
            const long days = std::strtol(value.c_str(), &end, 10);
            // Trailing text such as "14d" is rejected; the 0 to 36500 range keeps the cast to int
            // exact.
            if (*end == '\0' && errno == 0 && days >= 0 && days <= 36500)
                limits.certWarnDays = static_cast<int>(days);
        } else if (ValueOf(line, "max-time", value) && !value.empty()) {
            const double seconds = std::strtod(value.c_str(), &end);
            // "inf" and "nan" parse but fail isfinite; zero and negatives are rejected.
            if (*end == '\0' && std::isfinite(seconds) && seconds > 0)
                limits.timeWarnSeconds = seconds;
        } else if (ValueOf(line, "fail-on-http-error", value)) {
            // Any value other than "yes" or "no" leaves the field unchanged.
            if (value == "yes")
                limits.failOnHttpError = true;
            else if (value == "no")
                limits.failOnHttpError = false;
        }
    }
    return limits;
}

}  // namespace ui
