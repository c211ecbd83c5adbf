// The box that says why a test came out as it did.
#include "platform/wx/WxReasonsBox.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace platform::wx {

ReasonsBox::ReasonsBox(wxWindow* parent, const wxString& caption, const wxString& text)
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
