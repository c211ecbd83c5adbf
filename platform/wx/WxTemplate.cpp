// A window's controls built from a dialog template.
#include "platform/wx/WxTemplate.h"

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

namespace {

/// A box that shows a text and takes none: the keyboard's Tab passes it by.
class ReadOnlyBox : public wxTextCtrl {
public:
    using wxTextCtrl::wxTextCtrl;
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

/// A static text of the template: the label of the one box NameForScreenReaders ties it to, if
/// any, and of nothing else.
// Toolkit workaround: wx 3.2 on GTK makes each static text and group box the label of the next
// child of its window that takes the keyboard, and the boxes a window opens are its children
// too: the product line, or the "Test:" frame, became the label the About and Why? boxes were
// announced by.
class Label : public wxStaticText {
public:
    using wxStaticText::wxStaticText;

protected:
    bool GTKWidgetNeedsMnemonic() const override { return false; }
};

/// A group box of the template, which labels nothing (see Label).
class GroupFrame : public wxStaticBox {
public:
    using wxStaticBox::wxStaticBox;

protected:
    bool GTKWidgetNeedsMnemonic() const override { return false; }
};

/// Gives a control the name a screen reader announces and ties a label to it.
// Toolkit workaround: wx 3.2 on GTK does neither for assistive technologies (a box would be
// announced by whatever label GTK guesses), so both are set on the native widgets.
void NameForScreenReaders(wxWindow& control, const wxString& name, wxWindow* label) {
    GtkWidget* widget = control.GetHandle();
    if (!widget)
        return;
    if (label && label->GetHandle() && GTK_IS_LABEL(label->GetHandle()))
        gtk_label_set_mnemonic_widget(GTK_LABEL(label->GetHandle()), widget);
    if (AtkObject* accessible = gtk_widget_get_accessible(widget))
        atk_object_set_name(accessible, name.utf8_str());
    // The list's table, inside its scrolled pane, is what a screen reader walks: named too.
    if (auto* list = dynamic_cast<WxListCtrl*>(&control))
        if (GtkWidget* table = list->GtkGetTreeView())
            if (AtkObject* accessible = gtk_widget_get_accessible(table))
                atk_object_set_name(accessible, name.utf8_str());
}

/// The static text right before an edit box on its line (no other control between them), or
/// none.
const PlacedControl* LabelOf(const std::vector<PlacedControl>& placed,
                             const std::vector<const ControlTemplate*>& templates,
                             const PlacedControl& box) {
    const PlacedControl* best = nullptr;
    std::size_t bestIndex = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const wxRect& r = placed[i].place;
        const int middle = r.GetTop() + r.GetHeight() / 2;
        if (&placed[i] == &box || templates[i]->kind == ControlKind::GroupBox ||
            r.GetRight() > box.place.GetLeft() || middle < box.place.GetTop() ||
            middle > box.place.GetBottom())
            continue;
        if (!best || r.GetRight() > best->place.GetRight()) {
            best = &placed[i];
            bestIndex = i;
        }
    }
    // The nearest control on the left must be a static text: "Find:" before the find box is
    // not the label of the box beyond it.
    return best && templates[bestIndex]->kind == ControlKind::Static ? best : nullptr;
}

/// Tab stops in reading order, whatever the template's order: column by column (the list and
/// what stands under it first, as the find box that searches it), each top to bottom, left to
/// right.
void TabInReadingOrder(std::vector<PlacedControl> placed, const wxWindow* list) {
    int columnEnd = 0;  // controls starting left of here are in the first column
    for (const PlacedControl& p : placed)
        if (p.window == list)
            columnEnd = p.place.GetRight();
    std::stable_sort(
        placed.begin(), placed.end(), [columnEnd](const PlacedControl& a, const PlacedControl& b) {
            return std::tuple(a.place.GetLeft() >= columnEnd, a.place.GetTop(), a.place.GetLeft()) <
                   std::tuple(b.place.GetLeft() >= columnEnd, b.place.GetTop(), b.place.GetLeft());
        });
    wxWindow* previous = nullptr;
    for (const PlacedControl& p : placed) {
        if (!p.window->AcceptsFocusFromKeyboard())
            continue;
        if (previous)
            p.window->MoveAfterInTabOrder(previous);
        previous = p.window;
    }
}

/// One control of the template, made at its place in the window. The list and the edit boxes are
/// also kept in `built`.
wxWindow* MakeControl(wxWindow& window, const ControlTemplate& c, const wxPoint& pos,
                      const wxSize& size, const std::map<int, wxIconBundle>& icons,
                      const std::function<void(Message)>& deliver, TemplateControls& built) {
    const int id = c.id == kNoId ? wxID_ANY : c.id;
    switch (c.kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: {
            auto* b = new wxButton(&window, id, ToWx(c.text), pos, size);
            if (c.kind == ControlKind::DefPushButton)
                b->SetDefault();
            const int command = c.id;
            b->Bind(wxEVT_BUTTON,
                    [deliver, command](wxCommandEvent&) { deliver(Message::Command(command)); });
            return b;
        }
        case ControlKind::ListView: {
            built.list = new WxListCtrl(&window, id, pos, size);
            const int listId = c.id;
            built.list->SetClickHandler(
                [deliver, listId] { deliver(Message::Notify(listId, NM_CLICK)); });
            return built.list;
        }
        case ControlKind::GroupBox:
            return new GroupFrame(&window, id, ToWx(c.text), pos, size);
        case ControlKind::Static: {
            auto* t = new Label(&window, id, wxString(), pos, size,
                                wxALIGN_LEFT | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
            if (c.styles & kNoPrefix)
                t->SetLabelText(ToWx(c.text));
            else
                t->SetLabel(ToWx(c.text));
            return t;
        }
        case ControlKind::Edit: {
            long style = wxTE_PROCESS_ENTER;
            if (c.styles & kReadOnly)
                style |= wxTE_READONLY;
            if (!(c.styles & kBorder))
                style |= wxBORDER_NONE;
            auto* t = (c.styles & kReadOnly)
                          ? new ReadOnlyBox(&window, id, wxString(), pos, size, style)
                          : new wxTextCtrl(&window, id, wxString(), pos, size, style);
            built.boxes[c.id] = t;
            // Enter in a box is the dialog's OK command, as with a default button.
            t->Bind(wxEVT_TEXT_ENTER,
                    [deliver](wxCommandEvent&) { deliver(Message::Command(IDOK)); });
            return t;
        }
        case ControlKind::Icon: {
            const auto it = icons.find(std::atoi(c.text.c_str()));
            const wxIcon icon = it == icons.end() ? wxIcon() : it->second.GetIcon(wxSize(32, 32));
            return new wxStaticBitmap(&window, id, icon, pos, size);
        }
    }
    return nullptr;
}

/// Who follows which edge as the window grows, from where each control stands beside the list.
void AnchorBesideList(const wxWindow& window, wxSize client,
                      const std::vector<const ControlTemplate*>& templates,
                      TemplateControls& built) {
    // Who follows which edge, from where each control stands beside the list. The list
    // takes most of the extra width, the column right of it the rest: the column widens
    // evenly, its edit boxes and their frame with it, each other control keeping its middle
    // where it was within the column.
    const wxRect list = built.list->GetRect();
    const double column = std::max(client.GetWidth() - list.GetRight() - 1, 1);
    const double columnShare = 1 - kListShare;
    for (std::size_t i = 0; i < built.placed.size(); ++i) {
        PlacedControl& p = built.placed[i];
        const ControlKind kind = templates[i]->kind;
        const wxRect& r = p.place;
        if (p.window == built.list) {
            p.growWide = kListShare;
            p.growsHigh = true;
        } else if (r.GetLeft() >= list.GetRight()) {
            const bool grows = kind == ControlKind::Edit || kind == ControlKind::GroupBox;
            const double anchor = grows ? r.GetLeft() : r.GetLeft() + r.width / 2.0;
            p.shiftWide = kListShare + columnShare * (anchor - list.GetRight() - 1) / column;
            p.growWide = grows ? columnShare * r.width / column : 0;
        } else if (r.GetTop() >= list.GetBottom()) {
            p.followsBottom = true;
            // Under the list (the find box) it grows with the list; across the window (the
            // product line) with the window. A pixel or two over is the units' rounding.
            const int over = r.GetRight() - list.GetRight();
            p.growWide = over > window.ConvertDialogToPixels(wxSize(4, 0)).x ? 1 : kListShare;
        }
    }
}

}  // namespace

long TemplateStyle(const DialogTemplate& tpl) {
    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    if (tpl.minimizeBox)
        style |= wxMINIMIZE_BOX;
    if (tpl.maximizeBox)
        style |= wxMAXIMIZE_BOX;
    if (tpl.sizingBorder)
        style |= wxRESIZE_BORDER;
    return style;
}

TemplateControls BuildControls(wxWindow& window, const DialogTemplate& tpl,
                               const std::map<int, wxIconBundle>& icons,
                               const std::function<void(Message)>& deliver) {
    TemplateControls built;
    std::vector<const ControlTemplate*> templates;  ///< beside built.placed
    // Dialog units are measured in the dialog's font: 8-point default sans-serif.
    window.SetFont(wxFontInfo(tpl.fontPoints).Family(wxFONTFAMILY_SWISS));
    const wxSize client = window.ConvertDialogToPixels(wxSize(tpl.cx, tpl.cy));
    window.SetClientSize(client);
    built.client = client;
    if (tpl.sizingBorder)
        window.SetSizeHints(window.GetSize());  // no smaller than the template, as large as wished
    else
        window.SetSizeHints(window.GetSize(), window.GetSize());  // a fixed size

    for (const ControlTemplate& c : tpl.controls) {
        const wxPoint pos = window.ConvertDialogToPixels(wxPoint(c.x, c.y));
        const wxSize size = window.ConvertDialogToPixels(wxSize(c.cx, c.cy));
        wxWindow* w = MakeControl(window, c, pos, size, icons, deliver, built);
        built.placed.push_back({w, wxRect(pos, size)});
        templates.push_back(&c);
        if (c.id != kNoId)
            built.byId[c.id] = w;
        if (!built.firstTabStop && (c.styles & kTabStop))
            built.firstTabStop = w;
    }
    // Names for screen readers: an edit box is named by its label, the rest by the template.
    for (std::size_t i = 0; i < built.placed.size(); ++i) {
        if (templates[i]->kind != ControlKind::Edit)
            continue;
        if (const PlacedControl* label = LabelOf(built.placed, templates, built.placed[i]))
            NameForScreenReaders(*built.placed[i].window, label->window->GetLabel(), label->window);
    }
    for (const ControlName& n : tpl.names)
        if (const auto it = built.byId.find(n.id); it != built.byId.end())
            NameForScreenReaders(*it->second, ToWx(n.name), nullptr);
    TabInReadingOrder(built.placed, built.list);

    if (built.list)
        AnchorBesideList(window, client, templates, built);
    return built;
}

void LayOutControls(const std::vector<PlacedControl>& placed, wxSize extra) {
    extra.x = std::max(extra.x, 0);
    extra.y = std::max(extra.y, 0);
    for (const PlacedControl& p : placed) {
        wxRect r = p.place;
        r.x += static_cast<int>(p.shiftWide * extra.x);
        r.width += static_cast<int>(p.growWide * extra.x);
        if (p.followsBottom)
            r.y += extra.y;
        if (p.growsHigh)
            r.height += extra.y;
        if (r != p.window->GetRect())
            p.window->SetSize(r);
    }
}

}  // namespace platform::wx
