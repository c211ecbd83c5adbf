// Whether a run is going on, read from the window as the user sees it.
#pragma once

#include "platform/wx/WxDialog.h"
#include "res/Resource.h"
#include "res/WindowTexts.h"

namespace sqgui {

/// A run is going on, as the window shows it: the button of its run reads "Stop".
inline bool RunShown(const platform::wx::WxDialog& window) {
    for (int id : {res::IDC_TEST_ONE, res::IDC_TEST_ALL, res::IDC_TEST_FAILED})
        if (window.Control(id)->GetLabel() == res::kStopLabel)
            return true;
    return false;
}

}  // namespace sqgui
