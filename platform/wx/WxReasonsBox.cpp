// The box that says why a test came out as it did.
#include "platform/wx/WxReasonsBox.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace platform::wx {

namespace {

/// Colours the lines of `box` that begin with a lead of `changed`.
void ColourChangedLines(wxTextCtrl& box, const wxString& text, const ReasonsBox::Leads& changed) {
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const bool dark = background.GetLuminance() < 0.5;
    const wxColour removed = dark ? wxColour(0xFF, 0x8A, 0x80) : wxColour(0xB0, 0x00, 0x20);
    const wxColour added = dark ? wxColour(0x81, 0xC7, 0x84) : wxColour(0x1B, 0x6E, 0x20);
    long start = 0;
    while (start <= static_cast<long>(text.length())) {
        const size_t end = text.find('\n', static_cast<size_t>(start));
        const long stop =
            end == wxString::npos ? static_cast<long>(text.length()) : static_cast<long>(end);
        const wxString line =
            text.Mid(static_cast<size_t>(start), static_cast<size_t>(stop - start));
        if (!changed.removed.empty() && line.StartsWith(changed.removed))
            box.SetStyle(start, stop, wxTextAttr(removed));
        else if (!changed.added.empty() && line.StartsWith(changed.added))
            box.SetStyle(start, stop, wxTextAttr(added));
        start = stop + 1;
    }
}

}  // namespace

ReasonsBox::ReasonsBox(wxWindow* parent, const wxString& caption, const wxString& text,
                       const Leads& changed)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_BESTWRAP);
    // Tall enough for the lines it has (what changed on a page runs to some 20), up to a limit
    // past which it scrolls; wider once there are many, as a page's lines are long.
    const int lines = static_cast<int>(text.Freq('\n')) + 1;
    constexpr int kLineHeight = 8;  // a line of text in dialog units
    m_text->SetMinSize(ConvertDialogToPixels(
        wxSize(lines > 12 ? 320 : 240, std::clamp((lines + 3) * kLineHeight, 90, 280))));
    ColourChangedLines(*m_text, text, changed);
    sizer->Add(m_text, 1, wxEXPAND | wxALL, 8);
    auto* close = new wxButton(this, wxID_CLOSE);
    close->SetDefault();
    sizer->Add(close, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(sizer);
    SetEscapeId(wxID_CLOSE);
    SetAffirmativeId(wxID_CLOSE);
    m_text->SetFocus();
    CentreOnParent();
}

wxString ReasonsBox::Text() const {
    return m_text->GetValue();
}

}  // namespace platform::wx
