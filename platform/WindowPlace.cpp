// Where a window stood and how wide its list's columns were, kept between sessions.
#include "platform/WindowPlace.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "platform/SettingsFile.h"
#include "platform/TextFile.h"

namespace platform {

namespace {

/// The whole of `text` as a number; nullopt for anything else (signs other than a leading
/// minus, spaces, digits beyond an int).
std::optional<int> WholeNumber(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

/// A place file is a few lines; anything longer is not one.
constexpr std::size_t kPlaceFileLimit = 4096;

}  // namespace

bool WindowPlace::operator==(const WindowPlace& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height &&
           maximized == other.maximized && columns == other.columns;
}

std::string FormatWindowPlace(const WindowPlace& place) {
    // Appended piece by piece: GCC 12 warns wrongly of overlapping copies in a chain of +.
    std::string text;
    const auto line = [&text](const char* key, const std::string& value) {
        text.append(key).append("=").append(value).append("\n");
    };
    line("x", std::to_string(place.x));
    line("y", std::to_string(place.y));
    line("width", std::to_string(place.width));
    line("height", std::to_string(place.height));
    line("maximized", place.maximized ? "yes" : "no");
    std::string columns;
    for (std::size_t i = 0; i < place.columns.size(); ++i)
        columns.append(i ? "," : "").append(std::to_string(place.columns[i]));
    line("columns", columns);
    return text;
}

namespace {

/// "W,W,...": positive widths, at least one; nullopt for anything else ("" is no widths).
std::optional<std::vector<int>> ParseColumns(std::string_view value) {
    std::vector<int> widths;
    if (value.empty())
        return widths;
    while (true) {
        const std::size_t comma = std::min(value.find(','), value.size());
        const std::optional<int> width = WholeNumber(value.substr(0, comma));
        if (!width || *width <= 0)
            return std::nullopt;
        widths.push_back(*width);
        if (comma == value.size())
            return widths;
        value.remove_prefix(comma + 1);  // a comma with no width after it fails above
    }
}

/// One key=value line into `place`; false when it is malformed. `seen` notes x, y, width and
/// height (bits 0 to 3).
bool ParseLine(std::string_view line, WindowPlace& place, unsigned& seen) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "maximized") {
        place.maximized = value == "yes";
        return value == "yes" || value == "no";
    }
    if (key == "columns") {
        std::optional<std::vector<int>> widths = ParseColumns(value);
        if (widths)
            place.columns = std::move(*widths);
        return widths.has_value();
    }
    const std::pair<std::string_view, int*> numbers[] = {
        {"x", &place.x}, {"y", &place.y}, {"width", &place.width}, {"height", &place.height}};
    for (unsigned i = 0; i < 4; ++i) {
        if (key != numbers[i].first)
            continue;
        const std::optional<int> number = WholeNumber(value);
        // A size of nothing is no size.
        if (!number || (i >= 2 && *number <= 0))
            return false;
        *numbers[i].second = *number;
        seen |= 1U << i;
    }
    return true;  // another key: passed over
}

}  // namespace

std::optional<WindowPlace> ParseWindowPlace(std::string_view bytes) {
    WindowPlace place;
    unsigned seen = 0;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (!line.empty() && !ParseLine(line, place, seen))
            return std::nullopt;
    }
    if (seen != 0xF)
        return std::nullopt;
    return place;
}

ScreenRect FitInto(ScreenRect wanted, const ScreenRect& area, int leastWidth, int leastHeight) {
    wanted.width = std::max(std::min(wanted.width, area.width), leastWidth);
    wanted.height = std::max(std::min(wanted.height, area.height), leastHeight);
    // Moved right or down first, then left or up: a window larger than the area keeps its top
    // left corner (and its caption) in it.
    wanted.x = std::max(std::min(wanted.x, area.x + area.width - wanted.width), area.x);
    wanted.y = std::max(std::min(wanted.y, area.y + area.height - wanted.height), area.y);
    return wanted;
}

std::string WindowPlaceFile(const std::string& configHome) {
    return SettingsFile("window", configHome);
}

std::optional<WindowPlace> ReadWindowPlace(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    const std::optional<std::string> bytes = ReadFileBytes(path, kPlaceFileLimit, IfMissing::Fail);
    if (!bytes)
        return std::nullopt;
    return ParseWindowPlace(*bytes);
}

bool WriteWindowPlace(const std::string& path, const WindowPlace& place) {
    return WriteSettingsFile(path, FormatWindowPlace(place));
}

}  // namespace platform
