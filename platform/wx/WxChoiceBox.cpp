// A message box whose buttons read the program's own words.
#include "platform/wx/WxChoiceBox.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace platform::wx {

// Builds a modal box with a warning icon beside the wrapped text, and below it a right-aligned row
// of buttons, each ending the modal loop with its own id IdOf(index). Choose shows it and turns
// that id back into the button's index. The first button is the default and has the keyboard.
ChoiceBox::ChoiceBox(wxWindow* owner, const wxString& text, const wxString& caption,
                     const std::vector<wxString>& buttons)
    : wxDialog(owner, wxID_ANY, caption), m_text(text), m_buttons(buttons) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(new wxStaticBitmap(this, wxID_ANY,
                                 wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)),
              0, wxALL, 12);
    auto* message = new wxStaticText(this, wxID_ANY, text);
    // The wrap width is given in dialog units, so it scales with the font.
    message->Wrap(ConvertDialogToPixels(wxSize(260, 0)).GetWidth());
    body->Add(message, 1, wxTOP | wxRIGHT | wxBOTTOM, 12);
    sizer->Add(body, 1, wxEXPAND);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    wxButton* first = nullptr;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new wxButton(this, IdOf(static_cast<int>(i)), buttons[i]);
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { EndModal(event.GetId()); });
        row->Add(button, 0, wxLEFT, 6);
        if (!first)
            first = button;
    }
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(sizer);
    // No button cancels: Escape and the close box end the box with wxID_CANCEL.
    SetAffirmativeId(wxID_NONE);
    if (first) {
        first->SetDefault();
        first->SetFocus();
    }
    CentreOnParent();
}

int ChoiceBox::Choose() {
    const int id = ShowModal();
    // Example: the third button ends with IdOf(2), giving index 2; wxID_CANCEL from Escape or the
    // close box lies outside the buttons' range and gives -1.
    const int index = id - IdOf(0);
    return index >= 0 && index < static_cast<int>(m_buttons.size()) ? index : -1;
}

}  // namespace platform::wx
