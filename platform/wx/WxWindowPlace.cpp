// The window's size, place and column widths, kept from one session to the next.
#include <wx/display.h>

#include "platform/WindowPlace.h"
#include "platform/wx/WxDialog.h"
#include "platform/wx/WxListCtrl.h"

namespace platform::wx {

std::vector<int> WxListCtrl::ShownWidths() const {
    std::vector<int> widths;
    for (unsigned c = 0; c < GetColumnCount(); ++c)
        widths.push_back(GetColumn(c)->GetWidth());
    return widths;
}

void WxListCtrl::SetShownWidths(const std::vector<int>& widths) {
    const int columns =
        std::min(static_cast<int>(widths.size()), static_cast<int>(GetColumnCount()));
    for (int shown = 0; shown < columns; ++shown) {
        const int width = widths[static_cast<std::size_t>(shown)];
        if (shown == ResultColumn()) {
            m_resultShownWidth = width;
            m_resultWidthKept = true;
        }
        for (int c = 0; c < ColumnCount(); ++c)
            if (ShownColumn(c) == shown) {
                // The program's own width now, and no longer sized again by the list's width.
                m_widths[static_cast<std::size_t>(c)] = width;
                m_shownWidths[static_cast<std::size_t>(c)] = width;
                m_wanted[static_cast<std::size_t>(c)] = -1;
            }
        GetColumn(static_cast<unsigned>(shown))->SetWidth(width);
    }
}

void WxDialog::NoteNormalRect() {
    if (IsShown() && !IsMaximized() && !IsIconized())
        m_normalRect = GetRect();
}

bool WxDialog::RestorePlace() {
    const std::optional<WindowPlace> kept = ReadWindowPlace(m_settings.placeFile);
    if (!kept)
        return false;
    // The screen it stood on, or the first one when that one is gone; never beyond its edges.
    const wxRect wanted(kept->x, kept->y, kept->width, kept->height);
    int display = wxDisplay::GetFromPoint(wanted.GetTopLeft() + wanted.GetSize() / 2);
    if (display == wxNOT_FOUND)
        display = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
    const wxSize least = GetMinSize();
    const ScreenRect fitted = FitInto({wanted.x, wanted.y, wanted.width, wanted.height},
                                      {area.x, area.y, area.width, area.height}, least.x, least.y);
    SetSize(fitted.x, fitted.y, fitted.width, fitted.height);
    m_normalRect = wxRect(fitted.x, fitted.y, fitted.width, fitted.height);
    if (m_list)
        m_list->SetShownWidths(kept->columns);
    if (kept->maximized && HasFlag(wxMAXIMIZE_BOX))
        Maximize();
    return true;
}

void WxDialog::KeepPlace() {
    if (m_settings.placeFile.empty() || m_normalRect.IsEmpty())
        return;  // not kept, or never shown
    WindowPlace place;
    place.x = m_normalRect.x;
    place.y = m_normalRect.y;
    place.width = m_normalRect.width;
    place.height = m_normalRect.height;
    place.maximized = IsMaximized();
    if (m_list)
        place.columns = m_list->ShownWidths();
    // A place that cannot be kept costs the user nothing but the place: nothing to say.
    WriteWindowPlace(m_settings.placeFile, place);
}

}  // namespace platform::wx
