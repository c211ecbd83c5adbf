// Where the help page lies: the page that ships with the program, or the product's web site.
#include "res/HelpPage.h"

#include <filesystem>
#include <system_error>

#include "res/Strings.h"

#ifndef SITEQUILL_SOURCE_DIR
#define SITEQUILL_SOURCE_DIR "."
#endif

namespace res {

std::string HelpPagePath() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed =
            (exe.parent_path().parent_path() / "share/sitequill/help/index.html")
                .lexically_normal();
        if (fs::is_regular_file(installed, ec))
            return installed.string();
    }
    return std::string(SITEQUILL_SOURCE_DIR) + "/res/help/index.html";
}

std::string HelpAddress(const std::string& site) {
    return site.empty() ? HelpPagePath() : "http://" + site + "/help.htm";
}

}  // namespace res
