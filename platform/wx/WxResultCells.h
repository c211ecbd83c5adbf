// How the list paints a row's result: the icon of each tone, and tooltips that fit the screen.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

#include "platform/ListCtrl.h"

namespace platform::wx {

/// The place of a tone's icon among the list's icons (-1: None, which has none).
int IconIndex(RowTone tone);

/// The small picture of a tone in the list (16 pixels square): a shape and a mark of its own for
/// each tone, so that it reads without its colour and on a light or dark background.
wxBitmap ResultIcon(RowTone tone);

/// A tooltip's text with every word longer than a tooltip's line broken into lines of that
/// length.
wxString BreakLongWords(const wxString& text);

}  // namespace platform::wx
