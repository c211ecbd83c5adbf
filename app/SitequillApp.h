// CSitequillApp: the application object; starts the platform and runs the main window.
#pragma once

#include <wx/app.h>

#include "platform/wx/WxDialog.h"

class CSitequillDlg;

class CSitequillApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;

    /// Start-up: the HTTP library, then the main window modally until it closes. Always false:
    /// the program ends when it returns.
    bool InitInstance();

    /// For tests: what InitInstance calls to start the HTTP library, so that its failure can
    /// be seen (nullptr: the library's own start-up).
    static void SetInternetStartupForTesting(bool (*startup)());
    /// For tests: called with the main window once it exists and before it runs (nullptr: none).
    static void SetMainWindowHookForTesting(void (*hook)(CSitequillDlg&, platform::wx::WxDialog&));

    /// What a window of this program must know: the dialog template `templateId`, the
    /// program's icon, the status box (whose writes during a run give the window its turn),
    /// the help page for F1 and the About box.
    static platform::wx::WindowSettings WindowSettingsFor(int templateId);

    /// Runs the About box modally over its owner.
    static void RunAboutBox(wxWindow* owner);
    /// Opens the help page in the user's viewer.
    static void OpenHelp();

    /// Closes the main window as its close box does (a modal About box on top is closed first).
    /// What SIGTERM, SIGHUP and SIGINT do while the main window runs, and the session
    /// manager's end of the session.
    static void RequestClose();

private:
    /// The main window while it runs, else nullptr.
    static platform::wx::WxDialog* s_mainWindow;
};

wxDECLARE_APP(CSitequillApp);
