// A message box whose buttons read the program's own words.
#pragma once

#include <wx/dialog.h>

#include <vector>

namespace platform::wx {

/// A modal box with a warning icon, a text and a row of buttons in the program's words, the
/// first the default and with the keyboard. Escape and the close box end it without a choice.
class ChoiceBox : public wxDialog {
public:
    ChoiceBox(wxWindow* owner, const wxString& text, const wxString& caption,
              const std::vector<wxString>& buttons);
    /// Shows it modally: the index of the button chosen, or -1 when it was closed without one.
    int Choose();

    /// The id that the button `index` ends the box with (what a test's expectation returns).
    static int IdOf(int index) { return wxID_HIGHEST + 1 + index; }
    const wxString& Text() const { return m_text; }
    const std::vector<wxString>& Buttons() const { return m_buttons; }

private:
    wxString m_text;
    std::vector<wxString> m_buttons;
};

}  // namespace platform::wx
