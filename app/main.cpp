// The program's entry point: --help, --version and --print-folder on the terminal, else the one
// application object and its window (with --menu, in the working folder the menu entry uses).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/SitequillApp.h"
#include "app/WorkingFolder.h"

wxIMPLEMENT_APP_NO_MAIN(CSitequillApp);

namespace {

constexpr const char* kUsage =
    "Usage: sitequill [-h | --help | -V | --version]\n"
    "       sitequill --print-folder\n"
    "       sitequill --menu\n"
    "Opens the Sitequill window in the current folder, which holds the catalogue sq.dat,\n"
    "the report report.htm, the log tester.log and the fragments Header.htm and Footer.htm.\n"
    "--print-folder prints the working folder that the menu entry starts the window in;\n"
    "--menu starts the window there, as the menu entry does. Once used, that folder stays\n"
    "the working folder ($SITEQUILL_HOME, when set, wins). See WORKING FOLDER in sitequill(1).\n"
    "To run the tests without a window, use sitequill-check; to keep the catalogue from\n"
    "the shell, sitequill-tests.\n";

/// The working folder; false after saying why there is none.
bool ChooseOrSay(app::FolderChoice& choice) {
    choice = app::ChooseWorkingFolder(app::ProcessEnvironment());
    if (choice.folder.empty()) {
        std::fprintf(stderr, "sitequill: %s\n", choice.error.c_str());
        return false;
    }
    return true;
}

int PrintFolder() {
    app::FolderChoice choice;
    if (!ChooseOrSay(choice))
        return 2;
    std::printf("%s\n", choice.folder.c_str());
    return std::fflush(stdout) == 0 ? 0 : 2;
}

/// The menu entry's start: into the working folder, made ready (with the sample fragments
/// that lie at <prefix>/share/sitequill/samples beside this program's <prefix>/bin/).
bool EnterMenuFolder() {
    app::FolderChoice choice;
    if (!ChooseOrSay(choice))
        return false;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path samples =
        self.parent_path().parent_path() / "share" / "sitequill" / "samples";
    std::string notes;
    const bool ready = app::PrepareMenuFolder(app::ProcessEnvironment(), choice, samples, notes);
    for (std::size_t at = 0; at < notes.size();) {
        const std::size_t end = notes.find('\n', at);
        std::fprintf(stderr, "sitequill: %s\n", notes.substr(at, end - at).c_str());
        at = end == std::string::npos ? notes.size() : end + 1;
    }
    if (!ready)
        return false;
    if (::chdir(choice.folder.c_str()) != 0) {
        std::fprintf(stderr, "sitequill: cannot enter the working folder %s: %s\n",
                     choice.folder.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that they need no display.
    if (argc > 1) {
        const bool alone = argc == 2;
        if (alone && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
        if (alone && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
            std::fputs("sitequill " SITEQUILL_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
        if (alone && std::strcmp(argv[1], "--print-folder") == 0)
            return PrintFolder();
        if (alone && std::strcmp(argv[1], "--menu") == 0) {
            if (!EnterMenuFolder())
                return 2;
            // The toolkit sees no argument of ours.
            char* own[] = {argv[0], nullptr};
            int count = 1;
            return wxEntry(count, own);
        }
        std::fprintf(stderr,
                     "sitequill: the window takes no argument but --help, --version, "
                     "--print-folder or --menu\n%s",
                     kUsage);
        return 2;
    }
    return wxEntry(argc, argv);
}
