// A window's controls built from a dialog template.
#pragma once

#include <wx/iconbndl.h>

#include <functional>
#include <map>
#include <vector>

#include <wx/gdicmn.h>

#include "platform/DialogTemplate.h"
#include "platform/Messages.h"

class wxTextCtrl;
class wxWindow;

namespace platform::wx {

class WxListCtrl;

/// A control at its template place, and how it follows a window that grows.
/// The share of a window's extra width that its list takes.
inline constexpr double kListShare = 0.75;

struct PlacedControl {
    wxWindow* window = nullptr;
    wxRect place;  ///< in pixels, in the window at its template size
    // The extra width goes to the list (kListShare of it) and to the column of controls right of
    // it (the rest). Each control moves right by `shiftWide` and grows by `growWide` of it.
    double shiftWide = 0;
    double growWide = 0;
    bool growsHigh = false;      ///< takes the extra height
    bool followsBottom = false;  ///< keeps its distance from the bottom edge
};

/// What BuildControls made.
struct TemplateControls {
    std::map<int, wxWindow*> byId;     ///< every control that has an id
    std::map<int, wxTextCtrl*> boxes;  ///< the edit boxes, by id
    WxListCtrl* list = nullptr;        ///< the list view, if the template has one
    wxWindow* firstTabStop = nullptr;
    std::vector<PlacedControl> placed;  ///< every control, in template order
    wxSize client;                      ///< the window's client size at its template size
};

/// Places the controls for a client area `extra` pixels wider and higher than the template's:
/// the list takes the extra room, the controls right of it keep their distance from the right
/// edge, and those below it keep theirs from the bottom edge and stretch with the list.
void LayOutControls(const std::vector<PlacedControl>& placed, wxSize extra);

/// The window style the template asks for: a caption, the system menu, the close box and the
/// template's own boxes and border.
long TemplateStyle(const DialogTemplate& tpl);

/// Gives `window` the template's font and size (fixed unless the template has a sizing border,
/// which makes it the smallest size), and creates its controls in template
/// order (the tab order) at their places; an icon control shows the 32-pixel image of the icon
/// its text names in `icons`. A button's click, a click in the list or a move of its mark, and
/// Enter in a box go to `deliver` as the dialog's messages: the button's command, NM_CLICK, IDOK.
TemplateControls BuildControls(wxWindow& window, const DialogTemplate& tpl,
                               const std::map<int, wxIconBundle>& icons,
                               const std::function<void(Message)>& deliver);

}  // namespace platform::wx
