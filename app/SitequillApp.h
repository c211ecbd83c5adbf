// CSitequillApp: the application object; starts the platform and runs the main window.
#pragma once

#include <wx/app.h>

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

    /// Runs the About box modally over its owner.
    static void RunAboutBox(wxWindow* owner);
    /// Opens the help page in the user's viewer.
    static void OpenHelp();
};

wxDECLARE_APP(CSitequillApp);
