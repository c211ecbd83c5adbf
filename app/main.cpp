// The program's entry point: --help and --version on the terminal, else the one application
// object and its window.
#include <cstdio>
#include <cstring>

#include "app/SitequillApp.h"

wxIMPLEMENT_APP_NO_MAIN(CSitequillApp);

namespace {

constexpr const char* kUsage =
    "Usage: sitequill [--help | --version]\n"
    "Opens the Sitequill window in the current folder, which holds the catalogue sq.dat,\n"
    "the report report.htm, the log tester.log and the fragments Header.htm and Footer.htm.\n"
    "To run the tests without a window, use sitequill-check. See sitequill(1).\n";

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
        std::fprintf(stderr, "sitequill: the window takes no argument but --help or --version\n%s",
                     kUsage);
        return 2;
    }
    return wxEntry(argc, argv);
}
