// A dialog window on wxWidgets, built from a dialog template, that delivers every user action to
// the program's dialog object as one message.
//
// Its life, one state at a time:
//   Idle       started (WM_INITDIALOG, shown); each user action is delivered as one message.
//   InHandler  a message is being handled: no other action starts a second handler.
//   InRun      a handler runs a run (RunStarted to RunEnded): from its first turn its button
//              reads the stop label; it, the list and the find box take input (the list's
//              views, keys and menu work, its menu on the row the user picked); only stopping
//              messages get through to the program.
//   Ended      the dialog ended (EndDialog): the window takes no more input.
//   Destroyed  Finish: WM_DESTROY has been handled; the window goes.
// Idle -> InHandler -> (InRun -> InHandler) -> Idle; any -> Ended -> Destroyed.
#pragma once

#include <wx/dialog.h>
#include <wx/iconbndl.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/ListCtrl.h"
#include "platform/wx/WxTemplate.h"

class wxTextCtrl;
class wxWindowDisabler;
class wxMenu;
class wxPaintDC;

namespace platform::wx {

class WxDialog;
class WxListCtrl;

/// The program's words for what the window adds itself. A menu item's text may end with a tab
/// and the key that does the same.
struct WindowWords {
    std::string resultHeading;  ///< the list's column of each row's result, right after the first
    std::vector<std::string> detailHeadings;  ///< the columns of its details, after it
    std::string whyItem;  ///< the context menu's item that shows a result's reasons
    /// ... in its box, the leads of a line removed from a page and of one added, coloured
    std::string removedLead, addedLead;
    std::string historyItem;         ///< ... that asks for the marked row's past results
    std::string keepHistoryItem;     ///< ... the check item that keeps a history of runs
    std::string stopLabel;           ///< what a run's button reads while it stops the run
    std::string openItem;            ///< opens the marked row's web address in the browser
    std::string copyItem;            ///< copies it (Ctrl+C in the list)
    std::string copyAllItem;         ///< ... with several rows selected: their addresses
    std::string testSelectedItem;    ///< the program's command over the selected rows (Ctrl+T)
    std::string removeSelectedItem;  ///< ... and its removal of them (Delete in the list)
    std::string onlyAttentionItem;   ///< shows only the rows whose result needs attention
    std::string siteMenu;            ///< the submenu of the sites to show the rows of
    std::string allSitesItem;        ///< ... and every site
    std::string exportItem;          ///< writes the rows shown to a file of comma-separated values
    std::string exportTitle;         ///< ... the file chooser's title
    std::string exportName;          ///< ... the file name it suggests
    std::string exportFailed;        ///< ... what a write that failed says, before the file's name
    std::string resultMenu;          ///< the submenu of the results to show the rows of
    /// ... its items: every result (nullopt), then one per tone.
    std::vector<std::pair<std::optional<RowTone>, std::string>> resultItems;
    std::string sortMenu;      ///< the submenu of the columns to sort by
    std::string ownOrderItem;  ///< ... and the rows' own order
    std::string nextItem;      ///< marks the next row needing attention (F8)
    std::string previousItem;  ///< ... the previous one (Shift+F8)
    std::string findItem;      ///< puts the keyboard in the find box (Ctrl+F)
    /// During a run: scrolls back to the row being checked and follows the run again (Ctrl+G).
    std::string followRunItem;
};

/// How the window's list is searched and what its rows link to.
struct ListSettings {
    std::vector<int> searchedColumns;  ///< program columns the find box looks in
    int linkColumn = -1;               ///< program column of a row's web address (-1: none)
    int findBoxId = 0;                 ///< the template's find box (0: none)
    /// A button that acts on the rows needing attention: enabled only while there is one;
    /// Ctrl+Shift+F clicks it.
    int attentionButtonId = 0;
    /// Buttons that act on the marked row: disabled while the list hides every row it has.
    std::vector<int> rowButtonIds;
    /// The command the history item and Ctrl+H send for the marked row (0: none).
    int historyCommandId = 0;
    /// The command the Keep History item sends when chosen, outside a run (0: no item), and
    /// whether the item starts checked; each choice turns it over.
    int keepHistoryCommandId = 0;
    bool keepHistory = true;
    /// The program's commands over the selected rows (0: none); the window delivers them from
    /// the menu and their keys.
    int testSelectedId = 0;
    int removeSelectedId = 0;
};

/// What the window must know of the program it shows, handed to it by the program.
struct WindowSettings {
    const DialogTemplate* layout = nullptr;            ///< its controls, size and caption
    std::map<int, wxIconBundle> icons;                 ///< the program's icons, by resource number
    std::function<void()> onHelp;                      ///< what F1 does
    std::function<void(WxDialog& owner)> runAboutBox;  ///< what the About command opens
    WindowWords words;
    ListSettings list;
    /// Where the window's size, place and column widths are kept between sessions ("": they
    /// are not kept; it opens at its template's size, in the middle of the screen).
    std::string placeFile;
};

/// The window of a CDialog: controls from its template with the template's ids, message boxes
/// owned by it, and the shell. It is the dialog's backend while it lives.
class WxDialog : public wxDialog, public IDialogBackend {
public:
    /// Builds the window of `dialog` from the template in `settings` (parent nullptr: a
    /// top-level window).
    WxDialog(CDialog& dialog, WindowSettings settings, wxWindow* parent);
    ~WxDialog() override;

    /// Runs the dialog: start-up, the modal loop, then the destroy message. Returns the result
    /// that ended it.
    int DoModal();
    /// Start-up without a modal loop (window tests): initialisation, shown, focus on the first
    /// tab stop.
    void Start();
    /// The destroy message, then the window goes (window tests, after the dialog ended).
    void Finish();
    bool Ended() const { return m_state == State::Ended || m_state == State::Destroyed; }
    int Result() const { return m_result; }

    /// The control with a template id, or nullptr.
    wxWindow* Control(int id) const;
    WxListCtrl* List() const { return m_list; }
    /// Where the keyboard focus goes when the window starts: the list, or the first tab stop.
    wxWindow* FirstFocus() const;

    /// For tests: what chooses an item of the context menu instead of the user, returning its
    /// command id (wxID_NONE: none); empty: the user chooses.
    static void SetPopupForTesting(std::function<int(wxWindow& owner, wxMenu& menu)> choose);

    // IDialogBackend
    std::string GetDlgItemText(int id) override;
    void SetDlgItemText(int id, const std::string& text) override;
    IListBackend* GetListControl(int id) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    int ChoiceBox(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& buttons) override;
    std::string ChooseFileToSave(const std::string& title,
                                 const std::string& suggestedName) override;
    void ShellOpen(const std::string& target, int showCommand) override;
    bool AppendSystemMenuItem(const std::string& text, unsigned command) override;
    void SetIcon(IconHandle icon, bool big) override;
    bool IsIconic() override { return IsIconized(); }
    void DrawIcon(IconHandle icon) override;
    void DefaultProcessing(const Message& message) override;
    void EndDialog(int result) override;
    void RunAboutBox() override;
    void ShowHistory(const HistoryChart& chart) override;
    void KeepAlive() override;
    void RunStarted(int buttonId, int total) override;
    void RunProgress(const std::string& text) override;
    void RunEnded(const std::string& summary) override;

    /// Delivers one user action, unless a handler is already running; during a run only what
    /// stops it (its button, Escape, closing) gets through.
    void Deliver(Message message);
    /// Closes the window for the end of the session or a signal: nothing asks the user, and a
    /// message box that is open is answered as its close box would.
    void CloseForSessionEnd();

    /// Shows the window's context menu: the About item and, for a window with a list, the item
    /// that shows why the marked row came out as it did.
    void ShowContextMenu();
    /// Writes the rows shown to `path` as comma-separated values, replacing the file as one step;
    /// a failure says so in a box and leaves the file as it was. True when written.
    bool ExportShownRowsTo(const std::string& path);

private:
    enum class State { Idle, InHandler, InRun, Ended, Destroyed };
    struct Box {
        wxTextCtrl* ctrl = nullptr;
        std::string bytes;     ///< what the program last wrote, exactly
        bool edited = false;   ///< the user changed the text since
        bool pending = false;  ///< `bytes` not yet shown in the control (during a run)
        /// What the control shows, as the program last gave it (none once the user typed).
        std::optional<std::string> shown;
    };

    bool Busy() const { return m_state == State::InHandler || m_state == State::InRun; }
    /// Shows what the program last wrote to each box, and the run's progress.
    void FlushBoxes();
    /// Gives the window the run's look: the run's button reads Stop and has the keyboard, the
    /// other controls but the list and its find box are greyed. Once per run, at its first turn.
    void ShowRun();
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnPaint(wxPaintEvent& event);
    /// The context menu's items for the list: Why?, the page, the failures, the view.
    void AddListItems(wxMenu& menu);
    /// The menu's filters: the submenus of the results and of the sites to show the rows of.
    void AddFilterItems(wxMenu& menu);
    /// Applies a filter chosen from the menu; false when `chosen` is none of its items.
    bool ChooseFilter(int chosen);
    /// Asks for a file and writes the rows shown to it as comma-separated values.
    void ExportShownRows();
    /// The marked row's result and its reasons in a box of their own.
    void ShowReasons();
    /// Gives the list its words and settings, and ties the find box to it.
    void SetUpList();
    /// The list's own keys (find, the next failure, copy, the view); true when the key was one.
    bool HandleListKey(wxKeyEvent& event, wxWindow* focus);
    /// The keys that act on the marked or selected rows: history, copy, follow, test, remove.
    bool HandleRowKey(int key, int mods, wxWindow* focus);
    /// The row the menu and the list's keys act on: the marked row, or during a run the row the
    /// user picked (-1: none).
    int MenuRow() const;
    /// The menu row's web address ("" when it has none or there is no such row).
    std::string MarkedLink() const;
    /// Copies the selected rows' web addresses, one per line (the menu row's with none).
    void CopyMarkedLink();
    /// Delivers one of the program's commands over the selected rows, when it has one and a row
    /// is selected.
    void DeliverSelectionCommand(int id);
    void OpenMarkedLink();
    /// Moves the keyboard to the find box, its text selected.
    void FocusFindBox();
    /// Enables the button for the rows needing attention while the list has one.
    void UpdateAttentionButton();
    /// Enables the buttons that act on the marked row while the list shows a row (or has none).
    void UpdateRowButtons();
    /// The list's view changed: the row buttons follow it, and a mark it moved off a hidden row
    /// is told to the program (once the handler that runs, if any, has returned).
    void OnListViewChanged(bool markMoved);
    wxTextCtrl* m_findBox = nullptr;
    std::vector<std::string> m_menuSites;  ///< the sites the open menu offers, in its order
    /// The close message for how the window is being closed.
    Message CloseMessage() const;
    /// Puts the window where it was kept, fitted to the screen, its columns as wide as they were;
    /// false when nothing (or nothing readable) was kept.
    bool RestorePlace();
    /// Keeps the window's normal size, place and column widths for its next start.
    void KeepPlace();
    /// Notes where the window stands while it is shown at its normal size.
    void NoteNormalRect();

    CDialog& m_dialog;
    WindowSettings m_settings;
    std::map<int, wxWindow*> m_controls;
    std::vector<PlacedControl> m_placed;  ///< the controls' template places, for resizing
    wxSize m_templateClient;              ///< the client size at the template's size
    wxRect m_normalRect;  ///< where the window last stood shown, neither maximised nor iconic
    std::map<int, Box> m_boxes;
    WxListCtrl* m_list = nullptr;
    wxWindow* m_firstTabStop = nullptr;
    std::string m_menuText;  ///< the About item, once added
    unsigned m_menuCommand = 0;
    State m_state = State::Idle;
    int m_result = 0;
    std::unique_ptr<wxWindowDisabler> m_disabler;
    /// During a run: the toolkit's first turn this long after its start, the next ones at most
    /// this often; when the run started, and the last turn.
    static constexpr std::chrono::milliseconds kRunShownAfter{250};
    static constexpr std::chrono::milliseconds kRunTurnEvery{100};
    std::chrono::steady_clock::time_point m_runStart;
    std::chrono::steady_clock::time_point m_lastTurn;
    wxWindow* m_focusBeforeRun = nullptr;
    wxString m_caption;  ///< the template's caption: the title between runs' counts
    /// In a run: the button that started it (and now stops it), its own label and the controls
    /// it disabled.
    int m_runButton = 0;
    wxString m_runButtonLabel;
    std::vector<wxWindow*> m_disabledForRun;
    bool m_runShown = false;           ///< the window has the run's look
    bool m_closeAfterRun = false;      ///< the window was asked to close while a handler ran
    bool m_markMovedPending = false;   ///< the list moved its mark while a handler ran
    bool m_sessionEnding = false;      ///< ... by the session's end or a signal
    wxDialog* m_messageBox = nullptr;  ///< the message box (or file chooser) while it is open
    wxDialog* m_choiceBox = nullptr;   ///< the box of choices while it is open
    wxDialog* m_reasonsBox = nullptr;  ///< the Why? box while it is open
    wxString m_progressTitle;          ///< the title the run's progress asks for, not yet shown
    wxPaintDC* m_paintDC = nullptr;
};

}  // namespace platform::wx
