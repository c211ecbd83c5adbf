// CSitequillApp: the application object; starts the platform and runs the main window.
#include "app/SitequillApp.h"

#include <wx/filename.h>
#include <wx/msgdlg.h>

#include "app/AboutBox.h"
#include "app/HelpPage.h"
#include "platform/InternetSession.h"
#include "platform/wx/WxDialog.h"
#include "platform/wx/WxShell.h"
#include "platform/wx/WxText.h"
#include "res/Icon.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "res/Templates.h"
#include "ui/SitequillDlg.h"

using platform::wx::WxDialog;

namespace {

bool (*g_internetStartup)() = platform::InternetStartup;

}  // namespace

void CSitequillApp::SetInternetStartupForTesting(bool (*startup)()) {
    g_internetStartup = startup ? startup : platform::InternetStartup;
}

bool CSitequillApp::OnInit() {
    // The application's name is the executable's name without its extension.
    if (argc > 0)
        platform::AfxSetAppName(wxFileName(argv[0]).GetName().utf8_string());
    SetAppName(platform::wx::ToWx(platform::AfxGetAppName()));
    return true;
}

int CSitequillApp::OnRun() {
    InitInstance();
    return 0;
}

platform::wx::WindowSettings CSitequillApp::WindowSettingsFor(int templateId) {
    platform::wx::WindowSettings settings;
    settings.layout = res::FindTemplate(templateId);
    wxIconBundle& icon = settings.icons[res::IDR_MAINFRAME];
    icon.AddIcon(wxIcon(res::Icon32Xpm()));
    icon.AddIcon(wxIcon(res::Icon16Xpm()));
    settings.liveBoxId = res::IDC_STATUS;
    settings.onHelp = &CSitequillApp::OpenHelp;
    settings.runAboutBox = [](WxDialog& owner) { RunAboutBox(&owner); };
    return settings;
}

void CSitequillApp::RunAboutBox(wxWindow* owner) {
    CAboutBox about;
    auto* window = new WxDialog(about, WindowSettingsFor(about.TemplateId()), owner);
    window->DoModal();
}

void CSitequillApp::OpenHelp() {
    platform::wx::ShellOpen(app::HelpPagePath(), platform::SW_SHOWNORMAL);
}

bool CSitequillApp::InitInstance() {
    if (!g_internetStartup()) {
        wxMessageDialog box(nullptr,
                            platform::wx::ToWx(res::LoadString(res::IDP_SOCKETS_INIT_FAILED)),
                            platform::wx::ToWx(platform::AfxGetAppName()), wxOK | wxICON_WARNING);
        box.ShowModal();
        return false;
    }
    // Control containment and the three-dimensional look have no counterpart here.
    {
        CSitequillDlg dlg;
        auto* window = new WxDialog(dlg, WindowSettingsFor(dlg.TemplateId()), nullptr);
        SetTopWindow(window);
        window->DoModal();
        SetTopWindow(nullptr);
    }
    platform::InternetCleanup();
    return false;
}
