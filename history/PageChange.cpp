// The page change: the two texts as lines, their shortest edit script (dtl), and the hunks that
// matter most picked out.
#include "history/PageChange.h"

#include <dtl/dtl.hpp>

#include <algorithm>

namespace history {

namespace {

// Pages beyond this many lines are compared over their first lines only: the edit script's cost
// grows with the lines times the differences.
constexpr std::size_t kMaxLines = 20000;

// Trailing spaces are trimmed and an empty line is dropped. Past kMaxLines lines the rest are
// discarded. The clear leaves `line` empty for reuse, whether or not it was moved from.
void AddLine(std::vector<std::string>& lines, std::string& line) {
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (!line.empty() && lines.size() < kMaxLines)
        lines.push_back(std::move(line));
    line.clear();
}

// One hunk as the lines of a unified diff.
template <typename Hunk>
std::vector<std::string> HunkLines(const Hunk& h) {
    std::vector<std::string> lines;
    lines.push_back("@@ -" + std::to_string(h.a) + "," + std::to_string(h.b) + " +" +
                    std::to_string(h.c) + "," + std::to_string(h.d) + " @@");
    // common[0] holds the context before the change and common[1] the context after it, each
    // written with a leading space.
    for (const auto& e : h.common[0])
        lines.push_back(" " + e.first);
    for (const auto& e : h.change) {
        const char* mark = e.second.type == dtl::SES_ADD      ? "+"
                           : e.second.type == dtl::SES_DELETE ? "-"
                                                              : " ";
        lines.push_back(mark + e.first);
    }
    for (const auto& e : h.common[1])
        lines.push_back(" " + e.first);
    return lines;
}

}  // namespace

// Leading blanks are skipped because `space` is only set once the line has text. A pending space
// is written only before a later character, so "  a \t b\n" becomes "a b".
std::vector<std::string> TextLines(std::string_view page) {
    std::vector<std::string> lines;
    std::string line;
    bool space = false;
    for (const char c : page) {
        if (c == '\n' || c == '\r') {
            AddLine(lines, line);
            space = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += c;
        // Once a line is longer than kLongLine it is broken at the next '>', so markup sent as one
        // line is split into pieces of roughly 200 characters each.
        if (c == '>' && line.size() > kLongLine)
            AddLine(lines, line);
    }
    AddLine(lines, line);
    return lines;
}

std::vector<std::string> PageChange(std::string_view before, std::string_view now,
                                    std::string_view near, bool removed, std::size_t maxLines) {
    const std::vector<std::string> a = TextLines(before);
    const std::vector<std::string> b = TextLines(now);
    dtl::Diff<std::string> diff(a, b);
    diff.onHuge();
    diff.compose();
    diff.composeUnifiedHunks();
    const auto hunks = diff.getUniHunks();

    using Hunk = decltype(hunks)::value_type;
    const dtl::edit_t wanted = removed ? dtl::SES_DELETE : dtl::SES_ADD;
    // With an empty `near` no hunk is preferred, so the order stays the same as the diff's.
    auto shows = [&](const Hunk& hunk) {
        if (near.empty())
            return false;
        return std::any_of(hunk.change.begin(), hunk.change.end(), [&](const auto& e) {
            return e.second.type == wanted && e.first.find(near) != std::string::npos;
        });
    };
    // The hunks that show `near` come first, then the rest, each group in its diff order.
    std::vector<const Hunk*> order;
    for (const Hunk& h : hunks)
        if (shows(h))
            order.push_back(&h);
    for (const Hunk& h : hunks)
        if (!shows(h))
            order.push_back(&h);

    std::vector<std::string> out;
    for (const Hunk* h : order) {
        std::vector<std::string> lines = HunkLines(*h);
        // A hunk that would pass maxLines ends the output, even if a smaller hunk after it would
        // fit. The first hunk is the exception and is cut instead: with maxLines 40, a 50-line
        // first hunk keeps its first 40 lines.
        if (!out.empty() && out.size() + lines.size() > maxLines)
            break;
        for (auto& line : lines)
            if (out.size() < maxLines)
                out.push_back(std::move(line));
    }
    return out;
}

}  // namespace history
