// The list's face to screen readers: the toolkit's own table accessible, which can hold its
// state while the list reads every row anew.
#pragma once

// GTK's own name for its tree view, declared here so this header needs no GTK header.
using GtkTreeView = struct _GtkTreeView;  // NOLINT(bugprone-reserved-identifier): GTK's name

namespace platform::wx {

/// From here on, a tree view's accessible, once made, is of the list's own kind. Called before
/// the list's tree view is made (its accessible may be made with it).
void UseListAccessible();

/// While it lives, the tree view's accessible (if a screen reader's bridge made one) answers
/// each question about its state with the state it had when the hold began.
///
/// When the native view is given its rows anew, the toolkit tells the bridge of every cell of
/// every row, and the bridge asks the table's state for each, to learn that it need not pass
/// the news on (a table tells a screen reader of its rows as a whole). Worked out anew each time
/// (the widget's ancestors walked, a state set made and freed), that took most of the time
/// 100,000 rows took to come back. Nothing about the list's state changes meanwhile.
class HeldAccessibleState {
public:
    explicit HeldAccessibleState(GtkTreeView* view);
    ~HeldAccessibleState();
    HeldAccessibleState(const HeldAccessibleState&) = delete;
    HeldAccessibleState& operator=(const HeldAccessibleState&) = delete;

private:
    GtkTreeView* m_view;
};

}  // namespace platform::wx
