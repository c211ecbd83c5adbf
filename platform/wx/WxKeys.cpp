// Where a key pressed in a dialog window goes.
#include "platform/wx/WxKeys.h"

#include <wx/button.h>
#include <wx/textctrl.h>

namespace platform::wx {

KeyRoute RouteKey(int key, int modifiers, const wxWindow* focus, bool busy, bool focusStopsRun) {
    if (key == WXK_ESCAPE && modifiers == wxMOD_NONE)
        return KeyRoute::Cancel;
    if (busy)
        return focusStopsRun ? KeyRoute::Control : KeyRoute::Dropped;
    if (key == WXK_F1 && modifiers == wxMOD_NONE)
        return KeyRoute::Help;
    if (key == WXK_MENU || key == WXK_WINDOWS_MENU || (key == WXK_F10 && modifiers == wxMOD_SHIFT))
        return KeyRoute::ContextMenu;
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && modifiers == wxMOD_NONE) {
        // Buttons take Enter themselves, boxes turn it into OK; anywhere else it is OK.
        if (!dynamic_cast<const wxButton*>(focus) && !dynamic_cast<const wxTextCtrl*>(focus))
            return KeyRoute::Ok;
    }
    return KeyRoute::Control;
}

}  // namespace platform::wx
