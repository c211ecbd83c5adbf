// The box that says why a test came out as it did: read-only text to read, select and copy.
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

namespace platform::wx {

/// A modal box with the result of one row and its reasons in a read-only multi-line text, which
/// has the keyboard so that Ctrl+A and Ctrl+C copy it; Close, Enter or Escape end it.
class ReasonsBox : public wxDialog {
public:
    /// The lines that begin with a lead of `changed` (a line removed from a page, one added)
    /// are coloured, red and green in shades the theme's background shows; their words tell
    /// them apart without it.
    struct Leads {
        wxString removed, added;
    };
    ReasonsBox(wxWindow* parent, const wxString& caption, const wxString& text,
               const Leads& changed = {});
    /// The text shown.
    wxString Text() const;

private:
    wxTextCtrl* m_text = nullptr;
};

}  // namespace platform::wx
