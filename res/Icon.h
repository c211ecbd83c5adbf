// Icon 128, the application icon, at 32x32 and 16x16, as XPM image data.
#pragma once

namespace res {

/// The 32x32 image of icon 128 (XPM lines).
const char* const* Icon32Xpm();
/// The 16x16 image of icon 128 (XPM lines).
const char* const* Icon16Xpm();

}  // namespace res
