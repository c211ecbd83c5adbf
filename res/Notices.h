// The boxes a run shows when one of its files cannot be used, each with an id: the window shows
// their words, sitequill-check acts on their ids.
#pragma once

#include "platform/Messages.h"

namespace res {

inline constexpr int IDN_LOG_NOT_WRITTEN = 1;
inline constexpr int IDN_FRAGMENT_NOT_LOADED = 2;

/// A line could not be appended to the log or to the report: the same words serve for both.
inline constexpr platform::Notice kLogNotWritten{IDN_LOG_NOT_WRITTEN, "Could not write to log file",
                                                 "Error Log", platform::MB_OK};
/// The header or the footer fragment could not be read.
inline constexpr platform::Notice kFragmentNotLoaded{IDN_FRAGMENT_NOT_LOADED, "Error loading file",
                                                     "Error", platform::MB_OK};

}  // namespace res
