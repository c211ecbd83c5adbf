// Where a key pressed in a dialog window goes.
#pragma once

class wxWindow;

namespace platform::wx {

/// What a key pressed anywhere in a dialog window asks for.
enum class KeyRoute {
    Cancel,       ///< Escape: the dialog's cancel command
    Ok,           ///< Enter where no button or box takes it: the dialog's OK command
    Help,         ///< F1
    ContextMenu,  ///< the Menu key or Shift+F10
    Control,      ///< the focused control handles it
    Dropped,      ///< nothing: the window takes no input now
};

/// Where a key goes. While a handler runs (`busy`), Escape still cancels (it stops a run) and
/// a run's Stop button keeps its own keys when it has the focus (`focusStopsRun`); every other
/// key is dropped.
KeyRoute RouteKey(int key, int modifiers, const wxWindow* focus, bool busy, bool focusStopsRun);

}  // namespace platform::wx
