// How the list paints a row's result: the icon of each tone, and tooltips that fit the screen.
#include "platform/wx/WxResultCells.h"

#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::wx {

namespace {

constexpr int kIconSize = 16;
/// The most characters a tooltip's line holds without a break.
constexpr std::size_t kTipWordLimit = 70;

/// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

struct Segment {
    double ax, ay, bx, by;
};

}  // namespace

int IconIndex(RowTone tone) {
    switch (tone) {
        case RowTone::Good:
            return 0;
        case RowTone::Bad:
            return 1;
        case RowTone::Unreachable:
            return 2;
        case RowTone::None:
            break;
    }
    return -1;
}

wxString BreakLongWords(const wxString& text) {
    // The toolkit wraps a tooltip between words at a readable width; a word longer than that
    // (an address, say) is broken here, or the tooltip would run off the screen.
    wxString out;
    std::size_t run = 0;
    for (const wxUniChar c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            run = 0;
        } else if (++run > kTipWordLimit) {
            out += '\n';
            run = 1;
        }
        out += c;
    }
    return out;
}

wxBitmap ResultIcon(RowTone tone) {
    // Drawn pixel by pixel with soft edges: a filled shape in the tone's colour and a white mark
    // on it (a tick in a disc, a cross in a disc, an exclamation mark in a triangle).
    wxImage image(kIconSize, kIconSize);
    image.InitAlpha();
    unsigned char red = 0, green = 0, blue = 0;
    std::vector<Segment> mark;
    const bool triangle = tone == RowTone::Unreachable;
    switch (tone) {
        case RowTone::Good:
            red = 0x2E, green = 0x7D, blue = 0x32;
            mark = {{4.5, 8.5, 7, 11}, {7, 11, 11.5, 5.5}};
            break;
        case RowTone::Bad:
            red = 0xC6, green = 0x28, blue = 0x28;
            mark = {{5.5, 5.5, 10.5, 10.5}, {10.5, 5.5, 5.5, 10.5}};
            break;
        case RowTone::Unreachable:
            red = 0xB2, green = 0x5E, blue = 0x00;
            mark = {{8, 6, 8, 10}, {8, 12.6, 8, 12.7}};
            break;
        case RowTone::None:
            break;
    }
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double inside = 0;  // how far inside the shape, in pixels
            if (triangle) {
                // Apex at (8, 1), base along y = 15 from x = 0.5 to 15.5.
                const double halfWidth = 7.5 * (py - 1.0) / 14.0;
                const double toSide =
                    (halfWidth - std::abs(px - 8.0)) * 14.0 / std::hypot(14.0, 7.5);
                inside = std::min(15.0 - py, toSide);
            } else {
                inside = 7.5 - std::hypot(px - 8.0, py - 8.0);
            }
            const double shape = std::clamp(inside + 0.5, 0.0, 1.0);
            double toMark = 1e9;
            for (const Segment& s : mark)
                toMark = std::min(toMark, SegmentDistance(px, py, s.ax, s.ay, s.bx, s.by));
            const double white = std::clamp(1.0 - toMark + 0.5, 0.0, 1.0);
            image.SetRGB(x, y, static_cast<unsigned char>(red + (255 - red) * white),
                         static_cast<unsigned char>(green + (255 - green) * white),
                         static_cast<unsigned char>(blue + (255 - blue) * white));
            image.SetAlpha(x, y, static_cast<unsigned char>(255 * shape));
        }
    return wxBitmap(image);
}

}  // namespace platform::wx
