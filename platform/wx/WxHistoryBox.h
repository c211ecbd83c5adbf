// The box of a row's past results: a strip of its last runs, the page's time over them, and the
// same as text that a screen reader reads and a user can copy.
#pragma once

#include <wx/dialog.h>

#include "platform/HistoryChart.h"

class wxTextCtrl;

namespace platform::wx {

class HistoryBox : public wxDialog {
public:
    HistoryBox(wxWindow* parent, const HistoryChart& chart);
    /// The text shown (everything the pictures show, in words).
    wxString Text() const;

private:
    wxTextCtrl* m_text = nullptr;
};

}  // namespace platform::wx
