// A window's controls built from a dialog template.
#include "platform/wx/WxTemplate.h"

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdlib>

#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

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
        const int id = c.id == kNoId ? wxID_ANY : c.id;
        wxWindow* w = nullptr;
        switch (c.kind) {
            case ControlKind::DefPushButton:
            case ControlKind::PushButton: {
                auto* b = new wxButton(&window, id, ToWx(c.text), pos, size);
                if (c.kind == ControlKind::DefPushButton)
                    b->SetDefault();
                const int command = c.id;
                b->Bind(wxEVT_BUTTON, [deliver, command](wxCommandEvent&) {
                    deliver(Message::Command(command));
                });
                w = b;
                break;
            }
            case ControlKind::ListView: {
                built.list = new WxListCtrl(&window, id, pos, size);
                const int listId = c.id;
                built.list->SetClickHandler(
                    [deliver, listId] { deliver(Message::Notify(listId, NM_CLICK)); });
                w = built.list;
                break;
            }
            case ControlKind::GroupBox:
                w = new wxStaticBox(&window, id, ToWx(c.text), pos, size);
                break;
            case ControlKind::Static: {
                auto* t = new wxStaticText(&window, id, wxString(), pos, size,
                                           wxALIGN_LEFT | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
                if (c.styles & kNoPrefix)
                    t->SetLabelText(ToWx(c.text));
                else
                    t->SetLabel(ToWx(c.text));
                w = t;
                break;
            }
            case ControlKind::Edit: {
                long style = wxTE_PROCESS_ENTER;
                if (c.styles & kReadOnly)
                    style |= wxTE_READONLY;
                if (!(c.styles & kBorder))
                    style |= wxBORDER_NONE;
                auto* t = new wxTextCtrl(&window, id, wxString(), pos, size, style);
                built.boxes[c.id] = t;
                // Enter in a box is the dialog's OK command, as with a default button.
                t->Bind(wxEVT_TEXT_ENTER,
                        [deliver](wxCommandEvent&) { deliver(Message::Command(IDOK)); });
                w = t;
                break;
            }
            case ControlKind::Icon: {
                const auto it = icons.find(std::atoi(c.text.c_str()));
                const wxIcon icon =
                    it == icons.end() ? wxIcon() : it->second.GetIcon(wxSize(32, 32));
                w = new wxStaticBitmap(&window, id, icon, pos, size);
                break;
            }
        }
        built.placed.push_back({w, wxRect(pos, size)});
        if (c.id != kNoId)
            built.byId[c.id] = w;
        if (!built.firstTabStop && (c.styles & kTabStop))
            built.firstTabStop = w;
    }
    if (built.list) {
        // Who follows which edge, from where each control stands beside the list.
        const wxRect list = built.list->GetRect();
        for (PlacedControl& p : built.placed) {
            if (p.window == built.list) {
                p.growsWide = p.growsHigh = true;
            } else if (p.place.GetLeft() >= list.GetRight()) {
                p.followsRight = true;
            } else if (p.place.GetTop() >= list.GetBottom()) {
                p.followsBottom = true;
                p.growsWide = true;
            }
        }
    }
    return built;
}

void LayOutControls(const std::vector<PlacedControl>& placed, wxSize extra) {
    extra.x = std::max(extra.x, 0);
    extra.y = std::max(extra.y, 0);
    for (const PlacedControl& p : placed) {
        wxRect r = p.place;
        if (p.followsRight)
            r.x += extra.x;
        if (p.followsBottom)
            r.y += extra.y;
        if (p.growsWide)
            r.width += extra.x;
        if (p.growsHigh)
            r.height += extra.y;
        if (r != p.window->GetRect())
            p.window->SetSize(r);
    }
}

}  // namespace platform::wx
