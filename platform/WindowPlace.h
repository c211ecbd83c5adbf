// Where a window stood and how wide its list's columns were, kept between sessions in a small
// file of key=value lines. Plain C++, no toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct WindowPlace {
    int x = 0;  ///< the window's top left corner on the screen, in pixels
    int y = 0;
    int width = 0;  ///< its size in pixels, its normal size when it is maximised
    int height = 0;
    bool maximized = false;
    std::vector<int> columns;  ///< the list's column widths, left to right as shown

    bool operator==(const WindowPlace& other) const;
};

/// The file's lines: "x=", "y=", "width=", "height=", "maximized=yes|no" and
/// "columns=W,W,...", each ended by a line feed.
std::string FormatWindowPlace(const WindowPlace& place);

/// The place a file's bytes hold; nullopt when a line is not key=value, a number is not a whole
/// number, a size is not positive, "x", "y", "width" or "height" is missing, or a column width
/// is not positive. Lines of other keys are passed over.
std::optional<WindowPlace> ParseWindowPlace(std::string_view bytes);

/// A rectangle on the screen, in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// `wanted` made to fit in `area` (a screen's work area): no larger than the area (but never
/// below `leastWidth` x `leastHeight`), then moved the least it takes to lie inside it.
ScreenRect FitInto(ScreenRect wanted, const ScreenRect& area, int leastWidth, int leastHeight);

/// The file that keeps the window's place: `configHome`/sitequill/window, or with no
/// `configHome` given, in $XDG_CONFIG_HOME (an absolute one) or else ~/.config; "" when neither
/// can be told.
std::string WindowPlaceFile(const std::string& configHome = {});

/// Reads the place kept in `path`; nullopt when the file is missing, unreadable or malformed.
std::optional<WindowPlace> ReadWindowPlace(const std::string& path);
/// Keeps `place` in `path`, creating its folder, replacing the file as one step; false when it
/// could not be written.
bool WriteWindowPlace(const std::string& path, const WindowPlace& place);

}  // namespace platform
