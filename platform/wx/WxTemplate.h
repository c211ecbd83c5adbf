// A window's controls built from a dialog template.
#pragma once

#include <wx/iconbndl.h>

#include <functional>
#include <map>

#include "platform/DialogTemplate.h"
#include "platform/Messages.h"

class wxTextCtrl;
class wxWindow;

namespace platform::wx {

class WxListCtrl;

/// What BuildControls made.
struct TemplateControls {
    std::map<int, wxWindow*> byId;     ///< every control that has an id
    std::map<int, wxTextCtrl*> boxes;  ///< the edit boxes, by id
    WxListCtrl* list = nullptr;        ///< the list view, if the template has one
    wxWindow* firstTabStop = nullptr;
};

/// The window style the template asks for: a caption, the system menu, the close box and the
/// template's own boxes and border.
long TemplateStyle(const DialogTemplate& tpl);

/// Gives `window` the template's font and fixed size, and creates its controls in template
/// order (the tab order) at their places; an icon control shows the 32-pixel image of the icon
/// its text names in `icons`. A button's click, a click in the list or a move of its mark, and
/// Enter in a box go to `deliver` as the dialog's messages: the button's command, NM_CLICK, IDOK.
TemplateControls BuildControls(wxWindow& window, const DialogTemplate& tpl,
                               const std::map<int, wxIconBundle>& icons,
                               const std::function<void(Message)>& deliver);

}  // namespace platform::wx
