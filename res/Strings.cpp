// The string table, the site name and the copyright notice.
#include "res/Strings.h"

#include "res/Resource.h"

#ifndef SITEQUILL_SITE
#define SITEQUILL_SITE ""
#endif

namespace res {

std::string LoadString(int id) {
    switch (id) {
        case IDS_ABOUTBOX:
            return "&About Sitequill...";
        case IDP_SOCKETS_INIT_FAILED:
            // Kept on purpose as the program has always said it, though here it is the
            // internet client's start-up that failed.
            return "Windows sockets initialization failed.";
        default:
            return {};
    }
}

std::string SiteName() {
    return SITEQUILL_SITE;
}

std::string Copyright() {
    // Short enough to show whole in the About box's copyright line.
    return "(C) 2026 Sitequill developers";
}

}  // namespace res
