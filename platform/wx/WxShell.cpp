// Opening documents and web addresses in the user's viewer or browser.
#include "platform/wx/WxShell.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <filesystem>

#include "platform/Dialog.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

namespace {

/// A relative file name that names no file may still name one whose case differs (the run asks
/// for "Report.htm" and writes "report.htm"; names are case-sensitive here).
std::string ResolveDocument(const std::string& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path(target);
    if (target.find("://") != std::string::npos || path.is_absolute())
        return target;
    if (fs::exists(path, ec))
        return fs::absolute(path, ec).lexically_normal().string();
    const wxString wanted = ToWx(path.filename().string()).Lower();
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (ToWx(entry.path().filename().string()).Lower() == wanted)
            return fs::absolute(entry.path(), ec).lexically_normal().string();
    return fs::absolute(path, ec).lexically_normal().string();
}

/// xdg-open's exit status when the file to open does not exist.
constexpr int kXdgOpenNoFile = 2;

/// Says that a document or web address could not be shown, and why, over the main window.
void ShowOpenFailure(const std::string& shown, int xdgStatus) {
    const std::string why = xdgStatus == kXdgOpenNoFile ? "The file does not exist."
                                                        : "No program to show it could be started.";
    wxMessageDialog box(
        wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
        ToWx(std::string(AfxGetAppName()) + " could not open\n" + shown + "\n" + why),
        ToWx(AfxGetAppName()), wxOK | wxICON_WARNING);
    box.ShowModal();
}

/// xdg-open, running on its own; when it ends with a failure, the user is told. (It may keep
/// running for as long as the viewer it started, on desktops where it waits for it.)
class ViewerLaunch : public wxProcess {
public:
    explicit ViewerLaunch(std::string shown) : m_shown(std::move(shown)) {}
    void OnTerminate(int, int status) override {
        const std::string shown = m_shown;
        delete this;
        if (status != 0)
            ShowOpenFailure(shown, status);
    }

private:
    std::string m_shown;
};

/// What opens documents instead of the system (tests), or empty.
std::function<void(const std::string&, int)> g_openForTesting;

}  // namespace

void ShellOpen(const std::string& target, int showCommand) {
    if (g_openForTesting)
        g_openForTesting(target, showCommand);
    else
        LaunchDefault(target);
}

void SetShellOpenForTesting(std::function<void(const std::string&, int)> open) {
    g_openForTesting = std::move(open);
}

void LaunchDefault(const std::string& target) {
    // Documents and web addresses both go to xdg-open, which picks the user's viewer or
    // browser; when there is none, or xdg-open itself is missing, a box names what was asked for.
    const bool web = target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0;
    const std::string shown = web ? target : ResolveDocument(target);
    wxString path;
    wxString xdgOpen;
    if (!wxGetEnv("PATH", &path) || !wxFindFileInPath(&xdgOpen, path, "xdg-open")) {
        ShowOpenFailure(shown, -1);
        return;
    }
    const wxCharBuffer program = xdgOpen.fn_str();
    const char* argv[] = {program.data(), shown.c_str(), nullptr};
    auto* launch = new ViewerLaunch(shown);
    if (wxExecute(argv, wxEXEC_ASYNC, launch) <= 0) {
        delete launch;
        ShowOpenFailure(shown, -1);
    }
}

}  // namespace platform::wx
