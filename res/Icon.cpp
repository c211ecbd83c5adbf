// Icon 128, the application icon, at 32x32 and 16x16 (written by scripts/make-icons.py).
#include "res/Icon.h"

#include <iterator>
#include <span>
#include <vector>

namespace res {

namespace {

// One row of pixels a line, as the picture looks.
// clang-format off
/// The colours of every size, as XPM colour lines.
const char* const kColours[] = {
    "  c None",
    "G c #008000",
    "L c #00FF00",
    "b c #000080",
    "d c #808080",
    "g c #C0C0C0",
    "k c #000000",
    "w c #FFFFFF",
};

// Each string is one row of 32 pixels, and each character is a key defined in kColours; there are
// 32 such rows, as the header "32 32 8 1" promises.
const char* const kPixels32[] = {
    "                                ",
    "                                ",
    "    kkkkkkkkkkkkkkk             ",
    "    kwwwwwwwwwwwwwkk            ",
    "    kwwwwwwwwwwwwwkgk           ",
    "    kwwwwwwwwwwwwwkggk          ",
    "    kwwwwwwwwwwwwwkgggk         ",
    "    kwwwwwwwwwwwwwkggggk        ",
    "    kwwwwwwwwwwwwwkkkkkkkGGGGGGG",
    "    kwwwwwwwwwwwwwwwwwwwGGGGGGGG",
    "    kwwwwwwwwwwwwwwwwwwwGGGLLLGG",
    "    kwwwwwwwwwwwwwwwwwwGGGLLLLGG",
    "    kwwbbbbbbbbbbbbbbwwGGGLLLLGG",
    "    kwwwwwwwwwwwwwwwwwGGGLLLLGGG",
    "    kwwwwwwwwwwwwwwwwGGGGLLLLGGG",
    "    kwwwwwwwwwwwwwwwwGGGLLLLGGG ",
    "    kwwdddddddddddddGGGLLLLLGGG ",
    "    kwwwwwwGGGGGGGwwGGGLLLLGGG  ",
    "    kwwwwwwGGGGGGGGGGGLLLLGGGG  ",
    "    kwwwwwwGGLLLGGGGGGLLLLGGG   ",
    "    kwwddddGGLLLLGGGGLLLLGGG    ",
    "    kwwwwwwGGLLLLLGGLLLLLGGG    ",
    "    kwwwwwwGGGLLLLGGLLLLGGG     ",
    "    kwwwwwwGGGGLLLLLLLLGGGG     ",
    "    kwwdddddGGGLLLLLLLLGGG      ",
    "    kwwwwwwwwGGGLLLLLLGGG       ",
    "    kwwwwwwwwGGGGLLLLLGGG       ",
    "    kwwwwwwwwwGGGGLLLGGGk       ",
    "    kwwwwwwwwwwGGGGGGGGGk       ",
    "    kkkkkkkkkkkkGGGGGGGkk       ",
    "                                ",
    "                                ",
};

// The same picture at 16 rows of 16 characters, using the same colour keys.
const char* const kPixels16[] = {
    "                ",
    "  kkkkkkkk      ",
    "  kwwwwwwkk     ",
    "  kwwwwwwkgk    ",
    "  kwwwwwwkkkGGGG",
    "  kwwwwwwwwGGGGG",
    "  kwbbbbbbwGGGLG",
    "  kwwwwwwwGGGLGG",
    "  kwdGGGGGGGGLGG",
    "  kwwGGGGGGGLGGG",
    "  kwdGGLGGGGLGGG",
    "  kwwGGGLGGLGGG ",
    "  kwdGGGGLGLGGG ",
    "  kwwwGGGGLGGG  ",
    "  kkkkkGGGGGGG  ",
    "        GGGGG   ",
};
// clang-format on

/// An XPM image: its header, the colours, then its rows of pixels.
std::vector<const char*> Xpm(const char* header, std::span<const char* const> rows) {
    // XPM reads the header first (width, height, number of colours, characters per pixel), so its
    // colour count must equal kColours' 8 entries.
    std::vector<const char*> xpm{header};
    // XPM requires the colour lines before the pixel rows that use their keys.
    xpm.insert(xpm.end(), std::begin(kColours), std::end(kColours));
    xpm.insert(xpm.end(), rows.begin(), rows.end());
    return xpm;
}

}  // namespace

// The vector is built once, on the first call, and never changed, so the returned pointer stays
// valid for the rest of the program. The array has no end marker: its length follows from the
// header.
const char* const* Icon32Xpm() {
    static const std::vector<const char*> xpm = Xpm("32 32 8 1", kPixels32);
    return xpm.data();
}

// Built and kept in the same way as the 32x32 image, with its own header.
const char* const* Icon16Xpm() {
    static const std::vector<const char*> xpm = Xpm("16 16 8 1", kPixels16);
    return xpm.data();
}

}  // namespace res
