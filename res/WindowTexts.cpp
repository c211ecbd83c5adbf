// The window's own words beside the template.
#include "res/WindowTexts.h"

namespace res {

std::string RunSummary(int ok, int notOk, int notDownloaded, bool finished) {
    return std::string(finished ? "Done" : "Stopped") + ": " + std::to_string(ok) + " OK, " +
           std::to_string(notOk) + " not OK, " + std::to_string(notDownloaded) +
           " not downloaded";
}

}  // namespace res
