// CSitequillApp: the application object; starts the platform and runs the main window.
#include "app/SitequillApp.h"

#include <wx/msgdlg.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/AboutBox.h"
#include "app/SessionClient.h"
#include "catalogue/TestEntry.h"
#include "engine/DownloadRun.h"
#include "platform/FolderLock.h"
#include "platform/WindowPlace.h"
#include "platform/wx/WxDialog.h"
#include "platform/wx/WxShell.h"
#include "platform/wx/WxText.h"
#include "res/HelpPage.h"
#include "res/HistoryTexts.h"
#include "res/Icon.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "res/Templates.h"
#include "res/WindowTexts.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"

using platform::wx::WxDialog;

WxDialog* CSitequillApp::s_mainWindow = nullptr;

namespace {

bool (*g_internetStartup)() = engine::InternetStartup;
void (*g_mainWindowHook)(CSitequillDlg&, WxDialog&) = nullptr;

/// The signals that end a session or a terminal's program: each closes the main window.
constexpr int kCloseSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

void CSitequillApp::SetInternetStartupForTesting(bool (*startup)()) {
    g_internetStartup = startup ? startup : engine::InternetStartup;
}

void CSitequillApp::SetMainWindowHookForTesting(void (*hook)(CSitequillDlg&, WxDialog&)) {
    g_mainWindowHook = hook;
}

bool CSitequillApp::OnInit() {
#ifdef NDEBUG
    // A failed expectation of the toolkit is a fault of the program, not a question for the user:
    // in a release build it goes to the standard error instead of a box.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg) {
        std::fprintf(stderr, "sitequill: toolkit assertion \"%s\" failed in %s (%s:%d)%s%s\n",
                     static_cast<const char*>(cond.utf8_str()),
                     static_cast<const char*>(func.utf8_str()),
                     static_cast<const char*>(file.utf8_str()), line, msg.empty() ? "" : ": ",
                     static_cast<const char*>(msg.utf8_str()));
    });
#endif
    // The name shown to the user (box captions, the task switcher) is the product's, whatever
    // the executable is called.
    platform::AfxSetAppName(res::kAppName);
    SetAppName("sitequill");
    SetAppDisplayName(platform::wx::ToWx(res::kAppName));
    // A logout, a shutdown or kill close the main window as its close box does, so the
    // catalogue is saved. Set before any window exists: wx runs the handler from the event loop,
    // never inside the signal itself, so a signal that comes early is handled once the window
    // runs. Without a main window the signal does what it would have done.
    for (const int sig : kCloseSignals)
        SetSignalHandler(sig, [](int signal) {
            if (s_mainWindow) {
                RequestClose();
            } else {
                wxGetApp().SetSignalHandler(signal, SIG_DFL);
                std::raise(signal);
            }
        });
    return true;
}

void CSitequillApp::RequestClose() {
    WxDialog* main = s_mainWindow;
    if (!main || main->Ended())
        return;
    // A modal box of our own on top (the About box) goes first, as if its close box were used;
    // the window itself closes once the handler under the box has returned (a run stops first).
    for (wxWindow* top : wxTopLevelWindows) {
        auto* box = dynamic_cast<WxDialog*>(top);
        if (box && box != main && box->IsModal() && !box->Ended())
            box->Close();
    }
    main->CloseForSessionEnd();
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
    settings.onHelp = &CSitequillApp::OpenHelp;
    settings.runAboutBox = [](WxDialog& owner) { RunAboutBox(&owner); };
    settings.words.resultHeading = res::kResultHeading;
    settings.words.detailHeadings = {res::kTimeHeading, res::kStatusHeading, res::kSinceHeading};
    settings.words.whyItem = res::kWhyItem;
    settings.words.removedLead = res::kRemovedLead;
    settings.words.addedLead = res::kAddedLead;
    settings.words.historyItem = res::kHistoryItem;
    settings.list.historyCommandId = res::IDC_HISTORY;
    settings.words.keepHistoryItem = res::kKeepHistoryItem;
    settings.list.keepHistoryCommandId = res::IDC_KEEP_HISTORY;
    settings.list.keepHistory = ui::ReadHistorySettings().keep;
    settings.words.stopLabel = res::kStopLabel;
    settings.words.openItem = res::kOpenItem;
    settings.words.copyItem = res::kCopyItem;
    settings.words.copyAllItem = res::kCopyAllItem;
    settings.words.testSelectedItem = res::kTestSelectedItem;
    settings.words.removeSelectedItem = res::kRemoveSelectedItem;
    settings.words.onlyAttentionItem = res::kOnlyNotOkItem;
    settings.words.siteMenu = res::kSiteMenu;
    settings.words.allSitesItem = res::kAllSitesItem;
    settings.words.resultMenu = res::kResultMenu;
    settings.words.resultItems = {{std::nullopt, res::kAllResultsItem},
                                  {platform::RowTone::Good, res::kOkResultsItem},
                                  {platform::RowTone::Bad, res::kNotOkResultsItem},
                                  {platform::RowTone::Unreachable, res::kNotDownloadedResultsItem},
                                  {platform::RowTone::None, res::kNotRunResultsItem}};
    settings.words.exportItem = res::kExportItem;
    settings.words.exportTitle = res::kExportTitle;
    settings.words.exportName = res::kExportName;
    settings.words.exportFailed = res::kExportFailed;
    settings.words.sortMenu = res::kSortMenu;
    settings.words.ownOrderItem = res::kCatalogueOrderItem;
    settings.words.nextItem = res::kNextFailureItem;
    settings.words.previousItem = res::kPreviousFailureItem;
    settings.words.findItem = res::kFindItem;
    settings.words.followRunItem = res::kFollowRunItem;
    // Find looks in the Title and the URL; Open and Copy take the URL.
    settings.list.searchedColumns = {kTitleColumn, kUrlColumn};
    settings.list.linkColumn = kUrlColumn;
    settings.list.findBoxId = res::IDC_FIND;
    settings.list.attentionButtonId = res::IDC_TEST_FAILED;
    settings.list.rowButtonIds = {res::IDC_UPDATE, res::IDC_REMOVE, res::IDC_TEST_ONE};
    settings.list.testSelectedId = res::IDC_TEST_SELECTED;
    settings.list.removeSelectedId = res::IDC_REMOVE_SELECTED;
    // The main window opens where the user left it; the About box in the middle of it.
    if (templateId == res::IDD_SITEQUILL_DIALOG)
        settings.placeFile = platform::WindowPlaceFile();
    return settings;
}

void CSitequillApp::RunAboutBox(wxWindow* owner) {
    CAboutBox about;
    auto* window = new WxDialog(about, WindowSettingsFor(about.TemplateId()), owner);
    window->DoModal();
}

void CSitequillApp::OpenHelp() {
    platform::wx::ShellOpen(res::HelpPagePath(), platform::SW_SHOWNORMAL);
}

namespace {

/// The working folder's path, for the user to read.
std::string WorkingFolder() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    return ec ? std::string(".") : folder.string();
}

/// The question asked when the working folder cannot be locked at all; `reason` says why.
std::string UnlockedFolderText(const std::string& reason) {
    return "Sitequill cannot lock this folder:\n" + WorkingFolder() + "\n(" + reason +
           ")\n\nAnother Sitequill window or sitequill-tests could then change the catalogue "
           "here at the same time, and the changes of one would be lost.\n\nWork in this "
           "folder all the same?";
}

}  // namespace

bool CSitequillApp::InitInstance() {
    // One window per folder: two would each save their own list over the other's. The lock is
    // taken before any file is touched and held for the window's life; the kernel lets it go
    // however the program ends. A sitequill-tests that holds it is done within moments, so the
    // window waits for it a little.
    const platform::FolderLock lock(".", platform::FolderLock::Holder::Window,
                                    std::chrono::seconds(5));
    if (lock.GetState() == platform::FolderLock::State::HeldByAnother) {
        wxMessageDialog box(
            nullptr,
            platform::wx::ToWx("Sitequill is already open in this folder:\n" + WorkingFolder() +
                               "\nUse the window that is open there."),
            platform::wx::ToWx(platform::AfxGetAppName()), wxOK | wxICON_WARNING);
        box.ShowModal();
        return false;
    }
    // Where no lock can be had at all, the user decides, once, knowing what may happen.
    if (lock.GetState() == platform::FolderLock::State::Unavailable) {
        wxMessageDialog box(nullptr, platform::wx::ToWx(UnlockedFolderText(lock.Error())),
                            platform::wx::ToWx(platform::AfxGetAppName()),
                            wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
        if (box.ShowModal() != wxID_YES)
            return false;
    }
    if (!g_internetStartup()) {
        wxMessageDialog box(nullptr,
                            platform::wx::ToWx(res::LoadString(res::IDP_SOCKETS_INIT_FAILED)),
                            platform::wx::ToWx(platform::AfxGetAppName()), wxOK | wxICON_WARNING);
        box.ShowModal();
        return false;
    }
    // The main window runs modally in this block; its end (OK, Cancel, a signal, the session's
    // end) destroys it, which saves the catalogue. The dialog object and the session client go
    // with the block, before the HTTP library is cleaned up.
    {
        CSitequillDlg dlg;
        auto* window = new WxDialog(dlg, WindowSettingsFor(dlg.TemplateId()), nullptr);
        SetTopWindow(window);
        // SIGTERM, SIGHUP, SIGINT and the desktop's end of the session close it.
        s_mainWindow = window;
        const app::SessionClient session([] { RequestClose(); });
        if (g_mainWindowHook)
            g_mainWindowHook(dlg, *window);
        window->DoModal();
        s_mainWindow = nullptr;
        SetTopWindow(nullptr);
    }
    engine::InternetCleanup();
    return false;
}
