// The program's entry point: --help and --version on the terminal, else the one application
// object and its window.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/SitequillApp.h"

wxIMPLEMENT_APP_NO_MAIN(CSitequillApp);

namespace {

constexpr const char* kUsage =
    "Usage: sitequill [--help | --version]\n"
    "       sitequill --print-folder\n"
    "Opens the Sitequill window in the current folder, which holds the catalogue sq.dat,\n"
    "the report report.htm, the log tester.log and the fragments Header.htm and Footer.htm.\n"
    "--print-folder prints the folder that the menu entry starts the window in.\n"
    "To run the tests without a window, use sitequill-check; to keep the catalogue from\n"
    "the shell, sitequill-tests. See sitequill(1).\n";

/// The menu entry's launcher says which folder it starts the window in; it lies at
/// <prefix>/libexec/sitequill/ beside this program's <prefix>/bin/.
int PrintFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path launcher =
        self.parent_path().parent_path() / "libexec" / "sitequill" / "sitequill-desktop";
    if (ec || ::access(launcher.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "sitequill: --print-folder needs the installed program (no %s)\n",
                     launcher.c_str());
        return 2;
    }
    ::execl("/bin/sh", "sh", launcher.c_str(), "--print-folder", static_cast<char*>(nullptr));
    std::fprintf(stderr, "sitequill: cannot run /bin/sh: %s\n", std::strerror(errno));
    return 2;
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
        std::fprintf(stderr,
                     "sitequill: the window takes no argument but --help, --version or "
                     "--print-folder\n%s",
                     kUsage);
        return 2;
    }
    return wxEntry(argc, argv);
}
