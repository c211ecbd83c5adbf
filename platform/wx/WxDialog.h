// A dialog window on wxWidgets, built from a dialog template, that delivers every user action to
// the program's dialog object as one message.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dialog.h"
#include "res/Templates.h"

class wxTextCtrl;
class wxWindowDisabler;
class wxMenu;
class wxPaintDC;

namespace platform::wx {

class WxListCtrl;

/// The window of a CDialog: controls from its template with the template's ids, message boxes
/// owned by it, and the shell. It is the dialog's backend while it lives.
class WxDialog : public wxDialog, public IDialogBackend {
public:
    /// Builds the window of `dialog` from its template (parent nullptr: a top-level window).
    WxDialog(CDialog& dialog, wxWindow* parent);
    ~WxDialog() override;

    /// Runs the dialog: start-up, the modal loop, then the destroy message. Returns the result
    /// that ended it.
    int DoModal();
    /// Start-up without a modal loop (window tests): initialisation, shown, focus on the first
    /// tab stop.
    void Start();
    /// The destroy message, then the window goes (window tests, after the dialog ended).
    void Finish();
    bool Ended() const { return m_ended; }
    int Result() const { return m_result; }

    /// The control with a template id, or nullptr.
    wxWindow* Control(int id) const;
    WxListCtrl* List() const { return m_list; }

    /// What F1 does (the application's help).
    void SetHelpHandler(std::function<void()> onHelp) { m_onHelp = std::move(onHelp); }
    /// What the About item's system command opens.
    void SetAboutBoxRunner(std::function<void(WxDialog& owner)> run) {
        m_runAbout = std::move(run);
    }

    /// Opens a document or web address; tests replace it so no viewer starts.
    static std::function<void(const std::string& target, int showCommand)>& ShellOpenSeam();
    /// Shows the context menu and returns the chosen command id (wxID_NONE: none); tests
    /// replace it to choose an item.
    static std::function<int(wxWindow& owner, wxMenu& menu)>& PopupSeam();
    /// The system's handling of a document or web address (the viewer or browser, through
    /// xdg-open). When nothing can show it, a message box says so and names it.
    static void LaunchDefault(const std::string& target);

    // IDialogBackend
    std::string GetDlgItemText(int id) override;
    void SetDlgItemText(int id, const std::string& text) override;
    IListBackend* GetListControl(int id) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    void ShellOpen(const std::string& target, int showCommand) override;
    bool AppendSystemMenuItem(const std::string& text, unsigned command) override;
    void SetIcon(IconHandle icon, bool big) override;
    bool IsIconic() override { return IsIconized(); }
    void DrawIcon(IconHandle icon) override;
    void DefaultProcessing(const Message& message) override;
    void EndDialog(int result) override;
    void RunAboutBox() override;
    void KeepAlive() override;
    void RunStarted(int buttonId, int total) override;
    void RowJudged(int judged, int total) override;
    void RunEnded() override;

    /// Delivers one user action, unless a handler is already running; during a run only what
    /// stops it (its button, Escape, closing) gets through.
    void Deliver(Message message);
    /// Shows the window's context menu (the About item).
    void ShowContextMenu();

private:
    struct Box {
        wxTextCtrl* ctrl = nullptr;
        std::string bytes;     ///< what the program last wrote, exactly
        bool edited = false;   ///< the user changed the text since
        bool pending = false;  ///< `bytes` not yet shown in the control (during a run)
    };

    /// Shows what the program last wrote to each box, and the run's progress.
    void FlushBoxes();

    void Build(const res::DialogTemplate& tpl);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnPaint(wxPaintEvent& event);

    CDialog& m_dialog;
    std::map<int, wxWindow*> m_controls;
    std::map<int, Box> m_boxes;
    WxListCtrl* m_list = nullptr;
    wxWindow* m_firstTabStop = nullptr;
    std::string m_menuText;  ///< the About item, once added
    unsigned m_menuCommand = 0;
    bool m_busy = false;
    bool m_ended = false;
    bool m_destroyed = false;
    int m_result = 0;
    std::unique_ptr<wxWindowDisabler> m_disabler;
    wxWindow* m_focusBeforeRun = nullptr;
    /// During a run: the button that started it (and now stops it), its own label, the
    /// controls it disabled and the window's own title.
    int m_runButton = 0;
    wxString m_runButtonLabel;
    std::vector<wxWindow*> m_disabledForRun;
    wxString m_titleBeforeRun;
    bool m_closeAfterRun = false;  ///< the window was asked to close while a handler ran
    wxString m_progressTitle;      ///< the title the run's progress asks for, not yet shown
    wxLongLong m_lastKeepAlive = 0;  ///< milliseconds, wxGetLocalTimeMillis
    wxPaintDC* m_paintDC = nullptr;
    std::function<void()> m_onHelp;
    std::function<void(WxDialog&)> m_runAbout;
};

}  // namespace platform::wx
