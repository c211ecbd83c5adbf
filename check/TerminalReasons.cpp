// The reasons for a judged test as sitequill-check prints them on a terminal, and the host a URL
// names.
#include "check/TerminalReasons.h"

#include "check/Text.h"
#include "run/Reasons.h"

namespace check {

namespace {

std::string ForTerminal(std::string_view bytes) {
    return EscapeForTerminal(bytes);
}

}  // namespace

std::vector<std::string> ReasonLines(const run::JudgedRow& row) {
    return run::ReasonLines(row, ForTerminal);
}

std::string HostOf(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        return std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace check
