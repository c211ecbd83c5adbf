// A dialog template: a window's size, caption and controls as data, in dialog units.
#pragma once

#include <span>
#include <string>

namespace platform {

/// What a template control is.
enum class ControlKind {
    DefPushButton,  ///< the dialog's default button
    PushButton,
    ListView,  ///< report view, single selection
    GroupBox,
    Static,  ///< left-aligned static text
    Edit,    ///< single-line edit box that scrolls its text
    Icon,    ///< static icon showing an icon resource
};

/// Control styles that the window realises.
enum ControlStyle : unsigned {
    kTabStop = 1u << 0,
    kBorder = 1u << 1,
    kReadOnly = 1u << 2,
    kNoPrefix = 1u << 3,  ///< an ampersand shows as itself
};

inline constexpr int kNoId = -1;

/// One control of a template. Order in the template is the tab and stacking order.
struct ControlTemplate {
    ControlKind kind;
    int id;            ///< control id, or kNoId
    std::string text;  ///< label, or the icon resource number in decimal for an icon
    int x, y, cx, cy;  ///< dialog units from the top left of the client area
    unsigned styles;
};

/// The name a screen reader gives a control that has no label of its own beside it.
struct ControlName {
    int id;
    const char* name;
};

/// A dialog template: client size in dialog units, caption, font and controls.
struct DialogTemplate {
    int id;
    std::string caption;
    int cx, cy;
    int fontPoints;  ///< size of the default sans-serif font the dialog units are measured in
    bool minimizeBox, maximizeBox, sizingBorder;
    std::span<const ControlTemplate> controls;
    /// Names for the controls without a label (an edit box is named by the label left of it).
    std::span<const ControlName> names;
};

}  // namespace platform
