// Opening documents and web addresses in the user's viewer or browser.
#include "platform/wx/WxShell.h"

#include <wx/utils.h>

#include <filesystem>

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
        return fs::absolute(path, ec).string();
    const wxString wanted = ToWx(path.filename().string()).Lower();
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (ToWx(entry.path().filename().string()).Lower() == wanted)
            return fs::absolute(entry.path(), ec).string();
    return fs::absolute(path, ec).string();
}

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
    // Both go through xdg-open; the result is not looked at, as with the shell's open.
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0)
        wxLaunchDefaultBrowser(ToWx(target));
    else
        wxLaunchDefaultApplication(ToWx(ResolveDocument(target)));
}

}  // namespace platform::wx
